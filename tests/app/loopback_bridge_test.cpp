// The loopback test bridge over real HTTP and WebSocket on 127.0.0.1: who
// it lets in, how command replies reach the page, how events fan out, and
// which media files it serves.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/loopback_bridge.hpp"
#include "net/http_client.hpp"
#include "net/websocket.hpp"
#include "support/net/raw_http.hpp"
#include "support/temp_dir.hpp"

namespace ql::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct BridgeAnswer {
  int status = 0;
  std::string body;
  net::Headers headers;
};

class LoopbackBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope->allow_root(media.path());
    bridge.set_invoker([this](std::string cmd, nlohmann::json args, std::string label) {
      auto [tx, rx] = make_oneshot<platform::Reply>();
      calls.push_back({cmd, args, label});
      if (cmd == "echo") tx.send({true, nlohmann::json{{"args", args}, {"label", label}}.dump()});
      if (cmd == "fails") tx.send({false, nlohmann::json("the disk is full").dump()});
      if (cmd == "fails_with_object") tx.send({false, R"({"code":7})"});
      // "silent" drops its sender without an answer.
      return std::move(rx);
    });
    auto port = bridge.start();
    ASSERT_TRUE(port) << port.error().message;
  }

  BridgeAnswer send(std::string method, std::string target, net::Headers headers = {}, std::string body = {}) {
    return rt.block_on([&]() -> Task<BridgeAnswer> {
      net::HttpRequest request{.method = method, .url = bridge.origin() + target, .headers = headers, .body = body};
      auto res = co_await client.send(std::move(request));
      if (!res) co_return BridgeAnswer{-1, res.error().message, {}};
      auto text = co_await res->text();
      co_return BridgeAnswer{res->status(), text ? *text : std::string(), res->headers()};
    });
  }
  net::Headers with_token() { return net::Headers{{"x-ql-token", bridge.token()}}; }
  BridgeAnswer invoke(const nlohmann::json& body) {
    auto h = with_token();
    h.add("Content-Type", "application/json");
    return send("POST", "/invoke", h, body.dump());
  }
  net::NetResult<net::WebSocket> page_socket(std::string token, net::Headers headers = {}) {
    return rt.block_on([&]() -> Task<net::NetResult<net::WebSocket>> {
      net::WsConnectOptions o{.url = fmt::format("ws://127.0.0.1:{}/events?token={}&label=p", bridge.port(), token),
                              .headers = headers};
      co_return co_await net::connect_websocket(rt.executor(), std::move(o));
    });
  }
  nlohmann::json next_event(net::WebSocket& ws) {
    auto ev = rt.block_on([&]() -> Task<net::NetResult<net::WsEvent>> { co_return co_await ws.receive(); }, 10s);
    if (!ev || !std::holds_alternative<net::WsMessage>(*ev)) return nullptr;
    return nlohmann::json::parse(std::get<net::WsMessage>(*ev).data);
  }

  struct Call {
    std::string cmd;
    nlohmann::json args;
    std::string label;
  };
  Runtime rt{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  test::TempDir media;
  std::shared_ptr<config::AssetScope> scope = std::make_shared<config::AssetScope>();
  LoopbackBridge bridge{rt, {.assets = &config::embedded_assets(), .scope = scope, .invoke_timeout = 2s}};
  net::HttpClient client;
  std::vector<Call> calls;
};

// The first script, style or image of the asset table: the program's
// public code, which a page loads without naming the token.
std::string public_asset_path() {
  for (const auto& entry : config::embedded_assets().entries)
    if (entry.media_type != "text/html") return std::string(entry.key);
  return {};
}

