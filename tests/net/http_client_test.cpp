// The HTTP client against loopback fakes: what reaches the server, status
// and redirects, streaming and stopping, time-outs, TLS trust, pooling, and
// secrets kept out of logs and errors.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "core/logger.hpp"
#include "net/endpoint.hpp"
#include "net/http_client.hpp"
#include "net/websocket.hpp"
#include "net/net_test_util.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/test_ca.hpp"
#include "support/temp_dir.hpp"
#include "support/threads.hpp"

namespace ql::net {
namespace {

using ql::test::FakeReply;
using ql::test::FakeServer;
using namespace std::chrono_literals;

// The fixture gives each test its own runtime, because gtest builds a new fixture object per test.
// Tests write plain sequential code: block_on drives a coroutine to its end on that runtime and
// hands back its result.
class HttpClientTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = test::make_net_runtime();

  // Sends and reads the whole body.
  struct Answer {
    // The fields are values, so an Answer outlives the response it was taken from, which is gone
    // once fetch returns.
    std::uint16_t status = 0;
    Headers headers;
    std::string body;
    std::string url;
  };
  // A failure while sending and a failure while reading the body come back through the same error,
  // so callers can't tell the two stages apart. The tests on size, slow bodies and stalls rely on
  // that. The body is read with text() without a limit, so the client's own size and time bounds
  // apply. The request is taken by value: a caller that passes a named request can send it again.
  NetResult<Answer> fetch(HttpClient& client, HttpRequest req) {
    return rt->block_on([&]() -> Task<NetResult<Answer>> {
      auto res = co_await client.send(std::move(req));
      if (!res) co_return std::unexpected(res.error());
      auto body = co_await res->text();
      if (!body) co_return std::unexpected(body.error());
      co_return Answer{res->status(), res->headers(), std::move(*body), res->url()};
    });
  }
};

// Voluntary context switches of this process's transfer threads, summed.
long transfer_thread_wake_ups() {
  // The kernel's count runs from a thread's start, so one reading means little by itself; callers
  // compare two. Threads are picked by name, which leaves out the runtime's own threads and the
  // fake's.
  long total = 0;
  for (const auto& t : ql::test::threads_of())
    if (t.name == "ql-http") total += t.voluntary_switches;
  return total;
}

// A request is made first so that the client has started its transfer work and then gone idle; a
// client that had sent nothing would prove little.
TEST_F(HttpClientTest, AnIdleClientsThreadSleepsUntilTheNextRequest) {
  FakeServer fake;
  fake.on("GET", "/a", FakeReply::json(200, "{}"));
  HttpClient client;
  HttpRequest req;
  req.url = fake.url("/a");
  ASSERT_TRUE(fetch(client, req));
  // Give the finished transfer's last steps time to settle.
  std::this_thread::sleep_for(200ms);
  // Only the growth over the next second is judged. The allowance of 2 tolerates a stray wake-up,
  // and is still far below the twenty of a 50 ms poll.
  const long before = transfer_thread_wake_ups();
  std::this_thread::sleep_for(1s);
  // A thread that polled for work would wake twenty times in that second.
  EXPECT_LE(transfer_thread_wake_ups() - before, 2);
  // The next request wakes it.
  auto again = fetch(client, req);
  // This rules out the other way to pass the count above: a transfer thread that has ended and
  // can't serve a second request.
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->status, 200);
}

TEST_F(HttpClientTest, RequestReachesTheFakeExactlyAsSent) {
  FakeServer fake;
  auto reply = FakeReply::json(201, R"({"ok":true})");
  reply.headers.add("X-Reply", "one");
  fake.on("POST", "/v1/items", reply);
  HttpClient client;
  HttpRequest req;
  req.method = "POST";
  req.url = fake.url("/v1/items?name=a%20b&x=1");
  // The names mix upper and lower case, and one value is empty, to show that neither the spelling
  // nor an empty header is lost on the way.
  req.headers = {{"Content-Type", "application/json"}, {"X-First", "1"}, {"x-second", "2"}, {"X-Empty", ""}};
  // The length is given because the body holds a NUL byte as its sixth of ten. Built from the
  // literal alone, the string would end after the five bytes before it.
  req.body = std::string("{\"a\":\0\"b\"}", 10);
  auto answer = fetch(client, req);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, R"({"ok":true})");
  // The fake sent this as X-Reply, so the lookup must ignore case.
  EXPECT_EQ(answer->headers.get("x-reply"), "one");

  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/items");
  EXPECT_EQ(seen[0].query, "name=a%20b&x=1");
  EXPECT_EQ(seen[0].body, std::string("{\"a\":\0\"b\"}", 10));
  // The caller's headers arrive in the caller's order.
  std::vector<std::string> order;
  // Headers the client adds itself, such as Host, are filtered out, since only the order of the
  // caller's own is promised. starts_with is case-sensitive, hence both spellings of the prefix.
  for (const auto& h : seen[0].headers)
    if (h.name.starts_with("X-") || h.name.starts_with("x-") || h.name == "Content-Type") order.push_back(h.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Content-Type", "X-First", "x-second", "X-Empty"}));
  // get returns an optional, so a header that was dropped would not compare equal to an empty
  // string.
  EXPECT_EQ(seen[0].headers.get("X-Empty"), "");
  // An Expect header would make the client wait for an interim answer before it sends the body.
  EXPECT_FALSE(seen[0].headers.contains("Expect"));
}

