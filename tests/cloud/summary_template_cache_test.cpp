/*
 * Tests the cache of workspace summary templates, from the hash that names a cache file to the
 * prompt built from a template. One hash over environment, workspace, principal and optional
 * origin is both the file name and the middle part of a template reference, which ties reference,
 * file and scope together. The fixture keeps a matching scope and envelope; a test changes the
 * envelope, writes it to a temporary folder and then loads by reference. The remaining tests cover
 * the parsing and checking steps on their own and how the current workspace is read from the
 * settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/summary_template_cache.hpp"
#include "cloud_app.hpp"
#include "core/fs_util.hpp"
#include "support/temp_dir.hpp"

namespace ql::cloud {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A well-formed scope: 64 lower-case hex digits, the length of a SHA-256 digest in hex.
const std::string kKey(64, 'a');

// Published SHA-256 values for the empty text and "abc". References accept only lower-case hex, so
// the letter case matters as much as the digits.
TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The zero byte keeps neighbouring parts apart: joined without it, "ab" with "c" and "a" with "bc"
// would hash alike. The s suffix on the expected texts is needed, because a plain literal would
// end at its first zero byte when turned into a string.
TEST(HashCacheScope, JoinsThePartsWithZeroBytes) {
  EXPECT_EQ(hash_cache_scope("production", "ws", "p", std::nullopt), sha256_hex("production\0ws\0p"s));
  // An empty fourth part still adds its separator, so the hashed text ends in a zero byte; with
  // nullopt it ends at "p". The two therefore give different hashes.
  EXPECT_EQ(hash_cache_scope("local", "ws", "p", ""), sha256_hex("local\0ws\0p\0"s));
  EXPECT_EQ(hash_cache_scope("local", "ws", "p", "o"), sha256_hex("local\0ws\0p\0o"s));
  EXPECT_NE(hash_cache_scope("local", "ws", "p", ""), hash_cache_scope("local", "ws", "p", std::nullopt));
}

// The id is all that follows the colon after the scope, so it may hold more colons and keeps its
// trailing blank. An empty or wholly blank id is refused.
TEST(ParseWorkspaceTemplateReference, OnlyWellFormedReferencesParse) {
  // ASSERT_TRUE leaves just this lambda when it fails, so the later references are still tried.
  const auto ok = [](std::string_view ref, std::string_view id) {
    auto parsed = parse_workspace_template_reference(ref);
    ASSERT_TRUE(parsed) << ref;
    EXPECT_EQ(parsed->cache_scope, kKey);
    EXPECT_EQ(parsed->template_id, id);
  };
  ok("quillory:" + kKey + ":weekly", "weekly");
  ok("quillory:" + kKey + ":weekly:notes", "weekly:notes");
  ok("quillory:" + kKey + ":weekly ", "weekly ");
  // In order: a scope one digit short, one digit long, with an upper-case digit and with a letter
  // that isn't hex; then an empty id, a blank id and no id part; last, two wrong prefixes.
  for (const std::string& bad :
       {"quillory:" + std::string(63, 'a') + ":t", "quillory:" + std::string(65, 'a') + ":t",
        "quillory:" + std::string(63, 'a') + "A:t", "quillory:" + std::string(63, 'a') + "g:t",
        "quillory:" + kKey + ":", "quillory:" + kKey + ":   ", "quillory:" + kKey, "Quillory:" + kKey + ":t",
        "template_quillory:" + kKey + ":t"})
    EXPECT_FALSE(parse_workspace_template_reference(bad)) << bad;
}

TEST(ValidateSummaryTemplateSnapshot, FirstFailureInListOrder) {
  QuillorySummaryTemplateSnapshot s;
  // U+3000 is the ideographic space, so the blank test has to know more than ASCII white space.
  s.revision = " \u3000";
  EXPECT_EQ(validate_summary_template_snapshot(s).error().message, "Summary-template revision cannot be empty");
  s.revision = "r1";
  // A snapshot without templates is valid as long as it has a revision.
  EXPECT_TRUE(validate_summary_template_snapshot(s));
  // Ids are compared trimmed, so " a " repeats "a", but the message shows the id as written, with
  // its blanks. The blank id in third place isn't reported, because the check stops at the first
  // failure.
  s.templates = {{"a", "A"}, {" a ", "A2"}, {" ", "Blank"}};
  EXPECT_EQ(validate_summary_template_snapshot(s).error().message, "Duplicate summary-template ID  a ");
  // With the blank id ahead of the repeated one, the other message wins.
  s.templates = {{"a", "A"}, {" ", "Blank"}, {"a", "A2"}};
  EXPECT_EQ(validate_summary_template_snapshot(s).error().message, "Template ID cannot be empty");
}

class CachedSummaryTemplateTest : public ::testing::Test {
 protected:
  CachedSummaryTemplateTest() {
    scope.environment = "production";
    scope.workspace_id = "ws-1";
    scope.principal_hash = sha256_hex("user-1");
    // Must be built from the same four parts that the envelope carries. A test that changes one of
    // them in the envelope alone gets a scope mismatch.
    scope.cache_scope = hash_cache_scope(scope.environment, scope.workspace_id, scope.principal_hash, std::nullopt);
    envelope.environment = scope.environment;
    envelope.workspace_id = scope.workspace_id;
    envelope.principal_hash = scope.principal_hash;
    envelope.cached_at = "2025-01-01T10:00:00Z";
    envelope.snapshot.revision = "rev-1";
    QuillorySummaryTemplate weekly{"weekly", "Weekly", QuillorySummaryTemplateType::FreeForm, "  Be brief. "};
    // The id "daily " ends in a blank on purpose, to show that lookup doesn't trim.
    envelope.snapshot.templates = {weekly, {"daily ", "Spaced"}};
  }
  std::string reference(const std::string& id) { return "quillory:" + scope.cache_scope + ":" + id; }
  // Puts the text where the loader looks for this scope, which lets a test store damaged content
  // too.
  void write_text(const std::string& text) {
    ASSERT_TRUE(write_file_atomically(dir / (scope.cache_scope + ".json"), text));
  }
  // Changes to `envelope` have no effect on a load until this has written them out.
  void write_envelope() { write_text(json::write_pretty(envelope)); }
  // Has three outcomes: an error, no value when no template is found, or the template.
  Result<std::optional<QuillorySummaryTemplate>> load(const std::string& ref) {
    return load_cached_summary_template(dir.path(), ref, scope);
  }
  // "<no error>" doesn't mean that a template was found, since an empty result gives it too.
  std::string load_error(const std::string& ref) {
    auto loaded = load(ref);
    return loaded ? "<no error>" : loaded.error().message;
  }

  ql::test::TempDir dir;
  SummaryTemplateCacheScope scope;
  SummaryTemplateCacheEnvelope envelope;
};

TEST_F(CachedSummaryTemplateTest, FindsTheTemplateOfItsOwnScopeByExactId) {
  EXPECT_EQ(load(reference("weekly")).value(), std::nullopt);  // no cache file yet
  write_envelope();
  EXPECT_EQ(load_error(reference("weekly")), "<no error>");
  EXPECT_EQ(load(reference("weekly")).value()->name, "Weekly");
  EXPECT_EQ(load(reference("daily ")).value()->name, "Spaced");
  EXPECT_EQ(load(reference("daily")).value(), std::nullopt);  // ids match byte for byte
  EXPECT_EQ(load(reference("monthly")).value(), std::nullopt);
  // A reference to another scope, or the malformed one below with 63 digits, finds nothing but
  // isn't an error.
  EXPECT_EQ(load("quillory:" + std::string(64, 'b') + ":weekly").value(), std::nullopt);  // another scope
  EXPECT_EQ(load("quillory:" + scope.cache_scope.substr(0, 63) + ":weekly").value(), std::nullopt);
  // The array form of the envelope reads too.
  const auto v = json::to_value(envelope);
  // The array form goes by position; the null in fifth place stands for the absent origin hash.
  write_text(nlohmann::json::array({v["version"], v["environment"], v["workspaceId"], v["principalHash"], nullptr,
                                    v["cachedAt"], v["snapshot"]})
                 .dump());
  EXPECT_EQ(load_error(reference("weekly")), "<no error>");
  EXPECT_EQ(load(reference("weekly")).value()->name, "Weekly");
}

TEST_F(CachedSummaryTemplateTest, DamagedOrForeignFilesAreErrors) {
  // An envelope of version 2 can be read, but is then refused with the same message as a foreign
  // scope.
  envelope.version = 2;
  write_envelope();
  EXPECT_EQ(load_error(reference("weekly")), kCacheScopeMismatch);
  envelope.version = 1;
  envelope.rest_origin_hash = "";  // the empty fourth part still counts
  write_envelope();
  EXPECT_EQ(load_error(reference("weekly")), kCacheScopeMismatch);
  // Each fault is undone before the next is made, so that one cause explains each message.
  envelope.rest_origin_hash.reset();
  envelope.snapshot.revision = " ";
  write_envelope();
  EXPECT_EQ(load_error(reference("weekly")), "Summary-template revision cannot be empty");

  auto text = json::parse(json::write(envelope)).value();
  // Version 2 passed the parser and failed later, whereas 256 already fails to parse. The tree
  // still holds the blank revision, so this also shows that parsing errors come before the
  // snapshot check.
  text["version"] = 256;
  write_text(text.dump());
  EXPECT_TRUE(load_error(reference("weekly")).starts_with("Failed to parse summary-template cache: "))
      << load_error(reference("weekly"));
  text["version"] = 1;
  text.erase("cachedAt");
  write_text(text.dump());
  EXPECT_TRUE(load_error(reference("weekly")).starts_with("Failed to parse summary-template cache: missing field "))
      << load_error(reference("weekly"));
  // A folder in place of the file exists but can't be read as one, which is an error, unlike a
  // missing file. The file has to go first, or the folder couldn't be created.
  fs::remove(dir / (scope.cache_scope + ".json"));
  fs::create_directory(dir / (scope.cache_scope + ".json"));
  EXPECT_TRUE(load_error(reference("weekly")).starts_with("Failed to read summary-template cache: "))
      << load_error(reference("weekly"));
}

TEST(BuildWorkspaceTemplatePrompt, SectionsAsNumberedLinesOrFreeFormInstructions) {
  // The quotes in the name go into the prompt unescaped, and the instructions are left out for
  // this type.
  QuillorySummaryTemplate sections{"s", "Team \"Sync\"", QuillorySummaryTemplateType::Sections, "ignored"};
  // The first guidance is trimmed; the second section has none and gets the default sentence.
  sections.sections = std::vector<QuillorySummaryTemplateSection>{
      {"1", "Decisions", QuillorySummarySectionIcon::Check, QuillorySummaryCitationMode::Cited,
       QuillorySummaryContentType::Bullets, "  What was agreed  "},
      {"2", "Facts", QuillorySummarySectionIcon::Note, QuillorySummaryCitationMode::Optional,
       QuillorySummaryContentType::Extractions, std::nullopt}};
  EXPECT_EQ(build_workspace_template_prompt(sections),
            "Use the Quillory workspace template \"Team \"Sync\"\" for this summary.\n\n"
            "Create these sections in order, using a level-two Markdown heading (##) for each:\n"
            "1. Decisions \u2014 bullet points; include transcript citations; guidance: What was agreed\n"
            "2. Facts \u2014 explicit extracted facts; add citations when they improve clarity; guidance: "
            "Summarize the relevant transcript details");
  // Without a section list the prompt stops after its introduction and isn't an error.
  sections.sections.reset();
  EXPECT_EQ(build_workspace_template_prompt(sections),
            "Use the Quillory workspace template \"Team \"Sync\"\" for this summary.\n\n"
            "Create these sections in order, using a level-two Markdown heading (##) for each:\n");
  QuillorySummaryTemplate free{"f", "Free", QuillorySummaryTemplateType::FreeForm, std::nullopt};
  EXPECT_EQ(build_workspace_template_prompt(free), "Use the Quillory workspace template \"Free\" for this summary.\n\n");
  free.instructions = "\n Keep it short. \n";
  EXPECT_EQ(build_workspace_template_prompt(free),
            "Use the Quillory workspace template \"Free\" for this summary.\n\nKeep it short.");
}

TEST(CurrentCloudScope, TheSelectedWorkspaceAsStoredWithBothSwitches) {
  test::CloudApp a;
  EXPECT_EQ(current_cloud_scope(a.cloud.environment), std::nullopt);
  // Blanks around the id are kept as stored; they matter only when nothing else is there, as in
  // the last check.
  a.settings({{"selected_workspace", " ws-1 "}, {"use_staging", true}});
  EXPECT_EQ(current_cloud_scope(a.cloud.environment), (CloudWorkspaceContext{" ws-1 ", true, false}));
  // The workspace set earlier is still in force after this call, and the local switch now gives a
  // context with staging off.
  a.settings({{"use_local_ql", true}});
  EXPECT_EQ(current_cloud_scope(a.cloud.environment), (CloudWorkspaceContext{" ws-1 ", false, true}));
  a.settings({{"selected_workspace", "  "}});
  EXPECT_EQ(current_cloud_scope(a.cloud.environment), std::nullopt);
}

}  // namespace
}  // namespace ql::cloud
