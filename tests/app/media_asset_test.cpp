// The "asset" and "app" scheme answers the desktop host's web views get:
// media inside the scope with byte ranges (bounded slices), refusals with
// the scope's reason, and the embedded page with its policy.

#include "app/media_asset.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/secret_names.hpp"
#include "support/name_swapper.hpp"
#include "support/temp_dir.hpp"

namespace ql::app {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> media_header(const platform::SchemeResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return std::nullopt;
}

struct MediaAssetTest : ::testing::Test {
  test::TempDir media;
  config::AssetScope scope;
  fs::path audio;

  MediaAssetTest() {
    scope.allow_root(media.path());
    audio = media.path() / "r1" / "mixed_audio.m4a";
    fs::create_directories(audio.parent_path());
    std::ofstream(audio, std::ios::binary) << std::string(1000, 'a') + std::string(1000, 'b');
  }

  platform::SchemeResponse ask(const fs::path& path, std::optional<std::string> range = std::nullopt,
                               std::string method = "GET") {
    return answer_media_request(&scope, platform::SchemeRequest{method, path.string(), std::move(range), std::nullopt});
  }
};

TEST_F(MediaAssetTest, RangesAreAnsweredAsSlicesOfTheFile) {
  struct Case {
    std::optional<std::string> range;
    int status;
    std::uint64_t offset;
    std::uint64_t length;
    std::optional<std::string> content_range;
  };
  const Case cases[] = {
      {std::nullopt, 200, 0, 2000, std::nullopt},
      {"bytes=995-1004", 206, 995, 10, "bytes 995-1004/2000"},
      {"bytes=1990-", 206, 1990, 10, "bytes 1990-1999/2000"},
      {"bytes=-5", 206, 1995, 5, "bytes 1995-1999/2000"},
      {"bytes=0-5000", 206, 0, 2000, "bytes 0-1999/2000"},
      {"bytes=0-1,5-6", 200, 0, 2000, std::nullopt},  // several ranges: the whole file
      {"items=0-1", 200, 0, 2000, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = ask(audio, c.range);
    SCOPED_TRACE(c.range.value_or("(no range)"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.media_type, "audio/mp4");
    ASSERT_TRUE(r.file);
    EXPECT_EQ(fs::canonical(r.file->path), fs::canonical(audio));
    EXPECT_EQ(r.file->offset, c.offset);
    EXPECT_EQ(r.file->length, c.length);
    EXPECT_EQ(media_header(r, "Content-Range"), c.content_range);
    EXPECT_EQ(media_header(r, "Accept-Ranges"), "bytes");
  }
  auto beyond = ask(audio, "bytes=5000-");
  EXPECT_EQ(beyond.status, 416);
  EXPECT_FALSE(beyond.file);
  EXPECT_EQ(media_header(beyond, "Content-Range"), "bytes */2000");
  EXPECT_FALSE(ask(audio, std::nullopt, "HEAD").file);
}

TEST_F(MediaAssetTest, AnOpenRangeOfALargeFileIsCutToOneSlice) {
  const fs::path video = media.path() / "r1" / "screen.mp4";
  { std::ofstream(video, std::ios::binary).seekp(kMediaSliceLimit * 2) << 'x'; }
  auto r = ask(video, "bytes=0-");
  EXPECT_EQ(r.status, 206);
  ASSERT_TRUE(r.file);
  EXPECT_EQ(r.file->length, kMediaSliceLimit);
  EXPECT_EQ(media_header(r, "Content-Range"),
            "bytes 0-" + std::to_string(kMediaSliceLimit - 1) + "/" + std::to_string(kMediaSliceLimit * 2 + 1));
}

TEST_F(MediaAssetTest, PathsOutsideTheScopeAndSecretsAreRefused) {
  std::ofstream(media.path() / "r1" / "library.db") << "rows";
  test::TempDir outside;
  std::ofstream(outside.path() / "other.m4a") << "elsewhere";
  fs::create_symlink(outside.path() / "other.m4a", media.path() / "r1" / "link.m4a");
  for (const fs::path& refused : {media.path() / "r1" / "library.db", outside.path() / "other.m4a",
                                  media.path() / "r1" / "link.m4a", fs::path("/etc/passwd"), fs::path("relative/a.m4a"),
                                  media.path() / "r1" / ".." / ".." / outside.path().filename() / "other.m4a"}) {
    auto r = ask(refused);
    EXPECT_EQ(r.status, 403) << refused;
    EXPECT_FALSE(r.file);
    EXPECT_NE(r.body.find("asset protocol"), std::string::npos) << r.body;
  }
  EXPECT_EQ(ask(media.path() / "r1" / "missing.m4a").status, 404);
  // Control characters are refused before the path is resolved; a FIFO
  // under a media name is no file to serve.
  EXPECT_EQ(ask(media.path() / "r1" / std::string("a\nb.m4a")).status, 403);
  EXPECT_EQ(ask(media.path() / "r1" / std::string("a\0b.m4a", 7)).status, 403);
  ASSERT_EQ(::mkfifo((media.path() / "r1" / "pipe.m4a").c_str(), 0600), 0);
  EXPECT_EQ(ask(media.path() / "r1" / "pipe.m4a").status, 404);
  // The same list of secret names as the HTTP headers' rule.
  for (auto part : kSecretNameParts) {
    const auto named = media.path() / "r1" / ("my_" + std::string(part) + ".m4a");
    std::ofstream(named) << "x";
    EXPECT_EQ(ask(named).status, 403) << named;
  }
  EXPECT_EQ(answer_media_request(nullptr, {"GET", audio.string(), std::nullopt, std::nullopt}).status, 403);
}

// The web view's player is a road that reads a recording's media too: with
// a link to a file outside the recordings renamed over the name again and
// again, what an answer's slice reads is always the recording's own bytes
// or a refusal, never the other file.
TEST_F(MediaAssetTest, AnAnswerReadsTheFileItCheckedWhileALinkIsSwappedOverTheName) {
  test::TempDir outside;
  std::ofstream(outside.path() / "other.m4a", std::ios::binary) << std::string(2000, 'x');
  const std::string own = std::string(1000, 'a') + std::string(1000, 'b');
  std::size_t served = 0, refused = 0, outside_reads = 0;
  {
    test::NameSwapper swapper(audio, outside.path() / "other.m4a");
    for (int i = 0; i < 400; ++i) {
      auto r = ask(audio);
      if (!r.file) {
        EXPECT_TRUE(r.status == 403 || r.status == 404) << r.status;
        ++refused;
        continue;
      }
      // Read as the web view reads it: by the slice's path, later.
      std::ifstream in(r.file->path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes != own) ++outside_reads;
      ++served;
    }
  }
  EXPECT_EQ(outside_reads, 0u) << served << " served, " << refused << " refused";
  EXPECT_GT(served, 0u);
  // The answer alone holds the file open: it is closed when the answer goes.
  auto r = ask(audio);
  ASSERT_TRUE(r.file);
  EXPECT_EQ(r.file->held_open.use_count(), 1);
}

TEST(AppScheme, ServesThePageWithItsPolicyAndNothingOutsideTheTable) {
  const auto& assets = config::embedded_assets();
  auto page = answer_app_request(assets, {"GET", "/index.html", std::nullopt, std::nullopt});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.media_type, "text/html");
  EXPECT_NE(page.body.find("<div id=\"root\">"), std::string::npos);
  EXPECT_EQ(media_header(page, "Content-Security-Policy"), config::content_security_policy(assets));
  EXPECT_EQ(answer_app_request(assets, {"GET", "/", std::nullopt, std::nullopt}).body, page.body);
  EXPECT_EQ(answer_app_request(assets, {"GET", "/settings.json", std::nullopt, std::nullopt}).status, 404);
  EXPECT_EQ(answer_app_request(assets, {"GET", "/assets/../index.html", std::nullopt, std::nullopt}).status, 404);
  // Where the desktop host's pages play recordings, their policy lets media
  // come from the media route and the cloud's media hosts, and from nowhere
  // else new: scripts, images and connections stay as they were.
  auto hosted = answer_app_request(assets, {"GET", "/index.html", std::nullopt, std::nullopt}, "http://127.0.0.1:4711");
  const std::string policy = media_header(hosted, "Content-Security-Policy").value_or("");
  EXPECT_NE(
      policy.find("media-src 'self' asset: blob: http://127.0.0.1:4711 https: http://127.0.0.1:* http://localhost:*;"),
      std::string::npos)
      << policy;
  EXPECT_EQ(policy.find("4711", policy.find("4711") + 1), std::string::npos) << policy;
  std::string without_media = policy;
  const auto media_at = without_media.find("media-src");
  without_media.erase(media_at, without_media.find(';', media_at) - media_at);
  EXPECT_EQ(without_media.find("https:"), std::string::npos) << policy;
  EXPECT_EQ(without_media.find("localhost"), std::string::npos) << policy;
}

}  // namespace
}  // namespace ql::app