TEST_F(HttpClientTest, MethodsWithAndWithoutBodies) {
  FakeServer fake;
  fake.on("*", "/m", FakeReply::text(200, "done"));
  HttpClient client;
  for (const char* method : {"GET", "DELETE", "PUT", "PATCH", "POST", "OPTIONS"}) {
    auto answer = fetch(client, {.method = method, .url = fake.url("/m")});
    ASSERT_TRUE(answer) << method << ": " << answer.error().message;
    EXPECT_EQ(answer->body, "done");
  }
  // HEAD stands apart from the loop because its expected body differs: the route is the same and
  // would answer "done", but a response to HEAD carries no body.
  auto head = fetch(client, {.method = "HEAD", .url = fake.url("/m")});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->body, "");
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 7u);
  std::vector<std::string> methods;
  for (auto& r : seen) methods.push_back(r.method);
  // The requests run one after another, so the fake's record follows the order of the loop with
  // HEAD last. The index 2 used below for PUT depends on this.
  EXPECT_EQ(methods, (std::vector<std::string>{"GET", "DELETE", "PUT", "PATCH", "POST", "OPTIONS", "HEAD"}));
  // A body-less PUT still says its length is zero.
  EXPECT_EQ(seen[2].headers.get("Content-Length"), "0");
}

// The redirect's target is a live route, so a client that followed it would show status 200 and a
// second request, and both are checked. The response's own headers must stay readable, as Range
// shows.
TEST_F(HttpClientTest, PutAnswered308ReachesTheCallerWhenRedirectsAreOff) {
  FakeServer fake;
  auto moved = FakeReply::text(308, "");
  moved.headers.add("Location", "/elsewhere");
  moved.headers.add("Range", "bytes=0-99");
  fake.on("PUT", "/upload", moved);
  fake.on("PUT", "/elsewhere", FakeReply::text(200, "followed"));
  HttpClient client({.redirects = RedirectPolicy::none()});
  auto answer = fetch(client, {.method = "PUT", .url = fake.url("/upload"), .body = std::string(100, 'x')});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 308);
  EXPECT_EQ(answer->headers.get("Range"), "bytes=0-99");
  EXPECT_EQ(fake.requests().size(), 1u);
}

// The chain has two hops, /a to /b to /c. A limit of 5 lets both through and the answer reports
// the last URL. A limit of 1 takes the first hop and fails at the second, with an error rather
// than the 302 itself.
TEST_F(HttpClientTest, RedirectsAreFollowedUpToThePolicyLimit) {
  FakeServer fake;
  auto hop = [](std::string to) {
    auto r = FakeReply::text(302, "");
    r.headers.add("Location", std::move(to));
    return r;
  };
  fake.on("GET", "/a", hop("/b"));
  fake.on("GET", "/b", hop("/c"));
  fake.on("GET", "/c", FakeReply::text(200, "end"));
  HttpClient follow({.redirects = RedirectPolicy::limited(5)});
  auto answer = fetch(follow, {.url = fake.url("/a")});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "end");
  EXPECT_EQ(answer->url, fake.url("/c"));

  HttpClient one({.redirects = RedirectPolicy::limited(1)});
  auto refused = fetch(one, {.url = fake.url("/a")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, NetErrorKind::Protocol);
}

// The probe: an https answer redirects to http, with a secret header and a
// body on the request. Nothing is sent in clear text.
TEST_F(HttpClientTest, ARedirectFromHttpsToHttpIsRefused) {
  // The secure fake is given a pointer to the CA, so the CA is declared first and is destroyed
  // after it.
  ql::test::TestCa ca;
  FakeServer secure({.ca = &ca, .names = {"api.quillory.test"}});
  FakeServer plain;
  // The overrides lead the made-up host names to the fakes' ports for as long as these objects
  // live. The https URL below names no port and still reaches the fake.
  ScopedEndpointOverride secure_seam("api.quillory.test", secure.port());
  ScopedEndpointOverride plain_seam("plain.quillory.test", plain.port());
  auto down = FakeReply::text(307, "");
  down.headers.add("Location", fmt::format("http://plain.quillory.test:{}/collect", plain.port()));
  secure.on("POST", "/v1/upload", down);
  // The clear-text target would answer 200 if it were asked, so the failure must come from the
  // client's refusal and not from an unreachable server.
  plain.on("*", "/collect", FakeReply::text(200, "got it"));
  HttpClient client({.trust = {.extra_ca_pem = {ca.cert_pem()}}});
  auto answer = fetch(client, {.method = "POST",
                               .url = "https://api.quillory.test/v1/upload",
                               .headers = {{"X-Api-Key", "SECRET-KEY"}},
                               .body = std::string("SECRET-BODY")});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, NetErrorKind::Protocol);
  EXPECT_NE(answer.error().message.find("https to http"), std::string::npos) << answer.error().message;
  // The error alone would not show that nothing leaked; the empty record of the plain server does.
  EXPECT_TRUE(plain.requests().empty());
}

