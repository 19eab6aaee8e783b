// The embedded front end: every file of dist/ is in the table under its
// key and decodes to the same bytes; lookups are exact; the build step
// refuses a page that refers to a file it does not have.

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "support/build_paths.hpp"
#include "config/assets.hpp"
#include "support/temp_dir.hpp"

namespace ql::config {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparisons and the
// hashes need. A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Builds the source expression a content security policy uses for a script: the base64 of the raw
// SHA-256 digest, with the single quotes as part of the text. The hash covers the exact bytes, so
// one added newline gives a different result.
std::string script_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // The 32 digest bytes encode to 44 characters, and EVP_EncodeBlock adds a terminating zero that
  // its return value does not count.
  unsigned char b64[64] = {};
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

TEST(EmbeddedAssets, EveryDistFileLooksUpByItsKeyAndDecodesByteIdentical) {
  const fs::path dist = ql::test::beside_test_program(QL_FRONTEND_DIST);
  const auto& assets = embedded_assets();
  // The loop proves that each file has an entry; comparing this count with the table size
  // afterwards proves the reverse, that no entry is left without a file.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    // The recursive iterator also yields the folders themselves, which have no entry in the table.
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
    const AssetEntry* found = find_asset(assets, key);
    ASSERT_NE(found, nullptr) << key;
    auto decoded = decode_asset(*found);
    ASSERT_TRUE(decoded) << key;
    EXPECT_EQ(*decoded, read_file_bytes(entry.path())) << key;
    EXPECT_EQ(found->media_type, media_type_for_path(key));
  }
  EXPECT_EQ(files, assets.entries.size());
  ASSERT_NE(find_asset(assets, "/index.html"), nullptr);
}

// find_asset compares whole keys and does no mapping of its own. Turning "/" into the page and
// dropping a query belong to serve_asset, which is tested further down.
TEST(EmbeddedAssets, LookupIsExact) {
  const auto& assets = embedded_assets();
  for (std::string_view key : {"index.html", "/INDEX.HTML", "/", "/assets", "/assets/", "/index.html/", "",
                               "/index.htm", "/index.html?x=1"})
    EXPECT_EQ(find_asset(assets, key), nullptr) << key;
}

TEST(EmbeddedAssets, MediaTypesFollowTheExtension) {
  // The table covers an upper-case extension, a name with no extension, and a dot that belongs to
  // a folder name ("/assets.d/file") and so starts no extension.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},         {"/assets/a-1.js", "text/javascript"},
      {"/assets/a.CSS", "text/css"},        {"/assets/logo.png", "image/png"},
      {"/assets/hubspot.jpg", "image/jpeg"}, {"/assets/inter-latin.woff2", "font/woff2"},
      {"/assets/noext", "application/octet-stream"}, {"/assets.d/file", "application/octet-stream"},
  };
  for (auto [path, type] : cases) EXPECT_EQ(media_type_for_path(path), type) << path;
}

TEST(EmbeddedAssets, PolicyAdmitsOnlyTheBuildsScripts) {
  const auto& assets = embedded_assets();
  const std::string policy = content_security_policy(assets);
  for (std::string_view part : {"script-src 'self'", "object-src 'none'", "base-uri 'none'", "frame-ancestors 'none'"})
    EXPECT_NE(policy.find(part), std::string::npos) << part;
  // Cuts out the script-src directive alone, so that the "unsafe-inline" check says nothing about
  // other directives. If it were the last one with no semicolon after it, find would give npos and
  // substr would run to the end of the policy.
  const std::string scripts = policy.substr(policy.find("script-src"), policy.find(';', policy.find("script-src")) -
                                                                            policy.find("script-src"));
  EXPECT_EQ(scripts.find("unsafe-inline"), std::string::npos) << scripts;
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  // Every script of dist/ has its hash in the policy.
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(ql::test::beside_test_program(QL_FRONTEND_DIST)))) {
    if (entry.path().extension() != ".js") continue;
    const std::string hash = script_hash(read_file_bytes(entry.path()));
    // 8 characters of "'sha256-", 44 of base64 and the closing quote make 53.
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_NE(policy.find(hash), std::string::npos) << entry.path();
  }
}

// The page reaches only its own origin and the "asset" scheme: commands go
// through the host's message handler, not through any address.
TEST(EmbeddedAssets, PolicyNamesNoSourceNothingUses) {
  const std::string policy = content_security_policy(embedded_assets());
  // Each directive is searched with its closing semicolon, so one more source at the end of its
  // list would make the search fail.
  for (std::string_view directive :
       {"img-src 'self' asset: data: blob:;", "media-src 'self' asset: blob:;", "connect-src 'self';"})
    EXPECT_NE(policy.find(directive), std::string::npos) << directive << " in " << policy;
  // "http:" does not match inside "https:", because the "s" comes before the colon.
  for (std::string_view unused : {"localhost", "ipc:", "http:"})
    EXPECT_EQ(policy.find(unused), std::string::npos) << unused << " in " << policy;
}

