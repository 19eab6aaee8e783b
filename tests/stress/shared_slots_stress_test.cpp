// The process-wide values that commands write on the delivering thread and
// other threads read: each pending settings target is taken exactly once,
// and a bar's painted area is never read half written.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "window/bar_slots.hpp"
#include "window/settings_navigation.hpp"

namespace ql::window {
namespace {

TEST(SharedSlotsStressTest, APendingSettingsTargetIsTakenAtMostOnce) {
  SettingsNavigationSlot slot;
  constexpr int kPuts = 2000;
  std::atomic<bool> done{false};
  std::mutex taken_mutex;
  std::multiset<std::string> taken;
  std::vector<std::thread> takers;
  for (int t = 0; t < 3; ++t)
    takers.emplace_back([&] {
      while (true) {
        const bool finished = done.load();
        if (auto target = slot.take()) {
          std::lock_guard lock(taken_mutex);
          taken.insert(*target->tab);
        } else if (finished) {
          return;
        }
      }
    });
  for (int i = 0; i < kPuts; ++i) slot.put({std::to_string(i), std::nullopt});
  done = true;
  for (auto& t : takers) t.join();
  for (const auto& tab : taken) EXPECT_EQ(taken.count(tab), 1u) << tab;
  EXPECT_FALSE(slot.take());
}

TEST(SharedSlotsStressTest, ThePaintedAreaIsReadWhole) {
  GuardedBarValue<DictationPaint> paint;
  std::atomic<bool> done{false};
  std::thread painter([&] {
    for (int i = 0; i < 20000; ++i) {
      const double v = i;
      paint.set({v, v, v + 1, v + 1, true});
    }
    done = true;
  });
  int torn = 0;
  while (!done.load()) {
    const auto p = paint.get();
    if (p.right != p.left + (p.present ? 1 : 0) || p.top != p.left) ++torn;
  }
  painter.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace ql::window