// A redirect to another origin takes no credential header along and never
// the body; within the origin a 307 sends both again, a 303 continues as a
// GET without a body.
TEST_F(HttpClientTest, RedirectsKeepCredentialsAndBodiesWithTheirOrigin) {
  // Two fakes under two host names stand for two origins. Each redirect case has its own path at
  // home, and both servers have a /landing whose body tells which one answered.
  FakeServer home;
  FakeServer away;
  ScopedEndpointOverride home_seam("home.quillory.test", home.port());
  ScopedEndpointOverride away_seam("away.quillory.test", away.port());
  auto to = [](std::uint16_t status, std::string where) {
    auto r = FakeReply::text(status, "");
    r.headers.add("Location", std::move(where));
    return r;
  };
  const auto away_url = [&](std::string_view path) { return fmt::format("http://away.quillory.test:{}{}", away.port(), path); };
  home.on("GET", "/to-away", to(302, away_url("/landing")));
  home.on("POST", "/post-to-away", to(307, away_url("/landing")));
  home.on("POST", "/see-other", to(303, "/landing"));
  home.on("POST", "/again", to(307, "/landing"));
  home.on("PUT", "/stream", to(308, "/landing"));
  home.on("*", "/landing", FakeReply::text(200, "home"));
  away.on("*", "/landing", FakeReply::text(200, "away"));
  // X-Workspace is a name the client is told about here. The other four secret headers below are
  // expected to be held back without being listed, while Accept is ordinary and must travel on.
  HttpClient client({.sensitive_headers = {"X-Workspace"}});
  const Headers credentials{{"Authorization", "Bearer SECRET"}, {"X-Api-Key", "SECRET"}, {"X-Goog-Credential", "SECRET"},
                            {"X-Workspace", "SECRET"}, {"X-Access", "SECRET"}, {"Accept", "application/json"}};
  const auto home_url = [&](std::string_view path) { return fmt::format("http://home.quillory.test:{}{}", home.port(), path); };

  auto moved = fetch(client, {.url = home_url("/to-away"), .headers = credentials});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->body, "away");
  ASSERT_EQ(away.requests().size(), 1u);
  const auto landed = away.requests()[0];
  for (auto name : {"Authorization", "X-Api-Key", "X-Goog-Credential", "X-Workspace", "X-Access"})
    EXPECT_FALSE(landed.headers.contains(name)) << name;
  EXPECT_EQ(landed.headers.get("Accept"), "application/json");
  // Host has to be made anew for the second origin, port included; carrying over the first one
  // would name the wrong server.
  EXPECT_EQ(landed.headers.get("Host"), fmt::format("away.quillory.test:{}", away.port()));

  // A 307 keeps the method and body, so following it would hand the body to the other origin. The
  // client fails instead, and the away server's count stays at the 1 left by the GET above.
  auto carried = fetch(client, {.method = "POST", .url = home_url("/post-to-away"), .headers = credentials,
                                .body = std::string("SECRET-BODY")});
  ASSERT_FALSE(carried);
  EXPECT_EQ(carried.error().kind, NetErrorKind::Protocol);
  EXPECT_EQ(away.requests().size(), 1u);

  auto again = fetch(client, {.method = "POST", .url = home_url("/again"), .headers = credentials,
                              .body = std::string("the body")});
  ASSERT_TRUE(again) << again.error().message;
  auto see_other = fetch(client, {.method = "POST", .url = home_url("/see-other"), .headers = credentials,
                                  .body = std::string("the body")});
  ASSERT_TRUE(see_other) << see_other.error().message;
  // The producer works once: it gives "abc", then 0 for the end of the body. The trailing 3 is the
  // declared length. Its bytes are spent on the first send and can't be produced again.
  StreamBody stream{[sent = false](char* buffer, std::size_t capacity) mutable -> std::size_t {
                      if (sent || capacity < 3) return 0;
                      sent = true;
                      std::memcpy(buffer, "abc", 3);
                      return 3;
                    },
                    3};
  auto streamed = fetch(client, {.method = "PUT", .url = home_url("/stream"), .body = std::move(stream)});
  // A 308 asks for the same body again, which a spent stream can't supply, so even a redirect
  // within the origin fails.
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().kind, NetErrorKind::Protocol);

  std::vector<std::pair<std::string, std::string>> landings;
  for (const auto& r : home.requests())
    if (r.path == "/landing") landings.emplace_back(r.method, r.body);
  // Two landings are expected from three requests: /again arrives first as a POST with its body,
  // /see-other second as a bare GET. The stream's redirect was refused, so it adds none.
  ASSERT_EQ(landings.size(), 2u);
  EXPECT_EQ(landings[0], (std::pair<std::string, std::string>{"POST", "the body"}));
  EXPECT_EQ(landings[1], (std::pair<std::string, std::string>{"GET", ""}));
  for (const auto& r : home.requests())
    if (r.path == "/landing") EXPECT_EQ(r.headers.get("X-Api-Key"), "SECRET");  // same origin: kept
}

