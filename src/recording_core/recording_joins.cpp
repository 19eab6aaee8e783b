// Waits, with time-outs, for a session's capture thread and then its mixer and save tasks to end
// at tear-down. The handles are moved out of the context first, so a repeated call finds nothing
// left to join. A thread that has ended is joined on the blocking pool and the result comes back
// over a oneshot channel. Past its time-out a task is cancelled and a thread is detached, and the
// tear-down moves on.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_core::fsm"
#include "recording_core/recording_joins.hpp"

#include <fmt/format.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <memory>
#include <thread>

#include "core/logger.hpp"

namespace ql::recording_core {

namespace {

// `error` must not be null, because rethrowing a null exception_ptr is undefined. system_error
// derives from std::exception, so its handler has to come first or a cancelled task would lose its
// own text.
std::string describe_exception(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    if (e.code() == boost::asio::error::operation_aborted) return "task was cancelled";
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown panic";
  }
}

// Joins an ended thread on the blocking pool; the failure text when the
// join could not run. A thread that could not be joined is detached.
Task<std::optional<std::string>> reap_thread(Runtime& runtime, std::shared_ptr<std::thread> thread) {
  auto [tx, rx] = make_oneshot<std::optional<std::string>>();
  // The job and the coroutine share the std::thread object, so it lives until both have let go of
  // it.
  boost::asio::post(runtime.blocking_pool(), [thread, tx = std::move(tx)]() mutable {
    std::optional<std::string> failure;
    try {
      if (thread->joinable()) thread->join();
    } catch (const std::exception& e) {
      // join() reports failure by throwing. Catching it here lets the send below run and wake the
      // waiting coroutine.
      failure = e.what();
    }
    tx.send(std::move(failure));
  });
  auto got = co_await rx.recv();
  // Destroying a std::thread that is still joinable terminates the program.
  if (thread->joinable()) thread->detach();
  // An empty `got` means no answer arrived; an answer holding an empty optional means the join
  // succeeded.
  if (!got) co_return std::optional<std::string>("blocking join was abandoned");
  co_return std::move(*got);
}

}  // namespace

bool is_snippet_session(std::string_view session_id) { return session_id.starts_with("snippet_"); }

Duration audio_thread_join_timeout(std::string_view session_id) {
  return is_snippet_session(session_id) ? kSnippetAudioThreadJoinTimeout : kRecordingAudioThreadJoinTimeout;
}

Task<TaskJoinEnd> join_session_task(Clock& clock, std::string name, JoinHandle<void> task, Duration timeout) {
  const Instant started = clock.now();
  auto outcome = co_await task.join_until(clock, started + timeout);
  if (outcome.status != JoinStatus::TimedOut) {
    if (!outcome.error) {
      const auto ms = millis_since(clock, started);
      QL_INFO("[FSM]", "{} completed in {}ms", name, ms);
      co_return TaskJoinEnd::Completed;
    }
    QL_ERROR("[FSM]", "{} failed to join: {}", name, describe_exception(outcome.error));
    co_return TaskJoinEnd::Failed;
  }
  QL_WARN("[FSM]", "{} timed out after {}; aborting", name, format_log_duration(timeout));
  // The grace wait's outcome is ignored: with a 5 s time-out the call may take 5.5 s and still
  // answers TimedOut, even if the task ends within the grace.
  task.cancel();
  (void)co_await task.join_until(clock, clock.now() + kTaskAbortGrace);
  co_return TaskJoinEnd::TimedOut;
}

Task<bool> join_task_with_timeout(Clock& clock, std::string name, JoinHandle<void> task, Duration timeout) {
  co_return co_await join_session_task(clock, std::move(name), std::move(task), timeout) == TaskJoinEnd::Completed;
}

Task<void> join_audio_thread_with_timeout(Runtime& runtime, std::optional<audio::CaptureThreadHandle> thread,
                                          Duration timeout) {
  if (!thread) {
    QL_WARN("[FSM]", "No audio thread found!");
    co_return;
  }
  QL_INFO("[FSM]", "Joining audio thread...");
  Clock& clock = runtime.clock();
  auto exit = co_await thread->wait_finished(clock, clock.now() + timeout);
  if (!exit) {
    QL_WARN("[FSM]", "Audio thread join timed out after {}ms; proceeding with teardown (thread detached)",
            std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
    thread->detach();
    co_return;
  }
  // The body has ended; joining now only reaps the thread.
  auto reaped = std::make_shared<std::thread>(thread->release_thread());
  const auto join_failure = co_await reap_thread(runtime, reaped);
  if (join_failure) {
    QL_ERROR("[FSM]", "Audio thread join task failed: {}", *join_failure);
  } else if (exit->panicked) {
    QL_ERROR("[FSM]", "Audio thread panicked while joining");
  } else {
    QL_INFO("[FSM]", "Audio thread joined");
  }
}

Task<void> join_session_capture(RecordingContext& ctx, std::string session_id) {
  Runtime& runtime = ctx.app.runtime;
  std::optional<audio::CaptureThreadHandle> thread = std::move(ctx.audio_thread);
  // A moved-from optional still counts as engaged, so without the reset a second call would try to
  // join an empty handle.
  ctx.audio_thread.reset();
  co_await join_audio_thread_with_timeout(runtime, std::move(thread), audio_thread_join_timeout(session_id));
  // The returned flag is ignored, so a mixer that failed does not keep the save task from being
  // joined. With the abort graces the time-outs add up to 10 + 5.5 + 5.5 = 21 s, or 13.5 s for a
  // snippet.
  if (auto mixer = std::exchange(ctx.mixer_task, std::nullopt)) {
    co_await join_task_with_timeout(runtime.clock(), "Mixer task", std::move(*mixer), kSessionTaskJoinTimeout);
  }
  if (auto save = std::exchange(ctx.save_task, std::nullopt)) {
    co_await join_task_with_timeout(runtime.clock(), "Save task", std::move(*save), kSessionTaskJoinTimeout);
  }
}

}  // namespace ql::recording_core
