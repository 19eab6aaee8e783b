// The loopback test bridge over real HTTP and WebSocket on 127.0.0.1: who
// it lets in, how command replies reach the page, how events fan out, and
// which media files it serves.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/loopback_bridge.hpp"
#include "net/http_client.hpp"
#include "net/websocket.hpp"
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

TEST_F(LoopbackBridgeTest, EveryRequestNeedsTheTokenAndItsOwnOrigin) {
  const std::string page = "/index.html?label=dashboard&token=" + bridge.token();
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
      {"cookie of the first load", "GET", "/index.html",
       {{"Cookie", fmt::format("a=b; ql-token-{}={}", bridge.port(), bridge.token())}}, 200},
      {"cookie of another run", "GET", "/index.html", {{"Cookie", fmt::format("ql-token-{}=x", bridge.port())}}, 401},
      {"invoke without token", "POST", "/invoke", {}, 401},
      {"control without token", "POST", "/control", {}, 401},
      {"media without token", "GET", "/asset" + (media.path() / "a.m4a").string(), {}, 401},
  };
  for (const auto& c : cases) {
    auto answer = send(c.method, c.target, c.headers, "{}");
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
  }
  auto first = send("GET", page);
  EXPECT_EQ(first.headers.get("Set-Cookie"),
            fmt::format("ql-token-{}={}; Path=/; HttpOnly; SameSite=Strict", bridge.port(), bridge.token()));
  // The same policy the app scheme serves the page with.
  EXPECT_EQ(first.headers.get("Content-Security-Policy"),
            config::content_security_policy(config::embedded_assets()));
  EXPECT_TRUE(calls.empty());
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