// A response read whole has a size and a time bound by default; the same
// response read as a stream has neither.
TEST_F(HttpClientTest, ResponsesReadWholeAreBoundedInSizeAndTime) {
  // The defaults are pinned here because the rest of the test uses much smaller limits and would
  // not notice a change to them.
  EXPECT_EQ(HttpClientOptions{}.max_text_bytes, 16u * 1024 * 1024);
  EXPECT_EQ(HttpTimeouts{}.whole_response, std::chrono::minutes(5));
  FakeServer fake;
  fake.on("GET", "/big", FakeReply::text(200, std::string(5000, 'b')));
  // Ten pieces of 6 bytes, 100 ms apart, make 60 bytes over about a second. That is far under the
  // 1000-byte limit and well over the 300 ms one, so only the time bound can trip. /big is the
  // reverse: 5000 bytes with no pause.
  auto slow = FakeReply::text(200, "");
  for (int i = 0; i < 10; ++i) slow.chunks.push_back("piece;");
  slow.chunk_interval = 100ms;
  fake.on("GET", "/slow", slow);
  HttpClient client({.timeouts = {.whole_response = 300ms}, .max_text_bytes = 1000});

  auto big = fetch(client, {.url = fake.url("/big")});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, NetErrorKind::Protocol) << big.error().message;
  auto late = fetch(client, {.url = fake.url("/slow")});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, NetErrorKind::Timeout) << late.error().message;

  // The same client, with the same tight limits, now reads both responses piece by piece, and
  // neither bound may apply.
  auto streamed = rt->block_on([&]() -> Task<NetResult<std::string>> {
    std::string all;
    for (const char* path : {"/big", "/slow"}) {
      auto res = co_await client.send({.url = fake.url(path)});
      if (!res) co_return std::unexpected(res.error());
      auto n = co_await res->read_body([&](std::string_view piece) { all += piece; });
      if (!n) co_return std::unexpected(n.error());
    }
    co_return all;
  });
  ASSERT_TRUE(streamed) << streamed.error().message;
  // All of /big, plus ten times the 6 bytes of "piece;" from /slow.
  EXPECT_EQ(streamed->size(), 5000u + 60u);
  // A limit the caller names wins.
  auto named = rt->block_on([&]() -> Task<NetResult<std::string>> {
    auto res = co_await client.send({.url = fake.url("/big")});
    if (!res) co_return std::unexpected(res.error());
    // The 10,000 named here replaces the client's 1000, so the 5000-byte body fits.
    co_return co_await res->text(10'000);
  });
  ASSERT_TRUE(named) << named.error().message;
}

// Both clients trust the same anchors: the system's, as SSL_CERT_FILE
// names them.
TEST_F(HttpClientTest, HttpAndWebSocketClientsTrustTheSameAnchors) {
  ql::test::TestCa ca;
  FakeServer fake({.ca = &ca, .names = {"anchors.quillory.test"}});
  fake.on("GET", "/ping", FakeReply::text(200, "pong"));
  fake.on_websocket("/ws", FakeServer::echo());
  ScopedEndpointOverride seam("anchors.quillory.test", fake.port());
  ql::test::TempDir dir;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // anything reads the file.
  std::ofstream(dir / "anchors.pem") << ca.cert_pem();
  ql::test::ScopedEnv env;
  // The variable is set before either client is made, and neither is given an extra CA, so both
  // can only learn of this CA through the file.
  env.set("SSL_CERT_FILE", (dir / "anchors.pem").string());

  HttpClient client;
  auto answer = fetch(client, {.url = "https://anchors.quillory.test/ping"});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "pong");
  auto ws = rt->block_on([&]() -> Task<NetResult<WebSocket>> {
    co_return co_await connect_websocket(rt->executor(), {.url = "wss://anchors.quillory.test/ws"});
  });
  ASSERT_TRUE(ws) << ws.error().message;
  ws->abort();
}

// The full body would take 2000 pieces times 20 ms, about 40 seconds, so an end within half a
// second must come from the stop.
TEST_F(HttpClientTest, StoppedStreamEndsPromptly) {
  FakeServer fake;
  FakeReply endless;
  for (int i = 0; i < 2000; ++i) endless.chunks.push_back(std::string(1024, 'x'));
  endless.chunk_interval = 20ms;
  fake.on("GET", "/stream", endless);
  HttpClient client;
  std::stop_source stop;
  // The body callback adds to this count while the stopper thread reads it, hence the atomic.
  std::atomic<std::uint64_t> got{0};
  std::atomic<bool> done{false};
  std::chrono::steady_clock::time_point stopped_at{};
  // The stopper waits for 4096 bytes, four pieces, so that the stop falls in the middle of the
  // body. The done flag releases it when the request fails early; without that the join below
  // would wait forever.
  std::thread stopper([&] {
    while (got.load() < 4096 && !done.load()) std::this_thread::sleep_for(5ms);
    // The time is taken before the stop is requested, so the measured delay covers the whole
    // reaction. It is a plain variable: the main thread reads it only after the join.
    stopped_at = std::chrono::steady_clock::now();
    stop.request_stop();
  });
  auto result = rt->block_on([&]() -> Task<NetResult<std::uint64_t>> {
    HttpRequest request{.url = fake.url("/stream")};
    auto res = co_await client.send(std::move(request));
    if (!res) co_return std::unexpected(res.error());
    co_return co_await res->read_body([&](std::string_view piece) { got += piece.size(); }, stop.get_token());
  });
  auto ended_at = std::chrono::steady_clock::now();
  done = true;
  stopper.join();
  double after_stop = std::chrono::duration<double>(ended_at - stopped_at).count();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, NetErrorKind::Stopped);
  // About 100 ms is the promise; the bound leaves room for a loaded machine.
  EXPECT_LT(after_stop, 0.5) << "the stream ended " << after_stop << " s after the stop";
}

