/*
 * Drives AsyncRwLock and the AppState record on clocks that the tests move by hand. Spawned
 * coroutines make progress inside run_until_idle or advance, so the checks between those calls see
 * a settled state without real waiting. The lock tests cover who may enter, who is held back, and
 * what a writer that times out or is cancelled leaves behind. The AppState tests check the
 * starting cells, then show that a task with copies of the cells does not need the record's mutex,
 * and that the start lock holds handlers back.
 */
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/async_rw_lock.hpp"
#include "app/settings_loader.hpp"
#include "app_test_support.hpp"

namespace ql::app {
namespace {

using namespace std::chrono_literals;

TEST(AsyncRwLock, ReadersShareAndAWriterWaitsForThemAll) {
  auto rt = Runtime::manual();
  AsyncRwLock lock;
  auto r1 = lock.try_read();
  auto r2 = lock.try_read();
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(lock.readers(), 2u);

  bool wrote = false;
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    auto w = co_await lock.write();
    wrote = true;
  }, "writer");
  rt->run_until_idle();
  EXPECT_FALSE(wrote);
  // A waiting writer keeps new readers out.
  EXPECT_FALSE(lock.try_read());
  // One reader of two leaves. The writer must go on waiting, since it needs the count at zero and
  // not merely lower.
  r1->unlock();
  rt->run_until_idle();
  EXPECT_FALSE(wrote);
  r2->unlock();
  rt->run_until_idle();
  EXPECT_TRUE(wrote);
  // The guard was a local of the writer coroutine, so its end gave the lock back with no unlock
  // call.
  EXPECT_FALSE(lock.is_write_locked());
  EXPECT_TRUE(lock.try_read());
}

TEST(AsyncRwLock, AWriterExcludesEveryone) {
  auto rt = Runtime::manual();
  AsyncRwLock lock;
  auto w = lock.try_write();
  ASSERT_TRUE(w);
  EXPECT_FALSE(lock.try_read());
  EXPECT_FALSE(lock.try_write());
  int readers_in = 0;
  for (int i = 0; i < 3; ++i) {
    spawn_detached(rt->executor(), [&]() -> Task<void> {
      auto r = co_await lock.read();
      ++readers_in;
      // Keeps the read guard for one second of the manual clock, so all three readers are inside
      // together and the count of 3 can be seen before advance(1s) ends them.
      co_await sleep_for(rt->clock(), 1s);
    }, "reader");
  }
  rt->run_until_idle();
  EXPECT_EQ(readers_in, 0);
  w->unlock();
  rt->run_until_idle();
  EXPECT_EQ(readers_in, 3);
  EXPECT_EQ(lock.readers(), 3u);
  rt->advance(1s);
  EXPECT_EQ(lock.readers(), 0u);
}

TEST(AsyncRwLock, TimedWriterGivesUpAndLetsHeldBackReadersIn) {
  auto rt = Runtime::manual();
  AsyncRwLock lock;
  auto r = lock.try_read();
  // Empty means the writer has not returned yet; false means it returned without the lock.
  std::optional<bool> writer_got;
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    auto w = co_await lock.try_write_until(rt->clock(), rt->clock().now() + 5s);
    writer_got = w.has_value();
  }, "timed writer");
  bool reader_in = false;
  // Runs the writer up to its wait first, which fixes its deadline at now + 5s and puts it ahead
  // of the reader spawned next.
  rt->run_until_idle();
  spawn_detached(rt->executor(), [&]() -> Task<void> {
    auto second = co_await lock.read();
    reader_in = true;
  }, "reader");
  rt->run_until_idle();
  EXPECT_FALSE(reader_in);
  rt->advance(5s);
  EXPECT_EQ(writer_got, false);
  // The first read guard is still held, so this reader got in because the writer's claim lapsed,
  // not because the lock came free.
  EXPECT_TRUE(reader_in);
}

