// The program's long-running tasks and threads at shut-down: every task
// cancelled and joined before the threads are stopped, a task that will not
// end counted and left at the limit, and the smoke check's own thread
// joined with its pending sleep freed.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "app/background_tasks.hpp"
#include "app/smoke_check.hpp"
#include "app/startup_health.hpp"
#include "support/app_services.hpp"
#include "support/real_app.hpp"

namespace ql::app {
namespace {

using namespace std::chrono_literals;

// What ended, in order.
struct EndOrder {
  std::mutex mutex;
  std::vector<std::string> names;
  void add(std::string name) {
    std::lock_guard lock(mutex);
    names.push_back(std::move(name));
  }
};

TEST(BackgroundTasksTest, StopAllEndsEveryTaskBeforeStoppingTheThreads) {
  test::RealApp real;
  BackgroundTasks tasks;
  auto order = std::make_shared<EndOrder>();
  for (int i = 0; i < 3; ++i) {
    auto sleeper = [order, &clock = real.runtime->clock()]() -> Task<void> {
      struct Ended {
        std::shared_ptr<EndOrder> order;
        ~Ended() { order->add("task"); }
      } ended{order};
      co_await sleep_for(clock, std::chrono::hours(1));
    };
    tasks.add(spawn(real.runtime->executor(), std::move(sleeper)));
  }
  real.runtime->run_until_idle();
  std::atomic<bool> stop_thread{false};
  auto worker = std::make_shared<std::thread>([&stop_thread] {
    while (!stop_thread) std::this_thread::sleep_for(1ms);
  });
  int stops = 0;
  tasks.add_thread([&, worker] {
    ++stops;
    stop_thread = true;
    worker->join();
    order->add("thread");
  });

  EXPECT_EQ(tasks.stop_all(*real.runtime, 5s), 0u);
  EXPECT_EQ(order->names, (std::vector<std::string>{"task", "task", "task", "thread"}));
  // Once only: a second shut-down finds nothing left.
  EXPECT_EQ(tasks.stop_all(*real.runtime, 5s), 0u);
  EXPECT_EQ(stops, 1);
}

TEST(BackgroundTasksTest, ATaskThatWillNotEndIsCountedAtTheLimitAndLeftRunning) {
  test::RealApp real;
  BackgroundTasks tasks;
  auto [release, released] = make_oneshot<int>();
  auto stubborn = [rx = std::move(released)]() mutable -> Task<void> {
    for (;;) {
      try {
        co_await rx.recv();
        co_return;
      } catch (const boost::system::system_error&) {
        // Cancelled: ignored, so the wait starts again.
      }
      co_await boost::asio::this_coro::reset_cancellation_state();
    }
  };
  auto handle = spawn(real.runtime->executor(), std::move(stubborn));
  tasks.add(handle);
  tasks.add(spawn(real.runtime->executor(), sleep_for(real.runtime->clock(), std::chrono::hours(1))));
  real.runtime->run_until_idle();

  // Long enough for the cancelled sleep to end on a busy machine.
  EXPECT_EQ(tasks.stop_all(*real.runtime, 1s), 1u);
  EXPECT_FALSE(handle.is_finished());
  release.send(1);
  real.runtime->run_until_idle();
  EXPECT_TRUE(handle.is_finished());
}

// The check runs on a thread of its own with its own event loop, on the
// runtime's real clock. At shut-down the thread is joined and its loop
// freed, pending sleep and all: nothing of it is left to reach the health
// record or the shell.
TEST(BackgroundTasksTest, TheSmokeCheckThreadIsJoinedAtShutDown) {
  test::RealApp real{RuntimeOptions{2, 1, nullptr}};
  real.state.manage(std::make_shared<BackgroundTasks>());
  auto health = std::make_shared<StartupHealth>(StartupHealthOptions{"1.0.0", {}});
  health->begin_startup_tracking(real.settings, real.runtime->clock());
  std::atomic<int> exits{0};
  SmokeCheckExits counted{[&exits](int) { exits.fetch_add(1); }, [&exits](int) { exits.fetch_add(1); }};
  ASSERT_TRUE(start_smoke_check_thread(test::app_services(real.app), health, counted));
  // The thread holds the record while its check runs.
  for (int i = 0; i < 2000 && health.use_count() == 1; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_GT(health.use_count(), 1);

  EXPECT_EQ(real.state.try_get<BackgroundTasks>()->stop_all(*real.runtime, 5s), 0u);
  EXPECT_EQ(health.use_count(), 1) << "the check's thread or its frame outlived the shut-down";
  EXPECT_EQ(exits.load(), 0);
}

}  // namespace
}  // namespace ql::app