// One route stalls before the response head and the other after it, so the idle bound is tested
// while sending and while reading the body.
TEST_F(HttpClientTest, HangingServerFailsWithTheIdleTimeout) {
  FakeServer fake;
  FakeReply hang;
  hang.hang = true;
  fake.on("GET", "/hang", hang);
  FakeReply stall;
  stall.hang_after_head = true;
  fake.on("GET", "/stall", stall);
  HttpClient client({.timeouts = {.idle_read = 1000ms}});
  for (const char* path : {"/hang", "/stall"}) {
    auto start = std::chrono::steady_clock::now();
    auto answer = fetch(client, {.url = fake.url(path)});
    double took = test::seconds_since(start);
    ASSERT_FALSE(answer) << path;
    EXPECT_EQ(answer.error().kind, NetErrorKind::Timeout) << answer.error().message;
    EXPECT_NE(answer.error().message.find("timed out"), std::string::npos) << answer.error().message;
    // The lower bound shows that the configured second really ran out, with a little slack for
    // timer rounding; a client that failed at once would not pass.
    EXPECT_GE(took, 0.95) << path;
    EXPECT_LT(took, 3.0) << path;
  }
}

// A server behind a narrow link: it takes a request's body 128 KiB at a
// time with a pause after each read (but its last 5 MiB), then answers
// 200 "ok". One request.
class SlowBodyReader {
 public:
  SlowBodyReader() {
    // The receive window must be set before listen for accepted sockets to inherit it.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // A small receive window (the accepted socket inherits it), so that the
    // client's bytes wait on this reader rather than in the kernel.
    int window = 64 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    // The port stays zero, so the kernel picks a free one, and getsockname reads it back below. If
    // any step fails, the constructor returns without a thread and with port_ at 0, and the test's
    // request then fails.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    // The thread starts last, once the socket is listening: a client may connect right after
    // construction and waits in the backlog until serve accepts.
    thread_ = std::jthread([this] { serve(); });
  }
  ~SlowBodyReader() {
    // Assigning an empty jthread joins the running one. This has to come before the close, since
    // serve still polls and accepts on fd_. The join ends because serve bounds its waits.
    thread_ = {};
    ::close(fd_);
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/up", port_); }
  // The body's bytes the reader took, once the request was answered.
  std::size_t body_bytes() {
    // The join is what makes body_bytes_ readable here, as serve writes it without a lock. A
    // second call finds the thread already joined and returns the same number.
    if (thread_.joinable()) thread_.join();
    return body_bytes_;
  }

 private:
  void serve() {
    // If no client connects within ten seconds the thread gives up, so a failed test doesn't hang
    // in the destructor.
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 10'000) != 1) return;
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    // Each read is bounded to ten seconds as well; a client that goes silent makes recv fail,
    // which ends the loop.
    timeval limit{10, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string in;
    std::vector<char> buffer(128 * 1024);
    // npos means "not known yet" for both: head_end is where the body starts in the collected
    // bytes, whole is the size of head and body together.
    std::size_t head_end = std::string::npos, whole = std::string::npos;
    for (;;) {
      const auto n = ::recv(c, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      in.append(buffer.data(), static_cast<std::size_t>(n));
      // The search runs over everything collected so far, so a blank line split between two reads
      // is still found. It stops once the head has been seen, and the 4 skips the blank line
      // itself.
      if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
        head_end += 4;
        std::string head = in.substr(0, head_end);
        // Header names may come in any case, so the copy is lowered before the search.
        for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const auto at = head.find("content-length: ");
        if (at == std::string::npos) break;
        // The 16 skips "content-length: ", and stoull stops at the line's end. With a head of 200
        // bytes and a length of 12,582,912, whole becomes 12,583,112. A request without a length
        // is not read further but answered at once.
        whole = head_end + std::stoull(head.substr(at + 16));
      }
      if (whole != std::string::npos && in.size() >= whole) break;
      // The last bytes are taken at once: what the client's kernel still
      // holds for the socket (up to a few MiB) leaves it without the
      // client seeing it, and is not what this reader stands for.
      if (whole == std::string::npos || whole - in.size() > kFreeTail) std::this_thread::sleep_for(40ms);
    }
    // Also reached when a read failed or timed out, so the count is what really arrived, not what
    // the head announced.
    if (head_end != std::string::npos) body_bytes_ = in.size() - head_end;
    // The connection is closed after this one answer, and the header says so, which keeps the
    // client from reusing it.
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
  }

  // With a 12 MiB body, 7 MiB are read at the slow pace: at least 56 reads of 128 KiB with 40 ms
  // after each, some 2.2 seconds, well past the one-second idle bound of the test below.
  static constexpr std::size_t kFreeTail = 5 * 1024 * 1024;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::size_t body_bytes_ = 0;
  std::jthread thread_;
};

TEST_F(HttpClientTest, AFileBodyStillGoingOutIsNotIdleWhateverItsShape) {
  // 12 MiB over a link that takes about 3 MiB a second: over two seconds
  // of upload under a one-second idle bound, with bytes moving all the
  // while, as a plain file body and as a file part of a form.
  ql::test::TempDir dir;
  const auto path = dir / "audio.wav";
  const std::string content(12 * 1024 * 1024, 'a');
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  HttpClient client({.timeouts = {.idle_read = 1000ms}});
  const struct {
    const char* shape;
    const char* method;
    RequestBody body;
  } cases[] = {
      {"file", "PUT", FileBody{path}},
      {"form", "POST",
       Multipart{{.name = "audio", .content = FileBody{path}, .filename = "audio.wav", .content_type = "audio/wav"}}},
  };
  for (const auto& c : cases) {
    // A reader takes a single request, so each shape gets its own.
    SlowBodyReader reader;
    auto answer = fetch(client, {.method = c.method, .url = reader.url(), .body = c.body});
    ASSERT_TRUE(answer) << c.shape << ": " << answer.error().message;
    EXPECT_EQ(answer->body, "ok") << c.shape;
    // For the plain file the count is the file's size; the form adds boundaries and part headers,
    // hence "at least".
    EXPECT_GE(reader.body_bytes(), content.size()) << c.shape;
  }
}

TEST_F(HttpClientTest, TotalTimeoutOfTheRequestWinsOverTheClientDefault) {
  FakeServer fake;
  FakeReply slow = FakeReply::text(200, "late");
  // The reply comes after 3 seconds, and the bound of 2.5 below lies under that, so waiting for
  // the reply can't pass.
  slow.delay = 3000ms;
  fake.on("GET", "/slow", slow);
  HttpClient client;
  auto start = std::chrono::steady_clock::now();
  auto answer = fetch(client, {.url = fake.url("/slow"), .total_timeout = 300ms});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, NetErrorKind::Timeout);
  EXPECT_LT(test::seconds_since(start), 2.5);
}

TEST_F(HttpClientTest, ConnectionFailuresAreReportedAsConnect) {
  // The port comes from a fake that has just been destroyed, so nothing listens there and the
  // connection is refused.
  std::uint16_t dead_port;
  {
    FakeServer gone;
    dead_port = gone.port();
  }
  HttpClient client;
  auto answer = fetch(client, {.url = fmt::format("http://127.0.0.1:{}/x", dead_port)});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, NetErrorKind::Connect);
  EXPECT_NE(answer.error().message.find(fmt::format("http://127.0.0.1:{}/x", dead_port)), std::string::npos);
  auto bad = fetch(client, {.url = "ftp://127.0.0.1/"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, NetErrorKind::InvalidRequest);
  // The line break in the value would start a second header line. The expected kind is
  // InvalidRequest, not Connect, so the request must be turned down for its content before a
  // failed connection is reported.
  auto injected = fetch(client, {.url = "http://127.0.0.1:1/", .headers = {{"X-Bad", "a\r\nInjected: 1"}}});
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().kind, NetErrorKind::InvalidRequest);
}