TEST(EmbeddedAssets, ServingDecodesKnownPathsAndRefusesOthers) {
  const auto& assets = embedded_assets();
  auto page = serve_asset(assets, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.media_type, "text/html");
  EXPECT_NE(page.body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(page.content_security_policy, content_security_policy(assets));
  // The query is ignored when serving, although find_asset refuses the same kind of key.
  EXPECT_EQ(serve_asset(assets, "/index.html?v=2").status, 200);
  EXPECT_EQ(serve_asset(assets, "/assets/nothing.js").status, 404);
  EXPECT_EQ(serve_asset(assets, "/../settings.json").status, 404);
}

TEST(EmbeddedAssets, DamagedStreamFailsToDecode) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00, 0x12};
  AssetEntry entry{"/x.js", "text/javascript", junk, sizeof junk, 10};
  EXPECT_FALSE(decode_asset(entry));
  // A good stream whose recorded size is wrong fails too.
  const AssetEntry* page = find_asset(embedded_assets(), "/index.html");
  ASSERT_NE(page, nullptr);
  // The table is shared by the tests and const, so the size is changed in a copy. The stream
  // itself still decodes; just the size it is checked against is off by one.
  AssetEntry shorter = *page;
  shorter.size -= 1;
  EXPECT_FALSE(decode_asset(shorter));
}

// Runs the tool through the shell and returns its exit code, or -1 when the command did not end by
// a normal exit, so a crash is not taken for the expected 1. The paths stand in single quotes, so
// they may hold spaces but no single quote. Error output is dropped because some runs are meant to
// fail.
int run_embed_tool(const fs::path& dist, const fs::path& out) {
  const std::string command = std::string("'") + ql::test::beside_test_program(QL_EMBED_ASSETS_TOOL) + "' '" + dist.string() + "' '" +
                              out.string() + "' 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Adds the missing files step by step and runs the tool after each step, so that references are
// followed from the page, from a style sheet and from a script in turn.
TEST(EmbedAssetsBuildStep, FailsWhenAReferencedFileIsMissing) {
  test::TempDir dir;
  fs::create_directories(dir / "dist/assets");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool reads it.
  std::ofstream(dir / "dist/assets/main-1.css") << "body{background:url(/assets/bg.png)}";
  std::ofstream(dir / "dist/index.html")
      << "<html><head><script type=\"module\" src=\"/assets/main-1.js\"></script>"
         "<link rel=\"stylesheet\" href=\"/assets/main-1.css\"></head><body><div id=\"root\"></div></body></html>";
  // Both the page's script and the style sheet's image are missing.
  EXPECT_EQ(run_embed_tool(dir / "dist", dir / "out.cpp"), 1);
  // A failed run must leave no output behind that a later build could compile.
  EXPECT_FALSE(fs::exists(dir / "out.cpp"));
  std::ofstream(dir / "dist/assets/main-1.js") << "import('/assets/view-2.js')";
  // The image is supplied together with the script, which leaves view-2.js as the one reference
  // still unmet in the second run.
  std::ofstream(dir / "dist/assets/bg.png") << "png";
  // The script's own dynamic import is missing now.
  EXPECT_EQ(run_embed_tool(dir / "dist", dir / "out.cpp"), 1);
  std::ofstream(dir / "dist/assets/view-2.js") << "export {}";
  EXPECT_EQ(run_embed_tool(dir / "dist", dir / "out.cpp"), 0);
  const std::string generated = read_file_bytes(dir / "out.cpp");
  EXPECT_NE(generated.find("\"/assets/view-2.js\""), std::string::npos);
  // The generated source carries the hash of the script's bytes, here the nine characters written
  // above with no newline.
  EXPECT_NE(generated.find(script_hash("export {}")), std::string::npos);
}

// The folder holds nothing but the page, so taking one of these links for a table key would end
// the run with 1. The hardest case is "//cdn.example/x.css", which begins with a slash as a key
// does but names another host.
TEST(EmbedAssetsBuildStep, OutsideLinksAreNotReferencesOfTheTable) {
  test::TempDir dir;
  fs::create_directories(dir / "dist");
  std::ofstream(dir / "dist/index.html")
      << "<a href=\"https://quillory.com/x\"></a><a href=\"mailto:a@b\"></a><img src=\"data:image/png;base64,AA\">"
         "<a href=\"#top\"></a><link href=\"//cdn.example/x.css\">";
  EXPECT_EQ(run_embed_tool(dir / "dist", dir / "out.cpp"), 0);
}

}  // namespace
}  // namespace ql::config
