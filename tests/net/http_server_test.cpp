// The local server: loopback binding, a taken port, routes, streamed
// answers and byte ranges of files.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "net/http_client.hpp"
#include "net/http_server.hpp"
#include "net/net_test_util.hpp"
#include "support/temp_dir.hpp"

namespace ql::net {
namespace {

using namespace std::chrono_literals;

class HttpServerTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = test::make_net_runtime();
  HttpClient client{{.redirects = RedirectPolicy::none()}};

  struct Answer {
    std::uint16_t status = 0;
    Headers headers;
    std::string body;
  };
  Answer get(std::string url, Headers headers = {}, std::string method = "GET") {
    auto r = rt->block_on([&]() -> Task<NetResult<Answer>> {
      HttpRequest request{.method = method, .url = url, .headers = headers};
      auto res = co_await client.send(std::move(request));
      if (!res) co_return std::unexpected(res.error());
      auto body = co_await res->text();
      if (!body) co_return std::unexpected(body.error());
      co_return Answer{res->status(), res->headers(), std::move(*body)};
    });
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : Answer{};
  }
};

TEST_F(HttpServerTest, ListensOnLoopbackAndRefusesATakenPort) {
  HttpServer first(rt->executor());
  auto port = first.listen(0);
  ASSERT_TRUE(port) << port.error().message;
  EXPECT_NE(*port, 0);
  EXPECT_EQ(first.port(), *port);

  HttpServer second(rt->executor());
  auto taken = second.listen(*port);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, NetErrorKind::Bind);
  EXPECT_NE(taken.error().message.find(fmt::format("127.0.0.1:{}", *port)), std::string::npos) << taken.error().message;
  EXPECT_NE(taken.error().message.find("in use"), std::string::npos) << taken.error().message;
}

TEST_F(HttpServerTest, RoutesAnswerAndUnknownPathsGet404) {
  HttpServer server(rt->executor());
  server.route("GET", "/health", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    Headers h;
    h.add("Content-Type", "text/plain");
    co_await ex.respond(200, std::move(h), "OK");
  });
  server.route("*", "/files/*", [](const ServerRequest& req, ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, req.method + " " + req.path + " " + req.query);
  });
  server.route("GET", "/quiet", [](const ServerRequest&, ServerExchange&) -> Task<void> { co_return; });
  server.route("GET", "/throws", [](const ServerRequest&, ServerExchange&) -> Task<void> {
    throw std::runtime_error("boom");
    co_return;
  });
  auto port = server.listen(0);
  ASSERT_TRUE(port);
  auto base = fmt::format("http://127.0.0.1:{}", *port);

  auto health = get(base + "/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "OK");
  auto head = get(base + "/health", {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.headers.get("Content-Length"), "2");
  EXPECT_EQ(get(base + "/files/a%20b.txt?x=1", {}, "DELETE").body, "DELETE /files/a b.txt x=1");
  EXPECT_EQ(get(base + "/nowhere").status, 404);
  EXPECT_EQ(get(base + "/quiet").status, 500);
  EXPECT_EQ(get(base + "/throws").status, 500);
  EXPECT_EQ(get(base + "/health").status, 200);  // the server is still up
}

TEST_F(HttpServerTest, StreamedAnswersAreChunkedOrSized) {
  HttpServer server(rt->executor());
  server.route("GET", "/chunked", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    co_await ex.begin_stream(200, {});
    for (int i = 0; i < 5; ++i) co_await ex.write(fmt::format("part{};", i));
    co_await ex.finish();
  });
  server.route("GET", "/sized", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    co_await ex.begin_stream(200, {}, 6);
    co_await ex.write("abc");
    co_await ex.write("def");
    co_await ex.finish();
  });
  auto port = server.listen(0);
  ASSERT_TRUE(port);
  auto chunked = get(fmt::format("http://127.0.0.1:{}/chunked", *port));
  EXPECT_EQ(chunked.body, "part0;part1;part2;part3;part4;");
  EXPECT_EQ(chunked.headers.get("Transfer-Encoding"), "chunked");
  auto sized = get(fmt::format("http://127.0.0.1:{}/sized", *port));
  EXPECT_EQ(sized.body, "abcdef");
  EXPECT_EQ(sized.headers.get("Content-Length"), "6");
}

TEST_F(HttpServerTest, FilesHonourSingleByteRanges) {
  ql::test::TempDir dir;
  std::string content;
  for (int i = 0; i < 100; ++i) content.push_back(static_cast<char>('a' + i % 26));
  std::ofstream(dir / "f.bin", std::ios::binary) << content;
  HttpServer server(rt->executor());
  auto path = dir / "f.bin";
  server.route("GET", "/f", [path](const ServerRequest& req, ServerExchange& ex) -> Task<void> {
    co_await serve_file(req, ex, path, "application/octet-stream");
  });
  server.route("GET", "/missing", [&dir](const ServerRequest& req, ServerExchange& ex) -> Task<void> {
    co_await serve_file(req, ex, dir / "none", "text/plain");
  });
  auto port = server.listen(0);
  ASSERT_TRUE(port);
  auto url = fmt::format("http://127.0.0.1:{}/f", *port);

  struct Case {
    const char* range;
    std::uint16_t status;
    std::string body;
    const char* content_range;
  };
  for (const auto& c : {Case{nullptr, 200, content, nullptr}, Case{"bytes=0-9", 206, content.substr(0, 10), "bytes 0-9/100"},
                        Case{"bytes=90-", 206, content.substr(90), "bytes 90-99/100"},
                        Case{"bytes=-5", 206, content.substr(95), "bytes 95-99/100"},
                        Case{"bytes=95-200", 206, content.substr(95), "bytes 95-99/100"},
                        Case{"bytes=100-", 416, "", "bytes */100"},
                        Case{"bytes=0-1,5-6", 200, content, nullptr}, Case{"items=0-1", 200, content, nullptr}}) {
    Headers h;
    if (c.range) h.add("Range", c.range);
    auto a = get(url, h);
    SCOPED_TRACE(c.range ? c.range : "no range");
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    if (c.content_range)
      EXPECT_EQ(a.headers.get("Content-Range"), c.content_range);
    else
      EXPECT_FALSE(a.headers.contains("Content-Range"));
  }
  auto head = get(url, {}, "HEAD");
  EXPECT_EQ(head.headers.get("Content-Length"), "100");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(get(fmt::format("http://127.0.0.1:{}/missing", *port)).status, 404);
}

TEST_F(HttpServerTest, StopClosesTheListener) {
  auto server = std::make_unique<HttpServer>(rt->executor());
  server->route("GET", "/x", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, "x");
  });
  auto port = server->listen(0);
  ASSERT_TRUE(port);
  EXPECT_EQ(get(fmt::format("http://127.0.0.1:{}/x", *port)).body, "x");
  server->stop();
  HttpClient fresh;
  auto after = rt->block_on([&]() -> Task<NetResult<HttpResponse>> {
    HttpRequest request{.url = fmt::format("http://127.0.0.1:{}/x", *port), .connect_timeout = 2000ms};
    co_return co_await fresh.send(std::move(request));
  });
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, NetErrorKind::Connect);
}

}  // namespace
}  // namespace ql::net