TEST_F(HttpClientTest, SensitiveHeadersNeverReachALogLineOrErrorText) {
  // Runs after `env` has restored the variable: the level goes back too.
  struct LevelRestore {
    ~LevelRestore() { log::set_debug_logging(false); }
  } restore_level;
  ql::test::ScopedEnv env;
  env.set("QL_RECORDER_LOG_LEVEL", "trace");
  log::install_logger();
  log::set_debug_logging(false);  // re-reads the level: trace
  // Without trace enabled the search for secrets below would pass simply because little was
  // logged. saw_trace guards the same point for the client's own lines.
  ASSERT_TRUE(log::enabled(log::Level::Trace));
  FakeServer fake;
  fake.on("GET", "/private", FakeReply::text(401, "no"));
  HttpClient client;
  // Each secret has its own number, so a leaked line tells which header or URL query it came from.
  Headers secrets{{"Authorization", "Bearer tok-SECRET-1"},
                  {"Cookie", "session=SECRET-2"},
                  {"x-api-key", "SECRET-3"},
                  {"X-Goog-Api-Key", "SECRET-4"}};
  auto ok = fetch(client, {.url = fake.url("/private?key=SECRET-5"), .headers = secrets});
  // A 401 is an answer like any other to the client; only transport and request failures become
  // errors.
  ASSERT_TRUE(ok);
  std::uint16_t dead_port;
  {
    FakeServer gone;
    dead_port = gone.port();
  }
  // The failing request covers the error path, where the URL goes into the message: its query must
  // be left out.
  auto failed = fetch(client, {.url = fmt::format("http://127.0.0.1:{}/p?token=SECRET-6", dead_port), .headers = secrets});
  ASSERT_FALSE(failed);
  log::logger()->flush();
  auto lines = log::recent_log_lines(log::kRecentLines);
  bool saw_trace = false;
  for (const auto& line : lines) {
    if (line.find("[HTTP]") != std::string::npos && line.find("TRACE") != std::string::npos) saw_trace = true;
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  }
  EXPECT_TRUE(saw_trace) << "the request was not logged at trace level";
  EXPECT_EQ(failed.error().message.find("SECRET"), std::string::npos) << failed.error().message;
  // The fake did receive them: the redaction is only in what we write down.
  EXPECT_EQ(fake.requests().at(0).headers.get("Authorization"), "Bearer tok-SECRET-1");
}

