#pragma once
// The commands that act on the active recording without ending it: pause,
// resume, the two status queries, and the microphone and system-audio
// mute switches. Each takes the recording state's lock first; pause and
// resume wait for it at most 5 s, the status queries at most 500 ms, the
// mute commands without a limit.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "recording_core/recording_status.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::recording_flows {

inline constexpr std::chrono::seconds kControlLockWait{5};
inline constexpr std::chrono::milliseconds kStatusLockWait{500};
inline constexpr const char* kControlLockTimeout = "Timeout waiting for state lock";
inline constexpr const char* kStatusBusy = "Recording state is busy; retry shortly";
inline constexpr const char* kCurrentIdBusy = "busy: recording state lock contended";

// Refused with check_expected_recording's text when `expected_recording_id`
// (compared exactly) is not the active recording.
Task<Result<void>> pause_recording(Clock& clock, std::shared_ptr<app::SharedAppState> state,
                                   std::string expected_recording_id);
Task<Result<void>> resume_recording(Clock& clock, std::shared_ptr<app::SharedAppState> state,
                                    std::string expected_recording_id);

Task<Result<recording_core::RecordingStatusSnapshot>> get_recording_status(Clock& clock,
                                                                  std::shared_ptr<app::SharedAppState> state);
Task<Result<std::optional<std::string>>> get_current_recording_id(Clock& clock,
                                                                  std::shared_ptr<app::SharedAppState> state);

enum class MuteInput { Microphone, SystemAudio };
Task<bool> get_muted(std::shared_ptr<app::SharedAppState> state, MuteInput input);
// Stores the value and hands it to the running session (which tells the
// front end "mic-muted-changed" or "speaker-muted-changed").
Task<void> set_muted(std::shared_ptr<app::SharedAppState> state, MuteInput input, bool muted);

}  // namespace ql::recording_flows