TEST(AsyncRwLock, CancelledWriterLeavesNoTrace) {
  auto rt = Runtime::manual();
  AsyncRwLock lock;
  auto r = lock.try_read();
  auto writer = spawn(rt->executor(), [&]() -> Task<void> { auto w = co_await lock.write(); });
  rt->run_until_idle();
  // The refusal shows that the writer is already waiting, so the cancel below hits a queued writer
  // and not one yet to start.
  EXPECT_FALSE(lock.try_read());
  writer.cancel();
  rt->run_until_idle();
  EXPECT_TRUE(writer.is_finished());
  EXPECT_TRUE(lock.try_read());
  r->unlock();
  EXPECT_TRUE(lock.try_write());
}

TEST(AppState, CellsStartAtTheirInitialValues) {
  test::AppFixture app;
  AppSettings settings;
  settings.auto_delete_days = 9;
  AppState state(app.handle(), nullptr, settings);
  EXPECT_FALSE(state.mic_muted->get_blocking());
  EXPECT_FALSE(state.speaker_muted->get_blocking());
  EXPECT_FALSE(state.is_paused->get_blocking());
  EXPECT_EQ(state.current_recording_id->get_blocking(), std::nullopt);
  EXPECT_EQ(state.starting_recording_id->get_blocking(), std::nullopt);
  EXPECT_FALSE(state.meeting_detection_task.has_value());
  EXPECT_EQ(state.meeting_detection_run_flag, nullptr);
  EXPECT_FALSE(state.meeting_active->get_blocking());
  EXPECT_TRUE(state.meeting_debug_events->get_blocking().empty());
  EXPECT_EQ(state.active_meeting_note_prompt->get_blocking(), nullptr);
  EXPECT_FALSE(state.window_manually_shown->get_blocking());
  EXPECT_EQ(state.local_transcription_server, nullptr);
  EXPECT_EQ(state.settings_blocking(), settings);
}

// A long-running task keeps shared handles of cells and reaches them while
// a command holds the record's mutex; a change through the record reaches
// the task at its next read.
TEST(AppState, SharedCellsWorkWithoutTheOuterMutex) {
  test::AppFixture app;
  ASSERT_TRUE(manage_app_state(*app.state, load_app_state(app.handle())));
  auto shared = app.state->get<SharedAppState>("state", "start_meeting_detection").value();

  SharedCell<bool> meeting_active;
  SharedCell<DetectionLevel> sensitivity;
  // Copies the handles, not the values. The guard goes when this short coroutine ends, which lets
  // the try_lock below succeed.
  app.runtime->block_on([&]() -> Task<void> {
    auto locked = co_await shared->lock();
    meeting_active = locked->meeting_active;
    sensitivity = locked->detection_sensitivity;
  });

  std::vector<DetectionLevel> seen;
  spawn_detached(app.runtime->executor(), [&]() -> Task<void> {
    // The first pass reads Medium at time zero; the sleep leaves room for the change to Low, which
    // the second pass reads after advance(1s).
    for (int i = 0; i < 2; ++i) {
      co_await meeting_active->set(true);
      seen.push_back(co_await sensitivity->get());
      co_await sleep_for(app.runtime->clock(), 1s);
    }
  }, "detection loop");

  auto held = shared->try_lock();  // a command holds the outer mutex
  ASSERT_TRUE(held);
  app.runtime->run_until_idle();
  EXPECT_TRUE(meeting_active->get_blocking());
  (*held)->detection_sensitivity->set_blocking(DetectionLevel::Low);
  held.reset();
  app.runtime->advance(1s);
  EXPECT_EQ(seen, (std::vector<DetectionLevel>{DetectionLevel::Medium, DetectionLevel::Low}));
  // The first call filled the slot, so a second record is refused.
  EXPECT_FALSE(manage_app_state(*app.state, load_app_state(app.handle())));
}

TEST(AppState, RecordingStartLockSeparatesStartFromTranscriptHandlers) {
  test::AppFixture app;
  AppState state(app.handle(), nullptr, AppSettings{});
  auto lock = state.recording_start_lock;
  auto start = lock->try_write();
  ASSERT_TRUE(start);
  bool handled = false;
  spawn_detached(app.runtime->executor(), [&]() -> Task<void> {
    auto r = co_await lock->read();
    handled = true;
  }, "transcript handler");
  app.runtime->run_until_idle();
  EXPECT_FALSE(handled);
  start->unlock();
  app.runtime->run_until_idle();
  EXPECT_TRUE(handled);
}

}  // namespace
}  // namespace ql::app
