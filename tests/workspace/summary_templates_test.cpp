// The workspace summary-template commands against the fake cloud: the
// snapshot kept as the offline copy, the copy served (stale, read-only)
// only when the cloud may answer again soon, the copy's file rules, and
// the checks and texts of saving and deleting.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "auth/summary_template_scope.hpp"
#include "core/fs_util.hpp"
#include "json/codec.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/net/fake_cloud_templates.hpp"
#include "workspace/summary_templates.hpp"
#include "workspace/workspace_cloud.hpp"

namespace ql::workspace::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ql::test::FakeReply;

// The full path, as faults and recorded requests need it; on_rest takes the part after
// "/v3/rest/".
constexpr const char* kTemplatesPath = "/v3/rest/recorder/summary-templates";

class SummaryTemplatesTest : public WorkspaceCloudTest {
 protected:
  // Names the same workspace as workspace() does once its id is trimmed, so the two differ in the
  // environment and not in the id.
  static cloud::CloudWorkspaceContext staging() { return {"org-1", true, std::nullopt}; }
  cloud::GetQuillorySummaryTemplatesRequest get_request(cloud::CloudWorkspaceContext context = workspace()) {
    return {std::move(context), std::nullopt};
  }
  // A later call takes the place of the earlier answer, which lets a test keep a copy first and
  // make the cloud fail afterwards.
  void cloud_answers(std::uint16_t status, std::string body) {
    fake.on_rest("GET", "recorder/summary-templates", FakeReply::json(status, std::move(body)));
  }
  Result<cloud::QuillorySummaryTemplatesResponse> get(cloud::CloudWorkspaceContext context = workspace()) {
    return run(get_summary_templates(*cloud, get_request(std::move(context))));
  }
  // Every GET of the list dropped until the next test step clears it (a
  // client may retry a dropped reused connection once).
  void drop_templates_gets() {
    // Earlier faults go first, so that the drop is the one in force. It has no count and therefore
    // outlasts a retry; a test that wants the cloud back has to clear it.
    fake.clear_faults();
    fake.fault("GET", kTemplatesPath, ql::test::FakeFault::drop(), std::nullopt);
  }
  fs::path cache_dir() const { return home.app_data() / "quillory-summary-templates"; }
  // The files in the cache folder, by name.
  std::vector<std::string> cache_files() const {
    // With the error code overload a missing folder gives an empty list instead of an exception.
    // The names are sorted because a directory is read in no fixed order.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cache_dir(), ec)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A good GET, so that a copy is kept.
  cloud::QuillorySummaryTemplatesResponse keep_a_copy() {
    // Sets the answer to the starting snapshot and leaves it in place, so a test that needs a
    // failing cloud must script that after this call, not before.
    cloud_answers(200, snapshot_text);
    auto reply = get();
    EXPECT_TRUE(reply) << reply.error().message;
    return *reply;
  }
  // The route id goes into the URL and own_id into the template in the body; the two are separate
  // so that tests can make them disagree. The revision is fixed at "r1", the one the starting
  // snapshot has, so a second edit built here after a save is out of date.
  cloud::UpsertQuillorySummaryTemplateRequest upsert(std::string route_id, std::string own_id, bool preset = false) {
    cloud::QuillorySummaryTemplate t;
    t.id = std::move(own_id);
    t.name = "Weekly";
    t.instructions = "Say what happened.";
    t.is_preset = preset;
    return {workspace(), std::nullopt, std::move(route_id), std::move(t), "r1"};
  }

  const std::string snapshot_text = ql::test::FakeWorkspaceTemplates::starting_snapshot().dump();
};

TEST_F(SummaryTemplatesTest, AGoodAnswerIsKeptAndAFailingCloudServesTheCopyStale) {
  const auto fresh = keep_a_copy();
  EXPECT_TRUE(fresh.authenticated);
  EXPECT_FALSE(fresh.stale);
  // The request says " org-1 "; the reply carries the trimmed id.
  EXPECT_EQ(fresh.workspaceId, "org-1");
  EXPECT_EQ(fresh.environment, "production");
  // The three optionals are checked together with ASSERT because the lines below dereference them.
  ASSERT_TRUE(fresh.snapshot && fresh.cacheScope && fresh.cachedAt);
  EXPECT_TRUE(fresh.snapshot->can_manage);
  EXPECT_EQ(fresh.warning, std::nullopt);
  // The clock's time in UTC, with a numeric offset, never "Z".
  EXPECT_TRUE(fresh.cachedAt->starts_with("2023-11-14T22:")) << *fresh.cachedAt;
  EXPECT_TRUE(fresh.cachedAt->ends_with("+00:00")) << *fresh.cachedAt;

  // One file, named by the scope, no temporary left; its cachedAt is the
  // reply's.
  EXPECT_EQ(cache_files(), (std::vector<std::string>{*fresh.cacheScope + ".json"}));
  auto stored = read_file(cache_dir() / (*fresh.cacheScope + ".json"));
  ASSERT_TRUE(stored);
  const auto envelope = json::parse(*stored);
  EXPECT_EQ(envelope["version"], 1);
  EXPECT_EQ(envelope["cachedAt"], *fresh.cachedAt);
  // The key is left out when the scope has no origin hash. A null would not do here, since
  // contains() is true for a key whose value is null.
  EXPECT_FALSE(envelope.contains("restOriginHash"));
  // Looks at the raw text, because parsing would hide the layout: the file is written over several
  // lines with two spaces of indentation.
  EXPECT_NE(stored->find("\n  \"environment\": \"production\""), std::string::npos) << *stored;

  struct Case {
    const char* what;
    // A function and not a ready reply, so that each failure is set up when its turn comes and
    // does not replace the one before it early.
    std::function<void()> cloud_fails;
    std::string warning_starts;
  };
  const Case cases[] = {
      {"503 with a message", [&] { cloud_answers(503, R"({"message":"down for upkeep"})"); },
       "Loading Quillory summary templates failed (503 Service Unavailable): down for upkeep"},
      {"503 without one", [&] { cloud_answers(503, ""); },
       "Loading Quillory summary templates failed (503 Service Unavailable)"},
      {"429", [&] { cloud_answers(429, "{}"); }, "Loading Quillory summary templates failed (429 Too Many Requests)"},
      {"a 2xx that is no snapshot", [&] { cloud_answers(200, "not json"); },
       "Quillory returned malformed summary templates: "},
      {"a 2xx with a blank revision",
       [&] {
         // This body is good JSON with a revision of spaces. It gets a text of its own, without
         // the "malformed" start that a body which cannot be read gets, yet it falls back to the
         // copy in the same way.
         auto bad = ql::test::FakeWorkspaceTemplates::starting_snapshot();
         bad["revision"] = "  ";
         cloud_answers(200, bad.dump());
       },
       "Summary-template revision cannot be empty"},
      {"no answer at all", [&] { drop_templates_gets(); },
       "Could not refresh Quillory templates: "},
  };
  for (const auto& c : cases) {
    // Takes away what an earlier round may have left; a standing drop would keep a scripted answer
    // from being seen.
    fake.clear_faults();
    c.cloud_fails();
    auto reply = get();
    ASSERT_TRUE(reply) << c.what << ": " << reply.error().message;
    EXPECT_TRUE(reply->stale) << c.what;
    EXPECT_TRUE(reply->authenticated) << c.what;
    ASSERT_TRUE(reply->snapshot) << c.what;
    // The copy was made from a snapshot with can_manage true. It is turned off on serving, so a
    // stale list cannot be offered for editing.
    EXPECT_FALSE(reply->snapshot->can_manage) << c.what;
    EXPECT_EQ(reply->snapshot->templates, fresh.snapshot->templates) << c.what;
    // The time is still that of the good answer. The 200 replies with unusable bodies must not
    // have touched the copy either, or the later rounds would fail here.
    EXPECT_EQ(reply->cachedAt, fresh.cachedAt) << c.what;
    EXPECT_EQ(reply->cacheScope, fresh.cacheScope) << c.what;
    ASSERT_TRUE(reply->warning) << c.what;
    EXPECT_TRUE(reply->warning->starts_with(c.warning_starts)) << c.what << ": " << *reply->warning;
    // The check above would let extra text pass at the end, so the case with a known detail is
    // also compared whole.
    if (std::string(c.what) == "503 with a message") EXPECT_EQ(*reply->warning, c.warning_starts);
  }
}

TEST_F(SummaryTemplatesTest, RefusalsNeverFallBackAndNoCopyMeansTheFailure) {
  // A usable copy is in place first; without it a missing fallback would prove nothing.
  keep_a_copy();
  // The four replies have the same body, but the texts treat it differently: 401 drops the cloud's
  // "gone", 403 and 409 put it after a fixed phrase of their own, and 404 uses the general form
  // with the status.
  const std::pair<std::uint16_t, std::string> refusals[] = {
      {401, "Quillory sign-in has expired"},
      {404, "Loading Quillory summary templates failed (404 Not Found): gone"},
      {403, "Permission denied: gone"},
      {409, "Summary templates changed in Quillory: gone"},
  };
  for (const auto& [status, text] : refusals) {
    cloud_answers(status, R"({"message":"gone"})");
    auto reply = get();
    ASSERT_FALSE(reply) << status;
    EXPECT_EQ(reply.error().message, text);
  }

  // A scope with no copy yet: the same status fails with its text.
  fake.clear_faults();
  cloud_answers(503, R"({"message":"down"})");
  // Another workspace id gives another scope, so the copy kept for org-1 is of no use to this
  // request.
  auto other = get({"org-2", std::nullopt, std::nullopt});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "Loading Quillory summary templates failed (503 Service Unavailable): down");
  drop_templates_gets();
  auto unreachable = get({"org-2", std::nullopt, std::nullopt});
  ASSERT_FALSE(unreachable);
  // Without a copy the text says "Could not load"; with one, the warning for the same dropped
  // connection says "Could not refresh".
  EXPECT_TRUE(unreachable.error().message.starts_with("Could not load Quillory summary templates: "))
      << unreachable.error().message;
}

