#pragma once
// start_recording: refuses a duplicate start, creates the recording (id,
// folder, row), makes it current, starts the screen recorder for a screen
// recording, hands it to the session state machine, and starts the local
// transcription server for a live-transcribed recording. Every failure
// after the start guard clears the start marker; a session that cannot
// start leaves no half-started recording behind.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "recording_flows/start_request.hpp"

namespace ql::recording_flows {

struct RecordingServices;  // recording_services.hpp

inline constexpr const char* kAlreadyRecording = "Already recording";
// A start refused (and every command answered) once the program is exiting.
inline constexpr const char* kAppShuttingDown = "The app is shutting down";
inline constexpr const char* kSnippetsNoScreen = "Snippets do not support screen recording";
inline constexpr const char* kScreenSourceRequired = "A screen source must be selected before screen recording starts";
// Later seconds tried for a new recording's id when its own is taken.
inline constexpr int kRecordingIdAttempts = 60;

// "{prefix}_{%Y%m%d_%H%M%S}" of `at` in UTC; prefix "snippet" or "recording".
std::string recording_id_at(bool is_snippet, std::chrono::system_clock::time_point at);
// "%B %d, %Y at %I:%M %p" of `at` in the local time zone.
std::string recording_date_label(std::chrono::system_clock::time_point at);
// The title of a new recording (date label already formatted).
std::string recording_title(const StartRecordingRequest& request, const StartPlan& plan,
                            std::string_view date_label);

// The command body. `state` and `db` come from the state registry. Replies
// the new recording's id, or the refusal or failure text.
Task<Result<std::string>> start_recording(const RecordingServices& services, std::shared_ptr<app::SharedAppState> state,
                                          std::shared_ptr<db::Database> db, StartRecordingRequest request);

// Writes "capture_failure.json" ({"error": message}) into `dir`, atomically.
Result<void> write_capture_failure_marker(const std::filesystem::path& dir, std::string_view message);

}  // namespace ql::recording_flows
