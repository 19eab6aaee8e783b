/*
 * Checks the bounded waits used when a recording session ends: joining a coroutine task, joining
 * the capture thread, and the sequence that does both for one RecordingContext. The tests step the
 * runtime's clock with rt->advance, so a join that has to reach its limit is spawned detached and
 * flags set by its coroutine show when it came back. Joins that finish without a clock step run
 * through rt->block_on instead. Captured log lines are checked along with return values, because a
 * failed task and a timed-out one both return false.
 */
#include "recording_core/recording_joins.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <future>
#include <stdexcept>

#include "recording_test_support.hpp"

namespace ql::recording_core {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

class RecordingJoinsTest : public test::RecorderTest {};

// ---- session tasks ----

TEST_F(RecordingJoinsTest, TaskThatFinishesInTimeJoinsAndReportsItsDuration) {
  auto task = spawn(rt->executor(), [this]() -> Task<void> { co_await sleep_for(clock, 1200ms); });
  std::optional<bool> joined;
  // The join is detached because the test body itself must advance the clock. The coroutine
  // captures its own copy of the task handle and reports through the optional, which stays empty
  // while the join is pending.
  spawn_detached(
      rt->executor(),
      [&, task]() -> Task<void> { joined = co_await join_task_with_timeout(clock, "Mixer task", task, 5s); }, "join");
  LogCapture log;
  rt->advance(1200ms);
  EXPECT_EQ(joined, true);
  EXPECT_EQ(log.level_of("[FSM] Mixer task completed in 1200ms"), "INFO");
}

TEST_F(RecordingJoinsTest, TaskThatFailsIsReportedAsAJoinError) {
  auto task = spawn(rt->executor(), []() -> Task<void> {
    throw std::runtime_error("mixer broke");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // plain call to the lambda instead of ending the task.
    co_return;
  });
  LogCapture log;
  EXPECT_FALSE(rt->block_on(join_task_with_timeout(clock, "Save task", task, 5s)));
  EXPECT_EQ(log.level_of("[FSM] Save task failed to join: mixer broke"), "ERROR");
}

TEST_F(RecordingJoinsTest, HungTaskIsCancelledAtItsDeadline) {
  bool cancelled = false;
  auto task = spawn(rt->executor(), [this, &cancelled]() -> Task<void> {
    try {
      co_await sleep_for(clock, 24h);
    } catch (const boost::system::system_error& e) {
      // Cancellation shows up as operation_aborted thrown from the pending sleep. Rethrowing ends
      // the task with that error, so the join need not use up the grace period.
      cancelled = e.code() == boost::asio::error::operation_aborted;
      throw;
    }
  });
  std::optional<bool> joined;
  spawn_detached(
      rt->executor(),
      [&, task]() -> Task<void> { joined = co_await join_task_with_timeout(clock, "Mixer task", task, 5s); }, "join");
  LogCapture log;
  rt->advance(4999ms);
  // Tests that the optional is empty, meaning the join is still waiting at 4999 ms. The comparison
  // with false further down tests the stored result, after one more millisecond reaches the 5 s
  // limit.
  EXPECT_FALSE(joined);
  EXPECT_FALSE(cancelled);
  rt->advance(1ms);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(joined, false);
  EXPECT_TRUE(task.is_finished());
  EXPECT_EQ(log.level_of("[FSM] Mixer task timed out after 5s; aborting"), "WARN");
}

TEST_F(RecordingJoinsTest, TaskThatIgnoresCancellationIsGivenUpAfterTheGrace) {
  // Swallows every cancellation and keeps waiting, until the test ends.
  auto stop = std::make_shared<bool>(false);
  auto task = spawn(rt->executor(), [this, stop]() -> Task<void> {
    // Stops Asio from throwing at the next co_await after a cancellation, so the loop can go back
    // to sleep after it has caught one.
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    while (!*stop) {
      try {
        co_await sleep_for(clock, 24h);
      } catch (const boost::system::system_error&) {
      }
    }
  });
  std::optional<bool> joined;
  spawn_detached(
      rt->executor(),
      [&, task]() -> Task<void> { joined = co_await join_task_with_timeout(clock, "Save task", task, 5s); }, "join");
  // Reaches the limit, where cancellation is requested. The join must still be pending here,
  // because it gives the task kTaskAbortGrace to end.
  rt->advance(5s);
  EXPECT_FALSE(joined);
  rt->advance(kTaskAbortGrace);
  EXPECT_EQ(joined, false);
  // A false result does not prove that the task has ended: here the join has returned while the
  // coroutine is still alive.
  EXPECT_FALSE(task.is_finished());
  *stop = true;
}

// ---- the capture thread ----

TEST_F(RecordingJoinsTest, EveryKindOfSessionHasABoundedCaptureThreadJoin) {
  EXPECT_EQ(audio_thread_join_timeout("snippet_abc"), 2500ms);
  EXPECT_EQ(audio_thread_join_timeout("42"), kRecordingAudioThreadJoinTimeout);
  EXPECT_GT(kRecordingAudioThreadJoinTimeout, 0s);
  EXPECT_TRUE(is_snippet_session("snippet_1"));
  // The prefix must match exactly, underscore and lower case included. An id that misses it gets
  // the ordinary recording limit, as "42" does.
  EXPECT_FALSE(is_snippet_session("snippet"));
  EXPECT_FALSE(is_snippet_session("Snippet_1"));
}

TEST_F(RecordingJoinsTest, MissingThreadIsOnlyAWarning) {
  LogCapture log;
  rt->block_on(join_audio_thread_with_timeout(*rt, std::nullopt, 2500ms));
  // Comparing the whole list also shows that the "Joining audio thread..." line is not written
  // when there is no handle.
  EXPECT_EQ(log.recording_lines(), std::vector<std::string>{"[FSM] No audio thread found!"});
}

TEST_F(RecordingJoinsTest, ThreadThatEndsIsJoined) {
  // Atomic because the capture thread writes it and the test thread reads it.
  std::atomic<bool> ran{false};
  auto thread = audio::CaptureThreadHandle::start([&] { ran = true; });
  LogCapture log;
  rt->block_on(join_audio_thread_with_timeout(*rt, std::move(thread), 2500ms));
  EXPECT_TRUE(ran);
  EXPECT_EQ(log.recording_lines(),
            (std::vector<std::string>{"[FSM] Joining audio thread...", "[FSM] Audio thread joined"}));
}

TEST_F(RecordingJoinsTest, ThreadThatThrowsIsReportedAsPanicked) {
  auto thread = audio::CaptureThreadHandle::start([] { throw std::runtime_error("device lost"); });
  LogCapture log;
  rt->block_on(join_audio_thread_with_timeout(*rt, std::move(thread), 2500ms));
  EXPECT_EQ(log.level_of("[FSM] Audio thread panicked while joining"), "ERROR");
}

TEST_F(RecordingJoinsTest, HungThreadIsDetachedAtItsDeadlineAndTearDownGoesOn) {
  // The thread blocks on a real future, which advancing the test clock cannot release. It owns a
  // copy of the shared future, so it can outlive the join that gives up on it.
  auto gate = std::make_shared<std::promise<void>>();
  auto released = gate->get_future().share();
  auto thread = audio::CaptureThreadHandle::start([released] { released.wait(); });
  bool returned = false;
  // The shared_ptr keeps the lambda copyable and lets its body move the handle out, which a
  // by-value capture in a non-mutable lambda would not allow.
  spawn_detached(
      rt->executor(),
      [&, t = std::make_shared<audio::CaptureThreadHandle>(std::move(thread))]() -> Task<void> {
        co_await join_audio_thread_with_timeout(*rt, std::move(*t), audio_thread_join_timeout("snippet_1"));
        returned = true;
      },
      "join audio thread");
  LogCapture log;
  rt->advance(2499ms);
  EXPECT_FALSE(returned);
  rt->advance(1ms);
  EXPECT_TRUE(returned);
  EXPECT_EQ(log.level_of("[FSM] Audio thread join timed out after 2500ms; proceeding with teardown (thread "
                         "detached)"),
            "WARN");
  gate->set_value();  // the detached thread ends on its own
}

TEST_F(RecordingJoinsTest, OrdinaryRecordingThreadJoinIsBoundedToo) {
  auto gate = std::make_shared<std::promise<void>>();
  auto released = gate->get_future().share();
  auto handle = std::make_shared<audio::CaptureThreadHandle>(audio::CaptureThreadHandle::start([released] { released.wait(); }));
  bool returned = false;
  spawn_detached(
      rt->executor(),
      [&, handle]() -> Task<void> {
        co_await join_audio_thread_with_timeout(*rt, std::move(*handle), audio_thread_join_timeout("42"));
        returned = true;
      },
      "join audio thread");
  // The gate is still closed at this point, so the join can only have returned through its time
  // limit.
  rt->advance(kRecordingAudioThreadJoinTimeout);
  EXPECT_TRUE(returned);
  gate->set_value();
}

TEST(RecordingJoinsFormatTest, DurationsAreWrittenAsTheLogsShowThem) {
  // The unit is the largest one that gives at least one whole: 500 ms stays in milliseconds, while
  // 1800 ms becomes 1.8s.
  const std::vector<std::pair<Duration, std::string>> cases{
      {5s, "5s"},
      {2500ms, "2.5s"},
      {500ms, "500ms"},
      {1800ms, "1.8s"},
      {std::chrono::microseconds(750), "750us"},
      {std::chrono::nanoseconds(12), "12ns"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(format_log_duration(d), text);
}

}  // namespace
}  // namespace ql::recording_core

namespace ql::recording_core {
namespace {

using namespace std::chrono_literals;

class SessionCaptureJoinTest : public test::RecorderTest {};

TEST_F(SessionCaptureJoinTest, TearDownJoinsThreadThenMixerThenSaveAndNeverWaitsWithoutABound) {
  auto gate = std::make_shared<std::promise<void>>();
  auto released = gate->get_future().share();
  RecordingContext ctx = new_recording_fsm(app);
  ctx.audio_thread.emplace(audio::CaptureThreadHandle::start([released] { released.wait(); }));
  // Finishes at 1 s, while the thread join is still waiting. Its own join starts at 2.5 s and logs
  // 0ms, so the logged duration counts from the start of the join and not from the start of the
  // task.
  ctx.mixer_task = spawn(rt->executor(), [this]() -> Task<void> { co_await sleep_for(clock, 1s); });
  // The 5 s limit for this task starts when its join does, at 2.5 s, which puts the end at 7.5 s.
  // Joins run side by side would have ended at 5 s.
  ctx.save_task = spawn(rt->executor(), [this]() -> Task<void> { co_await sleep_for(clock, 24h); });
  bool done = false;
  spawn_detached(
      rt->executor(),
      [&]() -> Task<void> {
        co_await join_session_capture(ctx, "snippet_5");
        done = true;
      },
      "teardown joins");
  test::LogCapture log;
  const Instant start = clock.now();
  // Thread: 2.5 s; mixer already finished; save: 5 s, then cancelled (it
  // ends at once, so no grace is spent).
  rt->advance(2500ms + 5s - 1ms);
  EXPECT_FALSE(done);
  rt->advance(1ms);
  EXPECT_TRUE(done);
  EXPECT_EQ(clock.now() - start, 7500ms);
  // The context gives up its handles even for the thread and the task that timed out, so a later
  // teardown finds nothing left to join.
  EXPECT_FALSE(ctx.audio_thread);
  EXPECT_FALSE(ctx.mixer_task);
  EXPECT_FALSE(ctx.save_task);
  EXPECT_EQ(log.recording_lines(),
            (std::vector<std::string>{
                "[FSM] Joining audio thread...",
                "[FSM] Audio thread join timed out after 2500ms; proceeding with teardown (thread detached)",
                "[FSM] Mixer task completed in 0ms",
                "[FSM] Save task timed out after 5s; aborting",
            }));
  gate->set_value();
}

}  // namespace
}  // namespace ql::recording_core