TEST_F(SummaryTemplatesTest, ACopyOfAnotherVersionEnvironmentOrAccountIsNeverServed) {
  const auto fresh = keep_a_copy();
  const fs::path file = cache_dir() / (*fresh.cacheScope + ".json");
  // Kept parsed and unchanged, so that each case below spoils a fresh version and the changes do
  // not add up.
  const auto good = json::parse(*read_file(file));
  // The cloud fails from here to the end of the test, so a reply with templates could come from
  // nowhere but the copy.
  cloud_answers(503, "");

  // Staging has a scope of its own, with another file name: the
  // production copy is not found there.
  EXPECT_FALSE(get(staging()));

  struct Case {
    const char* what;
    // Changes the stored envelope in place; the file name keeps the right scope, so the file is
    // found and its content has to be what rules it out.
    std::function<void(json&)> change;
    std::string logged;
  };
  // The first four envelopes can be read but do not belong to the scope, and share one text. The
  // last two fail on their content: a template id listed twice, and an array where an object is
  // expected.
  const Case cases[] = {
      {"version 2", [](json& e) { e["version"] = 2; },
       "Summary-template cache scope does not match the active account"},
      {"another account", [](json& e) { e["principalHash"] = std::string(64, '0'); },
       "Summary-template cache scope does not match the active account"},
      {"production's file relabelled staging", [](json& e) { e["environment"] = "staging"; },
       "Summary-template cache scope does not match the active account"},
      {"an origin the scope has not", [](json& e) { e["restOriginHash"] = std::string(64, 'a'); },
       "Summary-template cache scope does not match the active account"},
      {"a repeated template id",
       [](json& e) { e["snapshot"]["templates"].push_back(e["snapshot"]["templates"][0]); },
       "Duplicate summary-template ID preset-meeting-notes"},
      {"no envelope", [](json& e) { e = json::array(); }, "Failed to parse summary-template cache: "},
  };
  for (const auto& c : cases) {
    auto changed = good;
    c.change(changed);
    // The stream is a temporary and closes at the end of this statement, so the whole file is on
    // disk before get() reads it.
    std::ofstream(file, std::ios::trunc) << changed.dump(2);
    // Made anew in each round, so that the count of one below covers this round's lines alone.
    ql::test::LogCapture log;
    auto reply = get();
    ASSERT_FALSE(reply) << c.what;
    // The caller is told of the cloud's failure, not of the copy's. What was wrong with the copy
    // goes to the log.
    EXPECT_EQ(reply.error().message, "Loading Quillory summary templates failed (503 Service Unavailable)");
    EXPECT_EQ(log.lines_with("[SummaryTemplates] Ignoring invalid cache for scope " + *fresh.cacheScope + ": " +
                             c.logged)
                  .size(),
              1u)
        << c.what;
    // An invalid copy stays until a good answer replaces it.
    EXPECT_TRUE(fs::exists(file)) << c.what;
  }

  // No file at all: nothing is said.
  fs::remove(file);
  // A missing copy is the normal state of a new scope, unlike an invalid one, and so must leave no
  // line in the log.
  ql::test::LogCapture quiet;
  EXPECT_FALSE(get());
  EXPECT_TRUE(quiet.lines_with("[SummaryTemplates]").empty());
}