TEST_F(LoopbackBridgeTest, EveryRequestNeedsTheTokenAndItsOwnOrigin) {
  const std::string page = "/index.html?label=dashboard&token=" + bridge.token();
  const std::string script = public_asset_path();
  ASSERT_FALSE(script.empty());
  struct Case {
    std::string name, method, target;
    net::Headers headers;
    int status;
  } cases[] = {
      {"page without token", "GET", "/index.html", {}, 401},
      {"page with a wrong token", "GET", "/index.html?token=" + std::string(32, '0'), {}, 401},
      {"page with its token", "GET", page, {}, 200},
      {"page from a foreign origin", "GET", page, {{"Origin", "http://evil.test"}}, 403},
      {"page from its own origin", "GET", page, {{"Origin", bridge.origin()}}, 200},
      {"page with the token in a cookie", "GET", "/index.html",
       {{"Cookie", fmt::format("ql-token-{}={}", bridge.port(), bridge.token())}}, 401},
      {"the page's script without token", "GET", script, {}, 200},
      {"the page's script from a foreign origin", "GET", script, {{"Origin", "http://evil.test"}}, 403},
      {"invoke without token", "POST", "/invoke", {}, 401},
      {"control without token", "POST", "/control", {}, 401},
      {"media without token", "GET", "/asset" + (media.path() / "a.m4a").string(), {}, 401},
      {"page under another host name", "GET", page, {{"Host", "rebind.example:" + std::to_string(bridge.port())}},
       403},
  };
  for (const auto& c : cases) {
    auto answer = send(c.method, c.target, c.headers, c.method == "POST" ? "{}" : "");
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
  }
  auto first = send("GET", page);
  // The token never goes into a cookie: a browser would send it to every
  // other server on 127.0.0.1, whatever its port.
  EXPECT_FALSE(first.headers.contains("Set-Cookie"));
  // The same policy the app scheme serves the page with.
  EXPECT_EQ(first.headers.get("Content-Security-Policy"),
            config::content_security_policy(config::embedded_assets()));
  EXPECT_TRUE(calls.empty());
}

// The probe that took the program to 1.37 GB: sixteen uploads of 64 MiB at
// once without a token. Each is answered 401 on its head, without a byte of
// its body read, and the bridge still answers. A body larger than a route
// takes is refused the same way, with the token.
TEST_F(LoopbackBridgeTest, BodiesAreRefusedOnTheHeadWithoutTheirBytes) {
  std::vector<std::unique_ptr<test::RawConnection>> uploads;
  for (int i = 0; i < 16; ++i) {
    uploads.push_back(std::make_unique<test::RawConnection>(bridge.port()));
    ASSERT_TRUE(uploads.back()->send(fmt::format(
        "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n",
        bridge.port(), 64 * 1024 * 1024)));
  }
  for (auto& u : uploads) {
    auto a = u->read_answer(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 401);
  }
  struct Case {
    std::string target;
    std::size_t size;
    int status;
  } cases[] = {
      {"/invoke", kBridgeInvokeBodyLimit + 1, 413},
      {"/control", kBridgeControlBodyLimit + 1, 413},
      {"/index.html", 1, 413},
  };
  for (const auto& c : cases) {
    test::RawConnection raw(bridge.port());
    ASSERT_TRUE(raw.send(fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nx-ql-token: {}\r\nContent-Length: {}\r\n\r\n",
                                     c.target == "/index.html" ? "GET" : "POST", c.target, bridge.port(),
                                     bridge.token(), c.size)));
    auto a = raw.read_answer(10s);
    ASSERT_TRUE(a) << c.target;
    EXPECT_EQ(a->status, c.status) << c.target;
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(invoke({{"cmd", "echo"}}).status, 200);
}

// JSON nested past the codec's bound is refused before anything copies it
// (it used to overflow the stack): a million-deep command body, a
// 100,000-deep event record. The bridge, and the page's socket, go on.
// More sockets than the bridge holds connect and send nothing (no token
// needed): a page's command is still answered, the idle ones making room.
TEST_F(LoopbackBridgeTest, IdleSocketsPastTheCapDoNotKeepAPageOut) {
  std::vector<std::unique_ptr<test::RawConnection>> idle;
  for (int i = 0; i < 80; ++i) idle.push_back(std::make_unique<test::RawConnection>(bridge.port()));
  // Well within the time an idle socket is given before it is closed
  // anyway: the page is let in because the idle ones make room.
  auto status = rt.block_on([&]() -> Task<int> {
    auto headers = with_token();
    headers.add("Content-Type", "application/json");
    net::HttpRequest request{.method = "POST",
                             .url = bridge.origin() + "/invoke",
                             .headers = headers,
                             .body = R"({"cmd":"echo","args":{},"label":"main"})",
                             .total_timeout = 4s};
    auto res = co_await client.send(std::move(request));
    co_return res ? static_cast<int>(res->status()) : -1;
  });
  EXPECT_EQ(status, 200);
}

