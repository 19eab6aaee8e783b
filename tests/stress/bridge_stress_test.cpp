// The loopback test bridge raced on the multi-threaded runtime: pages
// connect and leave while several threads broadcast and invoke, then the
// bridge stops under load. Every call ends, no event reaches a page twice,
// and nothing waits forever.

#include <atomic>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "app/loopback_bridge.hpp"
#include "net/http_client.hpp"
#include "net/websocket.hpp"
#include "stress_support.hpp"

namespace ql::stress {
namespace {

class BridgeStress : public StressTest {};

TEST_F(BridgeStress, PagesComeAndGoWhileEventsAndCommandsFlow) {
  app::LoopbackBridge bridge(rt, {.assets = &config::embedded_assets()});
  std::atomic<int> invoked{0};
  bridge.set_invoker([&](std::string, nlohmann::json args, std::string) {
    auto [tx, rx] = make_oneshot<platform::Reply>();
    ++invoked;
    tx.send({true, args.dump()});
    return std::move(rx);
  });
  ASSERT_TRUE(bridge.start());
  net::HttpClient client;
  std::atomic<int> answered{0}, wrong{0}, duplicates{0};

  std::vector<JoinHandle<void>> pages;
  for (int p = 0; p < 6; ++p)
    pages.push_back(spawn(rt.executor(), [&]() -> Task<void> {
      for (int visit = 0; visit < 5; ++visit) {
        net::WsConnectOptions o{.url = fmt::format("ws://127.0.0.1:{}/events?token={}", bridge.port(), bridge.token())};
        auto ws = co_await net::connect_websocket(rt.executor(), std::move(o));
        if (!ws) co_return;  // the bridge stopped
        std::set<std::string> seen;
        for (int i = 0; i < 10; ++i) {
          auto ev = co_await ws->receive();
          if (!ev || !std::holds_alternative<net::WsMessage>(*ev)) break;
          if (!seen.insert(std::get<net::WsMessage>(*ev).data).second) ++duplicates;
        }
        ws->abort();
      }
    }));
  std::vector<std::thread> broadcasters;
  for (int t = 0; t < 3; ++t)
    // The random source belongs to the test thread: each broadcaster takes
    // its pause from it up front.
    broadcasters.emplace_back([&bridge, t, pause = jitter(300)] {
      for (int i = 0; i < 300; ++i) {
        bridge.broadcast("tick", {{"t", t}, {"i", i}});
        if (i % 16 == 0) pause_thread_for(pause);
      }
    });
  std::vector<JoinHandle<void>> callers;
  for (int c = 0; c < 4; ++c)
    callers.push_back(spawn(rt.executor(), [&, c]() -> Task<void> {
      for (int i = 0; i < 40; ++i) {
        nlohmann::json body = {{"cmd", "echo"}, {"args", {{"c", c}, {"i", i}}}, {"label", "main"}};
        net::HttpRequest request{.method = "POST",
                                 .url = bridge.origin() + "/invoke",
                                 .headers = {{"x-ql-token", bridge.token()}},
                                 .body = body.dump()};
        auto res = co_await client.send(std::move(request));
        if (!res) continue;
        auto text = co_await res->text();
        auto answer = nlohmann::json::parse(text ? *text : std::string(), nullptr, false);
        if (answer == nlohmann::json{{"ok", true}, {"value", {{"c", c}, {"i", i}}}}) ++answered;
        else ++wrong;
      }
    }));
  for (auto& b : broadcasters) b.join();
  for (auto& c : callers) rt.block_on(c.join(), kHangLimit);
  // Stopping drops the pages still connected; their loops end.
  bridge.stop();
  for (auto& p : pages) rt.block_on(p.join(), kHangLimit);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(duplicates.load(), 0);
  EXPECT_EQ(answered.load(), 160);
  EXPECT_EQ(invoked.load(), 160);
}

}  // namespace
}  // namespace ql::stress
