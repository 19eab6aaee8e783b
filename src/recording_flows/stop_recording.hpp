#pragma once
// The stop-recording flow: ends the active recording unless the request
// names another recording or kind (a stale window), records why it ended,
// stops the screen recorder beside the state machine's tear-down, clears
// the active id, hands the recording to the background update and tells
// every window to refresh. The command, the automatic stops and other
// subsystems' commands all run this one flow.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::recording_flows {

struct RecordingServices;  // recording_services.hpp

inline constexpr const char* kStopLockTimeout = "Timeout waiting for state lock";
// How long the stop waits for the recording state's lock.
inline constexpr std::chrono::seconds kStopLockWait{10};

struct StopRecordingRequest {
  std::optional<std::string> origin;
  std::optional<std::string> expected_kind;
  std::optional<std::string> expected_recording_id;
};

// Success also when nothing was stopped (no recording, or a request meant
// for another recording or kind); the only error is kStopLockTimeout.
Task<Result<void>> stop_recording(const RecordingServices& services, std::shared_ptr<app::SharedAppState> state,
                                  std::shared_ptr<db::Database> db, StopRecordingRequest request);

}  // namespace ql::recording_flows