TEST_F(LoopbackBridgeTest, DeeplyNestedJsonIsRefusedAndTheBridgeGoesOn) {
  const auto deep = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto h = with_token();
  auto answer = send("POST", "/invoke", h, R"({"cmd":"echo","args":{"a":)" + deep(1'000'000) + "}}");
  EXPECT_EQ(answer.status, 413);  // a million brackets are past the body limit
  answer = send("POST", "/invoke", h, R"({"cmd":"echo","args":{"a":)" + deep(100'000) + "}}");
  EXPECT_EQ(answer.status, 400);
  EXPECT_TRUE(calls.empty());

  auto page = page_socket(bridge.token());
  ASSERT_TRUE(page) << page.error().message;
  rt.block_on([&]() -> Task<void> {
    co_await page->send(net::WsMessage::text(R"({"emit":"deep","payload":)" + deep(100'000) + "}"));
    co_await page->send(net::WsMessage::text(R"({"emit":"after","payload":1})"));
  });
  EXPECT_EQ(next_event(*page), (nlohmann::json{{"event", "after"}, {"payload", 1}}));
  EXPECT_EQ(invoke({{"cmd", "echo"}}).status, 200);
}

// Replies and events reach the page with their members in the order the
// core built them, not sorted.
TEST_F(LoopbackBridgeTest, RepliesAndEventsKeepTheirMemberOrder) {
  bridge.set_invoker([](std::string, nlohmann::json, std::string) {
    auto [tx, rx] = make_oneshot<platform::Reply>();
    tx.send({true, R"({"zeta":1,"alpha":{"yes":true,"and":2}})"});
    return std::move(rx);
  });
  EXPECT_EQ(invoke({{"cmd", "ordered"}}).body, R"({"ok":true,"value":{"zeta":1,"alpha":{"yes":true,"and":2}}})");

  auto page = page_socket(bridge.token());
  ASSERT_TRUE(page) << page.error().message;
  nlohmann::ordered_json payload;
  payload["zeta"] = 1;
  payload["alpha"] = 2;
  bridge.broadcast("ordered", payload);
  auto ev = rt.block_on([&]() -> Task<net::NetResult<net::WsEvent>> { co_return co_await page->receive(); }, 10s);
  ASSERT_TRUE(ev && std::holds_alternative<net::WsMessage>(*ev));
  EXPECT_EQ(std::get<net::WsMessage>(*ev).data, R"({"event":"ordered","payload":{"zeta":1,"alpha":2}})");
  // A page's own event keeps the page's order on its way to the others.
  rt.block_on([&]() -> Task<void> {
    co_await page->send(net::WsMessage::text(R"({"emit":"mine","payload":{"zeta":1,"alpha":2}})"));
  });
  ev = rt.block_on([&]() -> Task<net::NetResult<net::WsEvent>> { co_return co_await page->receive(); }, 10s);
  ASSERT_TRUE(ev && std::holds_alternative<net::WsMessage>(*ev));
  EXPECT_EQ(std::get<net::WsMessage>(*ev).data, R"({"event":"mine","payload":{"zeta":1,"alpha":2}})");
}

// A control message whose "action" is not a string is the harness's
// mistake: it gets {ok:false} with a text, not a 500.
TEST_F(LoopbackBridgeTest, AControlMessageOfTheWrongShapeIsAnError) {
  bridge.set_control_handler([](const nlohmann::json& m) -> Result<nlohmann::json> {
    return nlohmann::json(m.value("action", ""));  // throws for a number
  });
  auto h = with_token();
  auto answer = send("POST", "/control", h, R"({"action":5})");
  EXPECT_EQ(answer.status, 200);
  auto body = nlohmann::json::parse(answer.body, nullptr, false);
  EXPECT_EQ(body.value("ok", true), false) << answer.body;
  EXPECT_TRUE(body.contains("error") && body["error"].is_string()) << answer.body;
  answer = send("POST", "/control", h, R"({"action":"ping"})");
  EXPECT_EQ(answer.body, R"({"ok":true,"value":"ping"})");
}

// A FIFO with a media name in the recordings: eight requests for it answer
// 404 at once, and the bridge answers everything else meanwhile.
TEST_F(LoopbackBridgeTest, AFifoInTheRecordingsIsNotServed) {
  const fs::path fifo = media.path() / "stuck.m4a";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::unique_ptr<test::RawConnection>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<test::RawConnection>(bridge.port()));
    ASSERT_TRUE(clients.back()->send(fmt::format("GET /asset{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nx-ql-token: {}\r\n\r\n",
                                                 fifo.string(), bridge.port(), bridge.token())));
  }
  for (auto& c : clients) {
    auto a = c->read_answer(10s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 404);
  }
  EXPECT_EQ(invoke({{"cmd", "echo"}}).status, 200);
}

TEST_F(LoopbackBridgeTest, CommandRepliesReachThePageInItsWireFormat) {
  struct Case {
    nlohmann::json body;
    int status;
    nlohmann::json answer;
  } cases[] = {
      {{{"cmd", "echo"}, {"args", {{"n", 1}}}, {"label", "dashboard"}},
       200,
       {{"ok", true}, {"value", {{"args", {{"n", 1}}}, {"label", "dashboard"}}}}},
      {{{"cmd", "echo"}}, 200, {{"ok", true}, {"value", {{"args", nlohmann::json::object()}, {"label", ""}}}}},
      {{{"cmd", "fails"}, {"args", {}}}, 200, {{"ok", false}, {"error", "the disk is full"}}},
      {{{"cmd", "fails_with_object"}}, 200, {{"ok", false}, {"error", R"({"code":7})"}}},
      {{{"cmd", "silent"}}, 200, {{"ok", false}, {"error", "silent: the command ended without an answer"}}},
      {{{"args", {}}}, 400, {{"ok", false}, {"error", "the body must be {cmd, args, label}"}}},
  };
  for (const auto& c : cases) {
    auto answer = invoke(c.body);
    EXPECT_EQ(answer.status, c.status) << c.body.dump();
    EXPECT_EQ(nlohmann::json::parse(answer.body, nullptr, false), c.answer) << c.body.dump();
  }
}

TEST_F(LoopbackBridgeTest, EventsFromAPageAndFromTheCoreReachEveryPage) {
  auto refused = page_socket("wrong");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 401);
  auto foreign = page_socket(bridge.token(), {{"Origin", "http://evil.test"}});
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().status, 403);

  auto a = page_socket(bridge.token());
  auto b = page_socket(bridge.token(), {{"Origin", bridge.origin()}});
  ASSERT_TRUE(a && b);
  // No wait for the bridge to list the pages: a page that has seen its
  // socket open receives every event from then on.
  rt.block_on([&]() -> Task<void> {
    co_await a->send(net::WsMessage::text(R"({"emit":"page-ping","payload":{"from":"a"}})"));
  });
  const nlohmann::json ping = {{"event", "page-ping"}, {"payload", {{"from", "a"}}}};
  EXPECT_EQ(next_event(*a), ping);
  EXPECT_EQ(next_event(*b), ping);
  bridge.broadcast("theme-changed", {{"theme", "light"}});
  const nlohmann::json theme = {{"event", "theme-changed"}, {"payload", {{"theme", "light"}}}};
  EXPECT_EQ(next_event(*a), theme);
  EXPECT_EQ(next_event(*b), theme);
  EXPECT_EQ(bridge.connected_pages(), 2u);
}

TEST_F(LoopbackBridgeTest, MediaInsideTheScopeIsServedWithRangeAndNothingElse) {
  const fs::path audio = media.path() / "r1" / "mixed_audio.m4a";
  fs::create_directories(audio.parent_path());
  std::ofstream(audio, std::ios::binary) << std::string(1000, 'a') + std::string(1000, 'b');
  std::ofstream(media.path() / "r1" / "library.db") << "rows";
  test::TempDir outside;
  std::ofstream(outside.path() / "other.m4a") << "elsewhere";
  fs::create_symlink(outside.path() / "other.m4a", media.path() / "r1" / "link.m4a");

  auto headers = with_token();
  headers.add("Range", "bytes=995-1004");
  auto ranged = send("GET", "/asset" + audio.string(), headers);
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.body, "aaaaabbbbb");
  EXPECT_EQ(ranged.headers.get("Content-Range"), "bytes 995-1004/2000");
  EXPECT_EQ(ranged.headers.get("Content-Type"), "audio/mp4");

  for (const fs::path& refused : {media.path() / "r1" / "library.db", outside.path() / "other.m4a",
                                  media.path() / "r1" / "link.m4a", fs::path("/etc/passwd")}) {
    EXPECT_EQ(send("GET", "/asset" + refused.string(), with_token()).status, 403) << refused;
  }
  EXPECT_EQ(send("GET", "/asset" + media.path().string() + "/r1/../../" + outside.path().filename().string() +
                            "/other.m4a", with_token()).status, 403);
}

}  // namespace
}  // namespace ql::app