TEST_F(SummaryTemplatesTest, ACopyThatCannotBeKeptOnlyWarns) {
  // The parent has to exist, or the stream below could not create its file. That file then takes
  // the folder's name, so the folder cannot be made and no copy can be written.
  fs::create_directories(cache_dir().parent_path());
  std::ofstream(cache_dir()) << "a file where the folder goes";
  cloud_answers(200, snapshot_text);
  ql::test::LogCapture log;
  auto reply = get();
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_FALSE(reply->stale);
  EXPECT_TRUE(reply->snapshot);
  // No copy was kept, so there is no time to report, although the snapshot itself is new.
  EXPECT_EQ(reply->cachedAt, std::nullopt);
  // The reply has a warning while stale is false, so a warning alone does not mean that the
  // templates are old.
  EXPECT_EQ(reply->warning, std::optional<std::string>("Templates are current, but the offline cache could not be updated"));
  EXPECT_EQ(log.lines_with("[SummaryTemplates] Could not update local cache: ").size(), 1u);
}

TEST_F(SummaryTemplatesTest, SignedOutReadsNothingAndEditsAskForASignIn) {
  sign_out();
  // Being signed out is not an error for reading: the reply succeeds with authenticated false and
  // no snapshot. The two edits below fail instead.
  auto reply = run(get_summary_templates(*cloud, {workspace(), std::string("user-9")}));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_FALSE(reply->authenticated);
  EXPECT_EQ(reply->snapshot, std::nullopt);
  EXPECT_FALSE(reply->stale);
  EXPECT_TRUE(reply->cacheScope);  // from the request's user id
  // With neither a token nor a user id there is nothing to name the account by, so the reply has
  // no scope.
  EXPECT_FALSE(run(get_summary_templates(*cloud, get_request()))->cacheScope);

  EXPECT_EQ(run(upsert_summary_template(*cloud, upsert("weekly", "weekly"))).error().message,
            "Sign in to Quillory to save workspace templates");
  EXPECT_EQ(run(delete_summary_template(*cloud, {workspace(), std::nullopt, "weekly", "r1"})).error().message,
            "Sign in to Quillory to delete workspace templates");
  // The workspace is checked before the sign-in: the user is still signed out here, yet a blank id
  // gives an error and not the signed-out reply.
  EXPECT_EQ(run(get_summary_templates(*cloud, get_request({" ", std::nullopt, std::nullopt}))).error().message,
            "A Quillory workspace is required");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SummaryTemplatesTest, EditsAreCheckedBeforeAnythingIsSent) {
  struct Case {
    cloud::UpsertQuillorySummaryTemplateRequest request;
    std::string error;
  };
  // Starts as a valid request and has its revision blanked afterwards, because the helper always
  // fills in "r1".
  auto blank_revision = upsert("weekly", "weekly");
  blank_revision.revision = " ";
  // The last two cases show the order of the checks. "monthly" under the route "weekly" is a
  // preset too, but the mismatch is reported first. " weekly " is compared trimmed and matches, so
  // that request gets as far as the preset check.
  const Case cases[] = {
      {upsert(" ", "weekly"), "Template ID cannot be empty"},
      {blank_revision, "Summary-template revision cannot be empty"},
      {upsert("weekly", "  "), "Template ID cannot be empty"},
      {upsert("weekly", "monthly", true), "Template ID must match the template route ID"},
      {upsert("weekly", " weekly ", true), "Quillory preset templates cannot be edited"},
  };
  for (const auto& c : cases) {
    auto reply = run(upsert_summary_template(*cloud, c.request));
    ASSERT_FALSE(reply) << c.error;
    EXPECT_EQ(reply.error().message, c.error);
  }
  EXPECT_EQ(run(delete_summary_template(*cloud, {workspace(), std::nullopt, "weekly", ""})).error().message,
            "Summary-template revision cannot be empty");
  // Also signed out, the checks come first.
  sign_out();
  // The request fails both ways, as a preset and for want of a sign-in, and the preset is what is
  // reported.
  EXPECT_EQ(run(upsert_summary_template(*cloud, upsert("weekly", "weekly", true))).error().message,
            "Quillory preset templates cannot be edited");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SummaryTemplatesTest, ASaveGoesToItsOwnSegmentAndItsAnswerReplacesTheCopy) {
  // Answers the edits and moves the revision on with each one accepted. keep_a_copy then replaces
  // the answer to the GET with the fixed starting snapshot, which stays at r1.
  ql::test::FakeWorkspaceTemplates state(fake);
  const auto before = keep_a_copy();
  // The template's own id has spaces around it and still matches the route, since the two are
  // compared trimmed.
  auto saved = run(upsert_summary_template(*cloud, upsert("team/weekly", " team/weekly ")));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_FALSE(saved->stale);
  EXPECT_EQ(saved->snapshot->revision, "r2");
  EXPECT_NE(saved->cachedAt, std::nullopt);

  // Requests are looked up by the decoded path, while target holds what was sent. The slash of the
  // id is escaped as %2F there and so does not start another segment.
  auto puts = fake.requests_to("/v3/rest/recorder/summary-templates/team/weekly");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  EXPECT_EQ(puts[0].target, "/v3/rest/recorder/summary-templates/team%2Fweekly");
  EXPECT_EQ(puts[0].headers.get("content-type"), std::optional<std::string_view>("application/json"));
  // The template as given, untrimmed, and the revision unchanged.
  const auto body = json::parse(puts[0].body);
  EXPECT_EQ(body["revision"], "r1");
  EXPECT_EQ(body["template"]["id"], " team/weekly ");
  // An unset sections is sent as an explicit null, while an unset createdAt is left out.
  EXPECT_EQ(body["template"]["sections"], nullptr);
  EXPECT_FALSE(body["template"].contains("createdAt"));

  // The copy now holds the new snapshot.
  drop_templates_gets();
  auto offline = get();
  ASSERT_TRUE(offline && offline->stale);
  // The scripted GET never held r2, so this revision can have come only from the answer to the
  // save.
  EXPECT_EQ(offline->snapshot->revision, "r2");
  EXPECT_EQ(offline->snapshot->templates.size(), before.snapshot->templates.size() + 1);

  // An edit on the old revision is refused as a change in the cloud, the
  // conflict's two texts joined; a deletion carries its revision.
  auto stale_edit = run(upsert_summary_template(*cloud, upsert("weekly-sync", "weekly-sync")));
  ASSERT_FALSE(stale_edit);
  EXPECT_EQ(stale_edit.error().message,
            "Summary templates changed in Quillory: Revision r1 is out of date, the current revision is r2");
  auto deleted = run(delete_summary_template(*cloud, {workspace(), std::nullopt, "weekly-sync", "r2"}));
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(deleted->snapshot->revision, "r3");
  EXPECT_EQ(fake.requests_to("/v3/rest/recorder/summary-templates/weekly-sync").back().query, "revision=r2");
  // A preset's deletion is sent and refused by the cloud, as "Permission denied" shows. A preset's
  // edit is refused before sending.
  EXPECT_EQ(run(delete_summary_template(*cloud, {workspace(), std::nullopt, "preset-meeting-notes", "r3"}))
                .error()
                .message,
            "Permission denied: Preset templates cannot be deleted");
}