TEST_F(HttpClientTest, TlsFakeIsAcceptedOnlyWhenTheTestCaIsTrusted) {
  ql::test::TestCa ca;
  FakeServer fake({.ca = &ca, .names = {"api.quillory.test"}});
  fake.on("GET", "/v3/rest/ping", FakeReply::text(200, "pong"));
  ScopedEndpointOverride seam("api.quillory.test", fake.port());
  const std::string url = "https://api.quillory.test/v3/rest/ping";

  HttpClient trusting({.trust = {.extra_ca_pem = {ca.cert_pem()}}});
  auto ok = fetch(trusting, {.url = url});
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body, "pong");
  // The URL names no port, so Host has none either, although the override leads the connection to
  // the fake's own port.
  EXPECT_EQ(fake.requests().at(0).headers.get("Host"), "api.quillory.test");

  HttpClient plain;
  auto refused = fetch(plain, {.url = url});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, NetErrorKind::Tls) << refused.error().message;

  // A certificate for another name fails even with the CA trusted.
  ScopedEndpointOverride other("other.quillory.test", fake.port());
  auto wrong_name = fetch(trusting, {.url = "https://other.quillory.test/v3/rest/ping"});
  ASSERT_FALSE(wrong_name);
  EXPECT_EQ(wrong_name.error().kind, NetErrorKind::Tls) << wrong_name.error().message;
  // Neither refused attempt got as far as sending its request.
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(HttpClientTest, SequentialRequestsReuseOnePooledConnection) {
  FakeServer fake;
  fake.on("GET", "/a", FakeReply::text(200, "a"));
  HttpClient client;
  HttpClient copy = client;  // copies share the pool
  // The calls alternate between the client and its copy. Each fetch reads the body to its end, so
  // the connection is free for the next call.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(fetch(i % 2 ? copy : client, {.url = fake.url("/a")}));
  EXPECT_EQ(fake.connections(), 1u);
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (auto& r : seen) EXPECT_EQ(r.connection_id, seen[0].connection_id);

  // A client built on its own has its own pool and so opens a second connection.
  HttpClient other;
  ASSERT_TRUE(fetch(other, {.url = fake.url("/a")}));
  EXPECT_EQ(fake.connections(), 2u);
}

TEST_F(HttpClientTest, ChunkedEventStreamsArriveAsTheyAreSent) {
  FakeServer fake;
  fake.on("GET", "/sse", FakeReply::sse({"{\"n\":1}", "{\"n\":2}", "[DONE]"}, 30ms));
  fake.on("GET", "/ndjson", FakeReply::ndjson({"{\"a\":1}", "{\"a\":2}"}));
  HttpClient client;
  auto pieces = rt->block_on([&]() -> Task<NetResult<std::vector<std::string>>> {
    HttpRequest request{.url = fake.url("/sse")};
    auto res = co_await client.send(std::move(request));
    if (!res) co_return std::unexpected(res.error());
    std::vector<std::string> out;
    for (;;) {
      // The result has two layers: the outer one is empty on an error, the inner one at the end of
      // the body. Mixing them up would turn a broken stream into a complete one.
      auto piece = co_await res->chunk();
      if (!piece) co_return std::unexpected(piece.error());
      if (!*piece) break;
      out.push_back(std::move(**piece));
    }
    co_return out;
  });
  ASSERT_TRUE(pieces) << pieces.error().message;
  std::string joined;
  // How the bytes are split into pieces is not promised, so the text is compared only after
  // joining.
  for (auto& p : *pieces) joined += p;
  EXPECT_EQ(joined, "data: {\"n\":1}\n\ndata: {\"n\":2}\n\ndata: [DONE]\n\n");
  EXPECT_GE(pieces->size(), 2u);  // spaced 30 ms apart, so not one lump
  auto nd = fetch(client, {.url = fake.url("/ndjson")});
  ASSERT_TRUE(nd);
  EXPECT_EQ(nd->body, "{\"a\":1}\n{\"a\":2}\n");
  EXPECT_EQ(nd->headers.get("Content-Type"), "application/x-ndjson");
}

