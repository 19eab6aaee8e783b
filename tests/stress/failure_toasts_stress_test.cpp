// The kept failure toasts pushed from several threads while the front end
// lists and acknowledges them.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "recording_core/failure_toasts.hpp"
#include "core/event_bus.hpp"

namespace ql::recording_core {
namespace {

TEST(FailureToastsStressTest, EveryPushIsEmittedAndKeptUntilAcknowledged) {
  PendingFailureToasts toasts;
  EventBus events;
  std::atomic<int> emitted{0};
  events.listen("recorder-toast", [&](const std::string&, const EventBus::Payload& p) {
    if (p.contains("id")) emitted.fetch_add(1);
  });
  constexpr int kPushers = 4;
  constexpr int kPerPusher = 300;
  std::atomic<bool> done{false};
  std::set<std::string> acknowledged;
  // The front end: lists, and acknowledges the even-numbered toasts it sees.
  std::thread front_end([&] {
    while (!done.load()) {
      for (const auto& toast : toasts.list()) {
        const std::string id = toast["id"].get<std::string>();
        if (toast["n"].get<int>() % 2 == 0) {
          toasts.acknowledge(id);
          acknowledged.insert(id);
        }
      }
    }
  });
  std::vector<std::thread> pushers;
  for (int p = 0; p < kPushers; ++p)
    pushers.emplace_back([&, p] {
      for (int i = 0; i < kPerPusher; ++i)
        toasts.push(events, std::to_string(p) + ":" + std::to_string(i), {{"n", i}, {"title", "failed"}});
    });
  for (auto& t : pushers) t.join();
  done = true;
  front_end.join();

  EXPECT_EQ(emitted.load(), kPushers * kPerPusher);
  std::set<std::string> kept;
  for (const auto& toast : toasts.list()) kept.insert(toast["id"].get<std::string>());
  for (int p = 0; p < kPushers; ++p)
    for (int i = 1; i < kPerPusher; i += 2) EXPECT_TRUE(kept.contains(std::to_string(p) + ":" + std::to_string(i)));
  for (const auto& id : acknowledged) EXPECT_FALSE(kept.contains(id)) << id;
}

}  // namespace
}  // namespace ql::recording_core