TEST_F(SummaryTemplatesTest, TheCopyIsWhatASummaryReadsItsWorkspaceTemplateFrom) {
  const auto fresh = keep_a_copy();
  // Works out the scope separately from the command, from the same workspace and token. If the two
  // ever differed, a summary would look for a file that the command does not write.
  const auto scope = auth::summary_template_cache_scope(workspace(), std::nullopt, token);
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->cache_scope, *fresh.cacheScope);
  // The template is asked for by a key of three parts: "quillory", the cache scope and the
  // template's id. The scope is passed a second time as a value of its own.
  auto found = cloud::load_cached_summary_template(cache_dir(), "quillory:" + *fresh.cacheScope + ":weekly-sync",
                                                   *scope);
  // There are two layers to check: a failed lookup is an error, while a template that is not there
  // is a success holding nothing.
  ASSERT_TRUE(found && *found) << (found ? "no template" : found.error().message);
  EXPECT_NE(cloud::build_workspace_template_prompt(**found).find(
                "Open with the week's three most important outcomes, then list the risks."),
            std::string::npos);
}

TEST(SummaryTemplateFailureMessage, ConflictsAndDetails) {
  // Longer than the 240 characters of detail that the 500 case below still expects, so the text
  // must be cut.
  const std::string long_detail(300, 'x');
  // Each case is a status, a body and the whole expected text. A list of messages is joined with a
  // comma, and a message of spaces counts as none. A conflict without a usable message then asks
  // for a refresh, and a status with no known name still gives a text.
  const std::tuple<std::uint16_t, std::string, std::string> cases[] = {
      {409, R"({"message":["a","b"]})", "Summary templates changed in Quillory: a, b"},
      {409, R"({"message":"  "})", "Summary templates changed in Quillory. Refresh and try again."},
      {409, "not json", "Summary templates changed in Quillory. Refresh and try again."},
      {500, R"({"message":")" + long_detail + R"("})",
       "Saving Quillory summary template failed (500 Internal Server Error): " + std::string(240, 'x')},
      {599, "", "Saving Quillory summary template failed (599 <unknown status code>)"},
  };
  // The action passed last opens the general texts only; the conflict texts do not mention it.
  for (const auto& [status, body, text] : cases)
    EXPECT_EQ(summary_template_failure_message(status, body, "Saving Quillory summary template"), text) << body;
}

}  // namespace
}  // namespace ql::workspace::test
