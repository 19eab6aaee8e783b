// The pages' media route over real HTTP on 127.0.0.1: only the program's
// pages (their token, their origin) get files, only files the asset scope
// admits, with the byte ranges and access-control answers a media element
// and a canvas need.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/media_server.hpp"
#include "net/http_client.hpp"
#include "support/temp_dir.hpp"

namespace ql::app {
namespace {

namespace fs = std::filesystem;

// The server under test gets this as its page_origin, and the access-control checks below compare
// against the same constant, so the two cannot drift apart.
constexpr const char* kPageOrigin = "app://localhost";

// A request that got no response has status -1 and the error's message as its body, so a failed
// expectation that prints the body shows the reason.
struct Answer {
  int status = 0;
  std::string body;
  net::Headers headers;
};

// Members are built in declaration order and destroyed in reverse: audio needs media's path, and
// the server needs the runtime and the scope, so it comes after them and goes before them.
class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server already holds this same scope object through the shared pointer, so a root
    // allowed after its construction still counts.
    scope->allow_root(media.path());
    fs::create_directories(audio.parent_path());
    // The content changes from a to b at offset 1000, so a slice across that point shows an offset
    // wrong by even one byte.
    std::ofstream(audio, std::ios::binary) << std::string(1000, 'a') + std::string(1000, 'b');
    auto port = server.start();
    // A fatal failure in SetUp makes the framework skip the test body, so no test sends to a
    // server that did not start.
    ASSERT_TRUE(port) << port.error().message;
  }

  Answer send(std::string method, std::string target, net::Headers headers = {}) {
    // The coroutine uses the parameters by reference, which holds because block_on keeps this
    // frame alive until the task has finished.
    return rt.block_on([&]() -> Task<Answer> {
      net::HttpRequest request{.method = method, .url = server.origin() + target, .headers = headers};
      auto res = co_await client.send(std::move(request));
      if (!res) co_return Answer{-1, res.error().message, {}};
      auto text = co_await res->text();
      co_return Answer{res->status(), text ? *text : std::string(), res->headers()};
    });
  }
  // The file's absolute path brings its own leading slash, giving /asset/dir/a.m4a. Nothing is
  // percent-encoded here, so names used in these tests must not need it.
  std::string address(const fs::path& file, const std::string& token) {
    return fmt::format("/asset{}?token={}", file.string(), token);
  }

  Runtime rt{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  test::TempDir media;
  fs::path audio = media.path() / "r1" / "mixed_audio.m4a";
  std::shared_ptr<config::AssetScope> scope = std::make_shared<config::AssetScope>();
  MediaServer server{rt, {.scope = scope, .page_origin = kPageOrigin}};
  net::HttpClient client;
};

TEST_F(MediaServerTest, APageOfTheProgramGetsTheFileInSlices) {
  EXPECT_EQ(server.token().size(), 32u);
  auto whole = send("GET", address(audio, server.token()));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), 2000u);
  EXPECT_EQ(whole.headers.get("Content-Type"), "audio/mp4");
  EXPECT_EQ(whole.headers.get("Accept-Ranges"), "bytes");
  // The media engine stalls on a file it may not keep.
  EXPECT_FALSE(whole.headers.get("Cache-Control"));
  // A media element asks in ranges, and sends no Origin.
  auto ranged = send("GET", address(audio, server.token()), {{"Range", "bytes=995-1004"}});
  EXPECT_EQ(ranged.status, 206);
  // Both ends of a range are inclusive: 995 to 999 are five a's and 1000 to 1004 five b's, ten
  // bytes in all.
  EXPECT_EQ(ranged.body, "aaaaabbbbb");
  EXPECT_EQ(ranged.headers.get("Content-Range"), "bytes 995-1004/2000");
  EXPECT_FALSE(ranged.headers.get("Access-Control-Allow-Origin"));
  // A cross-origin element (a video drawn into a canvas) gets the pages'
  // origin back, and its preflight the methods and the Range header.
  auto cors = send("GET", address(audio, server.token()), {{"Origin", kPageOrigin}, {"Range", "bytes=0-0"}});
  // The range 0-0 asks for a single byte and still counts as partial content.
  EXPECT_EQ(cors.status, 206);
  EXPECT_EQ(cors.headers.get("Access-Control-Allow-Origin"), kPageOrigin);
  auto preflight = send("OPTIONS", address(audio, server.token()),
                        {{"Origin", kPageOrigin}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.headers.get("Access-Control-Allow-Origin"), kPageOrigin);
  EXPECT_EQ(preflight.headers.get("Access-Control-Allow-Headers"), "Range");
  auto head = send("HEAD", address(audio, server.token()));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

TEST_F(MediaServerTest, OnlyTheProgramsPagesAndTheScopesFilesAreServed) {
  test::TempDir outside;
  std::ofstream(outside.path() / "other.m4a") << "elsewhere";
  // The link's own name lies under the allowed root and ends in .m4a, so only following it to its
  // target gives a reason to refuse it.
  fs::create_symlink(outside.path() / "other.m4a", media.path() / "r1" / "link.m4a");
  std::ofstream(media.path() / "r1" / "recordings.db") << "rows";
  // The wrong token has the right length, 32 characters, so its value has to be compared. The dots
  // case climbs from r1 past the media directory and down into the outside one.
  const struct {
    const char* what;
    std::string method, target;
    net::Headers headers;
    int status;
  } cases[] = {
      {"no token", "GET", fmt::format("/asset{}", audio.string()), {}, 401},
      {"another token", "GET", address(audio, std::string(32, '0')), {}, 401},
      {"another site's page", "GET", address(audio, server.token()), {{"Origin", "http://evil.example"}}, 403},
      {"another name for this host", "GET", address(audio, server.token()), {{"Host", "evil.example"}}, 403},
      {"a file outside the scope", "GET", address(outside.path() / "other.m4a", server.token()), {}, 403},
      {"a link out of the scope", "GET", address(media.path() / "r1" / "link.m4a", server.token()), {}, 403},
      {"a file the scope does not take", "GET", address(media.path() / "r1" / "recordings.db", server.token()), {}, 403},
      {"a way out by dots", "GET",
       address(media.path() / "r1" / ".." / ".." / outside.path().filename() / "other.m4a", server.token()), {}, 403},
      {"a missing file", "GET", address(media.path() / "r1" / "gone.m4a", server.token()), {}, 404},
      {"another path", "GET", fmt::format("/invoke?token={}", server.token()), {}, 404},
      {"another method", "POST", address(audio, server.token()), {}, 404},
  };
  for (const auto& c : cases) {
    auto answer = send(c.method, c.target, c.headers);
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    // Looks for the outside file's text in each answer, so a refusal status sent along with that
    // content would still fail.
    EXPECT_EQ(answer.body.find("elsewhere"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace ql::app
