#pragma once
// The bounded joins of a session's tear-down: the session's tasks and its
// capture thread. Neither ever waits without a bound, so a stuck device or
// task cannot hold the recording state (and everything waiting on it) forever.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "audio/capture_thread_handle.hpp"
#include "recording_core/recording_context.hpp"
#include "core/runtime.hpp"

namespace ql::recording_core {

// How long a timed-out task is given to end after it was cancelled.
inline constexpr Duration kTaskAbortGrace = std::chrono::milliseconds(500);
// Time-outs of the mixer and save tasks at tear-down.
inline constexpr Duration kSessionTaskJoinTimeout = std::chrono::seconds(5);
// Capture thread join bound of a dictation snippet.
inline constexpr Duration kSnippetAudioThreadJoinTimeout = std::chrono::milliseconds(2500);
// Capture thread join bound of every other session. Generous: an ordinary
// capture run may still be flushing its device, but it is never unbounded.
inline constexpr Duration kRecordingAudioThreadJoinTimeout = std::chrono::seconds(10);

// True for a dictation snippet's session id ("snippet_" prefix).
bool is_snippet_session(std::string_view session_id);

// The capture thread join bound for `session_id`.
Duration audio_thread_join_timeout(std::string_view session_id);

// How a session task's join ended.
enum class TaskJoinEnd { Completed, Failed, TimedOut };

// Waits for `task` up to `timeout` on `clock`. Completed when it finished
// normally (logged with the milliseconds it took). Failed when it ended with
// an error or was cancelled (logged at error level). TimedOut when the
// time-out passed: then it is logged, cancelled and given up to
// kTaskAbortGrace more.
Task<TaskJoinEnd> join_session_task(Clock& clock, std::string name, JoinHandle<void> task, Duration timeout);

// join_session_task's answer as a flag: true only for Completed.
Task<bool> join_task_with_timeout(Clock& clock, std::string name, JoinHandle<void> task, Duration timeout);

// Joins the capture thread within `timeout` (on the runtime's clock). When
// the time-out passes first the thread is detached and the tear-down goes
// on; the final reaping of an ended thread runs on the blocking pool so no
// runtime worker ever blocks on a thread join. Logs every outcome; never
// throws for a join failure.
Task<void> join_audio_thread_with_timeout(Runtime& runtime, std::optional<audio::CaptureThreadHandle> thread,
                                          Duration timeout);

// The joins of a session's tear-down, in order: the capture thread within
// audio_thread_join_timeout(session_id), then "Mixer task" and "Save task"
// within kSessionTaskJoinTimeout each. Takes the handles out of the context;
// a missing task is skipped. The whole wait is bounded by the sum of the
// bounds (plus the abort grace of each task).
Task<void> join_session_capture(RecordingContext& ctx, std::string session_id);

}  // namespace ql::recording_core
