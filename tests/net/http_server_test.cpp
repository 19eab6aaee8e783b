// The local server: loopback binding, a taken port, routes, streamed
// answers and byte ranges of files; what it checks on a request's head
// before any body is read, and how it bounds its connections.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/channel.hpp"
#include "net/http_client.hpp"
#include "net/http_server.hpp"
#include "net/net_test_util.hpp"
#include "support/net/raw_http.hpp"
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

// The guard answers on the head alone: the client sends a head that
// announces 64 MiB and no body byte, and still gets its 401 (the old server
// waited for the whole body first). The handler never runs.
TEST_F(HttpServerTest, GuardsAnswerOnTheHeadBeforeAnyBodyIsRead) {
  HttpServer server(rt->executor());
  std::atomic<int> handled{0};
  std::atomic<std::size_t> body_seen_by_guard{1};
  server.guard([&](const ServerRequest& head) -> std::optional<ServerRefusal> {
    body_seen_by_guard = head.body.size();
    if (head.headers.get("x-token") != "right") return ServerRefusal{401, "Unauthorized"};
    return std::nullopt;
  });
  server.route("POST", "/upload", [&](const ServerRequest& r, ServerExchange& ex) -> Task<void> {
    ++handled;
    co_await ex.respond(200, {}, std::to_string(r.body.size()));
  }, RouteOptions{.max_body = 64 * 1024 * 1024});
  auto port = server.listen(0);
  ASSERT_TRUE(port);

  ql::test::RawConnection raw(*port);
  ASSERT_TRUE(raw.connected());
  ASSERT_TRUE(raw.send(fmt::format("POST /upload HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: 67108864\r\n\r\n",
                                   *port)));
  auto answer = raw.read_answer(10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 401);
  EXPECT_NE(answer->head.find("Connection: close"), std::string::npos) << answer->head;
  EXPECT_TRUE(raw.closed_within(10s));
  EXPECT_EQ(handled.load(), 0);
  EXPECT_EQ(body_seen_by_guard.load(), 0u);

  // "Expect: 100-continue": a refused client never sends its body; an
  // admitted one is told to go on.
  ql::test::RawConnection expecting(*port);
  ASSERT_TRUE(expecting.send(fmt::format("POST /upload HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nx-token: right\r\n"
                                         "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n", *port)));
  auto go_on = expecting.read_answer(10s);
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->status, 100);
  ASSERT_TRUE(expecting.send("hello"));
  auto done = expecting.read_answer(10s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 200);
  EXPECT_EQ(done->body, "5");
  EXPECT_EQ(handled.load(), 1);
}