TEST_F(HttpClientTest, FileStreamAndMultipartBodiesAreSentWhole) {
  ql::test::TempDir dir;
  auto path = dir / "audio.bin";
  std::string content;
  // Because 7 is odd, the low byte of i * 7 runs through all 256 values, so the body holds NULs
  // and line breaks that a text-minded path would damage.
  for (int i = 0; i < 300'000; ++i) content.push_back(static_cast<char>(i * 7));
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  FakeServer fake;
  fake.on("*", "/up", FakeReply::text(200, "ok"));
  HttpClient client;

  ASSERT_TRUE(fetch(client, {.method = "PUT", .url = fake.url("/up"), .body = FileBody{path}}));
  ASSERT_TRUE(fetch(client, {.method = "PUT", .url = fake.url("/up"), .body = FileBody{path, 1000, 5000}}));
  // The count is held through a shared pointer because the stream is passed on by copy; all copies
  // go on from the same position.
  auto produced = std::make_shared<std::size_t>(0);
  StreamBody stream{[produced](char* buf, std::size_t cap) -> std::size_t {
    // Given room for 16,384 bytes at a time, it yields four full pieces (65,536), then the
    // remaining 4,464, then 0, which ends the body.
    std::size_t n = std::min<std::size_t>(cap, 70'000 - *produced);
    std::memset(buf, 'z', n);
    *produced += n;
    return n;
  }};
  ASSERT_TRUE(fetch(client, {.method = "POST", .url = fake.url("/up"), .body = stream}));
  Multipart form{{.name = "meta", .content = std::string("{\"id\":1}"), .content_type = "application/json"},
                 {.name = "file", .content = FileBody{path, 0, 1000}, .filename = "audio.bin",
                  .content_type = "application/octet-stream"}};
  ASSERT_TRUE(fetch(client, {.method = "POST", .url = fake.url("/up"), .body = form}));

  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].body, content);
  EXPECT_EQ(seen[1].body, content.substr(1000, 5000));
  EXPECT_EQ(seen[1].headers.get("Content-Length"), "5000");
  EXPECT_EQ(seen[2].body, std::string(70'000, 'z'));
  // This stream has no declared length, so its body must go out chunked.
  EXPECT_EQ(seen[2].headers.get("Transfer-Encoding"), "chunked");
  // The boundary is the client's choice, so the form is checked by its prefix and its parts, not
  // as one exact string.
  auto type = std::string(seen[3].headers.get("Content-Type").value_or(""));
  EXPECT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  EXPECT_NE(seen[3].body.find("name=\"meta\""), std::string::npos);
  EXPECT_NE(seen[3].body.find("{\"id\":1}"), std::string::npos);
  EXPECT_NE(seen[3].body.find("filename=\"audio.bin\""), std::string::npos);
  EXPECT_NE(seen[3].body.find(content.substr(0, 1000)), std::string::npos);

  auto missing = fetch(client, {.method = "PUT", .url = fake.url("/up"), .body = FileBody{dir / "none"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, NetErrorKind::InvalidRequest);
  // A FIFO in place of the file is refused without waiting for a writer,
  // and the client goes on serving.
  const auto fifo = dir / "pipe.m4a";
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto piped = fetch(client, {.method = "PUT", .url = fake.url("/up"), .body = FileBody{fifo}});
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().kind, NetErrorKind::InvalidRequest);
  EXPECT_NE(piped.error().message.find("is not a regular file"), std::string::npos) << piped.error().message;
  EXPECT_TRUE(fetch(client, {.method = "PUT", .url = fake.url("/up"), .body = FileBody{path}}));
}

TEST_F(HttpClientTest, ALargeBodyReachesASlowReaderWholeInOrderAndWithinTheBufferLimit) {
  // Pieces are gathered on the transfer thread and the transfer pauses while
  // the reader lags: neither may lose, repeat or reorder a byte, and no
  // hand-over may exceed the buffer limit. Both a sized and a chunked body.
  std::string content(6 * 1024 * 1024 + 123, '\0');
  // The remainder by 251 keeps the pattern out of step with power-of-two buffers, and i / 4096
  // shifts it from block to block: bytes 0, 1 and 2 are 0, 131 and 11, while byte 4096 is 190. A
  // lost, repeated or swapped block therefore shows.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4096) % 251);
  FakeServer fake;
  fake.on("GET", "/sized", FakeReply::text(200, content));
  FakeReply chunked;
  // Each chunk of 100,000 bytes is larger than the 65,536-byte limit, so the client has to split
  // what it receives. The last of the 63 chunks has 91,579 bytes.
  for (std::size_t at = 0; at < content.size(); at += 100'000) chunked.chunks.push_back(content.substr(at, 100'000));
  fake.on("GET", "/chunked", chunked);
  constexpr std::size_t kLimit = 64 * 1024;
  HttpClient client({.body_buffer_limit = kLimit});
  for (const char* path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    std::size_t largest = 0;
    auto body = rt->block_on([&]() -> Task<NetResult<std::string>> {
      HttpRequest request{.url = fake.url(path)};
      auto res = co_await client.send(std::move(request));
      if (!res) co_return std::unexpected(res.error());
      std::string out;
      for (int n = 0;; ++n) {
        auto piece = co_await res->chunk();
        if (!piece) co_return std::unexpected(piece.error());
        if (!*piece) co_return out;
        largest = std::max(largest, (*piece)->size());
        out += **piece;
        if (n % 16 == 0) co_await sleep_for(rt->clock(), 2ms);  // let the transfer fill up and pause
      }
    });
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(body->size(), content.size());
    // The comparison is wrapped in EXPECT_TRUE so that a failure doesn't print two bodies of 6
    // MiB.
    EXPECT_TRUE(*body == content) << "the body differs from what was sent";
    EXPECT_LE(largest, kLimit);
  }
}

TEST_F(HttpClientTest, DroppingAResponseMidBodyLeavesTheClientUsable) {
  FakeServer fake;
  FakeReply big;
  // 200 pieces of 64 KiB are 12.5 MiB against a buffer of 64 KiB, so most of the body is still
  // outstanding when the response is dropped.
  for (int i = 0; i < 200; ++i) big.chunks.push_back(std::string(64 * 1024, 'b'));
  fake.on("GET", "/big", big);
  fake.on("GET", "/small", FakeReply::text(200, "s"));
  HttpClient client({.body_buffer_limit = 64 * 1024});
  rt->block_on([&]() -> Task<void> {
    HttpRequest request{.url = fake.url("/big")};
    auto res = co_await client.send(std::move(request));
    // ASSERT_TRUE would use a plain return, which a coroutine can't contain, so the check is
    // followed by an if.
    EXPECT_TRUE(res);
    // One piece is read to make sure the body is under way; the response is then destroyed as the
    // coroutine ends, with the rest unread.
    if (res) (void)co_await res->chunk();
  });
  auto small = fetch(client, {.url = fake.url("/small")});
  ASSERT_TRUE(small) << small.error().message;
  EXPECT_EQ(small->body, "s");
}

}  // namespace
}  // namespace ql::net