// Each route takes bodies up to its own limit (none for GET); a longer one,
// announced or chunked, is answered 413 without being read; a path no route
// serves is 404 before its body.
TEST_F(HttpServerTest, BodiesAreBoundedPerRoute) {
  HttpServer server(rt->executor(), ServerOptions{.max_request_body = 1000});
  auto echo_size = [](const ServerRequest& r, ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, std::to_string(r.body.size()));
  };
  server.route("GET", "/get", echo_size);
  server.route("POST", "/default", echo_size);
  server.route("POST", "/small", echo_size, RouteOptions{.max_body = 10});
  auto port = server.listen(0);
  ASSERT_TRUE(port);
  struct Case {
    const char* name;
    std::string method, path, body;
    std::uint16_t status;
  } cases[] = {
      {"GET without a body", "GET", "/get", "", 200},
      {"GET with a body", "GET", "/get", "x", 413},
      {"default limit, at it", "POST", "/default", std::string(1000, 'a'), 200},
      {"default limit, past it", "POST", "/default", std::string(1001, 'a'), 413},
      {"own limit, at it", "POST", "/small", std::string(10, 'a'), 200},
      {"own limit, past it", "POST", "/small", std::string(11, 'a'), 413},
      {"no route", "POST", "/nowhere", std::string(5000, 'a'), 404},
  };
  for (const auto& c : cases) {
    ql::test::RawConnection raw(*port);
    ASSERT_TRUE(raw.send(fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: {}\r\n\r\n{}", c.method,
                                     c.path, *port, c.body.size(), c.body)));
    auto a = raw.read_answer(10s);
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->status, c.status) << c.name;
  }
  // Chunked: the limit counts the bytes as they arrive.
  for (auto [size, status] : {std::pair{10, 200}, std::pair{11, 413}}) {
    ql::test::RawConnection raw(*port);
    ASSERT_TRUE(raw.send(fmt::format("POST /small HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "{:x}\r\n{}\r\n0\r\n\r\n", *port, size, std::string(static_cast<std::size_t>(size), 'c'))));
    auto a = raw.read_answer(10s);
    ASSERT_TRUE(a) << size;
    EXPECT_EQ(a->status, status) << size;
  }
}

// A page that reaches the port under another name (DNS rebinding) is
// refused, as is a decoded path holding a control character.
TEST_F(HttpServerTest, HostAndPathAreCheckedOnTheHead) {
  HttpServer server(rt->executor());
  server.route("GET", "/*", [](const ServerRequest& r, ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, r.path);
  });
  auto port = server.listen(0);
  ASSERT_TRUE(port);
  HttpServer lenient(rt->executor(), ServerOptions{.check_host = false});
  lenient.route("GET", "/*", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, "ok");
  });
  auto lenient_port = lenient.listen(0);
  ASSERT_TRUE(lenient_port);
  struct Case {
    const char* name;
    std::string target;
    std::optional<std::string> host;
    std::uint16_t status;
  } cases[] = {
      {"own address", "/a", fmt::format("127.0.0.1:{}", *port), 200},
      {"localhost", "/a", fmt::format("localhost:{}", *port), 200},
      {"localhost in capitals", "/a", fmt::format("LOCALHOST:{}", *port), 200},
      {"a rebinding name", "/a", fmt::format("evil.test:{}", *port), 403},
      {"no port", "/a", "127.0.0.1", 403},
      {"another port", "/a", fmt::format("127.0.0.1:{}", *port + 1), 403},
      {"no Host at all", "/a", std::nullopt, 403},
      {"encoded NUL", "/a%00.m4a", fmt::format("127.0.0.1:{}", *port), 400},
      {"encoded line feed", "/a%0Ab", fmt::format("127.0.0.1:{}", *port), 400},
      {"encoded DEL", "/a%7Fb", fmt::format("127.0.0.1:{}", *port), 400},
      {"encoded space", "/a%20b", fmt::format("127.0.0.1:{}", *port), 200},
  };
  for (const auto& c : cases) {
    ql::test::RawConnection raw(*port);
    std::string host_line = c.host ? "Host: " + *c.host + "\r\n" : "";
    ASSERT_TRUE(raw.send(fmt::format("GET {} HTTP/1.1\r\n{}\r\n", c.target, host_line)));
    auto a = raw.read_answer(10s);
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->status, c.status) << c.name;
  }
  ql::test::RawConnection other(*lenient_port);
  ASSERT_TRUE(other.send("GET /a HTTP/1.1\r\nHost: api.quillory.com\r\n\r\n"));
  auto a = other.read_answer(10s);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
}

// At the cap, with every connection busy in a request, the server accepts
// nothing more until one ends; the waiting client is then served.
TEST_F(HttpServerTest, BusyConnectionsAreCapped) {
  HttpServer server(rt->executor(), ServerOptions{.max_connections = 2});
  auto [release_tx, release_rx] = make_channel<bool>(4);
  server.route("GET", "/hold", [rx = release_rx](const ServerRequest&, ServerExchange& ex) mutable -> Task<void> {
    (void)co_await rx.recv();
    co_await ex.respond(200, {}, "held");
  });
  server.route("GET", "/x", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, "x");
  });
  auto port = server.listen(0);
  ASSERT_TRUE(port);
  EXPECT_EQ(server.max_connections(), 2u);
  ql::test::RawConnection first(*port), second(*port);
  for (auto* c : {&first, &second})
    ASSERT_TRUE(c->send(fmt::format("GET /hold HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", *port)));
  for (auto give_up = std::chrono::steady_clock::now() + 10s;
       server.open_connections() < 2 && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(server.open_connections(), 2u);
  ql::test::RawConnection third(*port);  // waits in the listen queue
  ASSERT_TRUE(third.send(fmt::format("GET /x HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", *port)));
  EXPECT_FALSE(third.read_answer(2 * kServerIdleEvictionAge));
  EXPECT_EQ(server.idle_connections_dropped(), 0u);  // busy ones are never dropped
  (void)release_tx.try_send(true);
  auto late = third.read_answer(10s);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 200);
  (void)release_tx.try_send(true);
}

// Sockets that send nothing, or only part of a head, never keep a client
// out: while the server is full the one idle longest is dropped for the
// newcomer (the head time-out here is far longer than the test may take).
TEST_F(HttpServerTest, IdleConnectionsNeverKeepAClientOut) {
  HttpServer server(rt->executor(), ServerOptions{.head_timeout = 120s, .max_connections = 4});
  server.route("GET", "/x", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, "x");
  });
  auto port = server.listen(0);
  ASSERT_TRUE(port);
  std::vector<std::unique_ptr<ql::test::RawConnection>> idle;
  for (int i = 0; i < 24; ++i) {
    idle.push_back(std::make_unique<ql::test::RawConnection>(*port));
    if (i % 2 == 1) ASSERT_TRUE(idle.back()->send("GET /x HT"));  // part of a head
  }
  ql::test::RawConnection client(*port);
  ASSERT_TRUE(client.send(fmt::format("GET /x HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", *port)));
  auto answer = client.read_answer(60s);
  ASSERT_TRUE(answer) << "a client queued behind 24 idle sockets was never served";
  EXPECT_EQ(answer->status, 200);
  EXPECT_GE(server.idle_connections_dropped(), 20u);
  EXPECT_TRUE(idle.front()->closed_within(1s));
}

// A socket that sends no complete request head is closed at the head
// time-out, server full or not; a kept-alive one after an answer is not.
TEST_F(HttpServerTest, ASilentConnectionIsClosedAtTheHeadTimeout) {
  HttpServer server(rt->executor(), ServerOptions{.head_timeout = 300ms});
  server.route("GET", "/x", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, "x");
  });
  auto port = server.listen(0);
  ASSERT_TRUE(port);
  ql::test::RawConnection silent(*port), partial(*port), answered(*port);
  ASSERT_TRUE(partial.send("GET /x HTTP/1.1\r\nHost: 127"));
  ASSERT_TRUE(answered.send(fmt::format("GET /x HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", *port)));
  ASSERT_TRUE(answered.read_answer(10s));
  EXPECT_TRUE(silent.closed_within(30s));
  EXPECT_TRUE(partial.closed_within(30s));
  EXPECT_FALSE(answered.closed_within(1s));  // its next request has the request time-out
  EXPECT_EQ(server.idle_connections_dropped(), 0u);
}

// A FIFO (or anything but a regular file) under a served name answers 404
// at once: opening it must not wait for a writer on a runtime worker.
TEST_F(HttpServerTest, OnlyRegularFilesAreServed) {
  ql::test::TempDir dir;
  auto fifo = dir / "stuck.m4a";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.m4a");
  HttpServer server(rt->executor());
  server.route("GET", "/fifo", [fifo](const ServerRequest& req, ServerExchange& ex) -> Task<void> {
    co_await serve_file(req, ex, fifo, "audio/mp4");
  });
  server.route("GET", "/folder", [&dir](const ServerRequest& req, ServerExchange& ex) -> Task<void> {
    co_await serve_file(req, ex, dir / "folder.m4a", "audio/mp4");
  });
  server.route("GET", "/health", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, "OK");
  });
  auto port = server.listen(0);
  ASSERT_TRUE(port);
  // More requests at once than the runtime has workers.
  std::vector<std::unique_ptr<ql::test::RawConnection>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<ql::test::RawConnection>(*port));
    ASSERT_TRUE(clients.back()->send(fmt::format("GET /fifo HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", *port)));
  }
  for (auto& c : clients) {
    auto a = c->read_answer(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 404);
  }
  EXPECT_EQ(get(fmt::format("http://127.0.0.1:{}/folder", *port)).status, 404);
  EXPECT_EQ(get(fmt::format("http://127.0.0.1:{}/health", *port)).status, 200);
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


// Out of descriptors, the accept loop pauses instead of spinning, and the
// waiting client is answered soon after descriptors come back. Exits 0
// when all holds, another code naming the step that failed.
[[noreturn]] void run_out_of_descriptors() {
  rlimit low{256, 256};
  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  low.rlim_max = old.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) std::_Exit(10);
  auto rt = test::make_net_runtime();
  HttpServer server(rt->executor());
  server.route("GET", "/x", [](const ServerRequest&, ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, {}, "x");
  });
  auto port = server.listen(0);
  if (!port) std::_Exit(11);
  // The cap stays below the descriptor limit.
  if (server.max_connections() > 64) std::_Exit(12);
  const auto request = fmt::format("GET /x HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", *port);
  // One request answered first, on a connection that stays open: the server
  // is then idle, waiting on its sockets. Code running on its threads while
  // the descriptors are taken could hold one for a moment (the sanitizer's
  // type check opens and closes a pipe) and leave it free for the accept.
  ql::test::RawConnection served;
  if (!served.connect(*port) || !served.send(request) || !served.read_answer(10s)) std::_Exit(18);
  ql::test::RawConnection client;  // its descriptor, before they run out
  std::vector<int> filler;
  // Taken again after a pause, in case one was held elsewhere meanwhile.
  for (int pass = 0; pass < 2; ++pass) {
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    std::this_thread::sleep_for(100ms);
  }
  if (!client.connect(*port)) std::_Exit(13);
  if (!client.send(request)) std::_Exit(14);
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  auto wall = std::chrono::steady_clock::now();
  if (client.read_answer(1s)) std::_Exit(15);  // nothing can be accepted yet
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  auto cpu = [](const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  const double used = cpu(after) - cpu(before);
  const double elapsed = test::seconds_since(wall);
  // A spinning loop burns about the whole second.
  if (used > 0.3 * elapsed) std::_Exit(16);
  for (int i = 0; i < 16 && !filler.empty(); ++i) {
    ::close(filler.back());
    filler.pop_back();
  }
  auto answer = client.read_answer(10s);
  for (int fd : filler) ::close(fd);
  if (!answer || answer->status != 200) std::_Exit(17);
  std::_Exit(0);
}

// The child's UndefinedBehaviorSanitizer options: it checks an object's
// dynamic type, when its cache misses, by writing the vtable to a pipe,
// which cannot be opened once the descriptors run out, and then reports any
// object it meets as having an invalid vptr. Which checks miss changes from
// build to build (the cache is keyed on vtable addresses), so the child
// cannot warm it; it skips the vptr check instead, which nothing here is
// about.
constexpr const char* kOutOfDescriptorsSuppressions = "vptr:*\n";

// Changes the process's descriptor limit, so it runs in a child process,
// a new one (the "threadsafe" style) that reads its sanitizer options anew.
TEST(HttpServerDescriptorsDeathTest, RunningOutOfDescriptorsPausesAccepting) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ql::test::TempDir dir;
  ql::test::ScopedEnv env;
  const char* inherited = std::getenv("UBSAN_OPTIONS");
  if (inherited == nullptr || std::string_view(inherited).find("suppressions=") == std::string_view::npos) {
    const auto file = dir.path() / "ubsan.supp";
    std::ofstream(file) << kOutOfDescriptorsSuppressions;
    env.add_sanitizer_options("UBSAN_OPTIONS", "suppressions=" + file.string());
  }
  EXPECT_EXIT(run_out_of_descriptors(), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace ql::net
