#pragma once
// The background engine upgrade: after onboarding, a user who never chose a
// transcription backend gets a Distil-Whisper model for their language
// downloaded in the background; once it is installed and no recording
// runs, it becomes the active Whisper model and the backend turns to
// "whisper". Progress survives restarts in the settings record
// `engine_upgrade` {target_model, status, last_error, attempts}.
//
// Every function may be called from any task of the application's runtime.
// Read-modify-writes of the record are serialised within the process, and
// the record is marked "applied" only after the settings swap was saved.

#include <optional>
#include <string>

#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "platform/app_handle.hpp"

namespace ql::models {

inline constexpr const char* kEngineUpgradeKey = "engine_upgrade";
inline constexpr std::chrono::milliseconds kEngineUpgradeStateLockLimit{500};

// The stored record, or null (absent key, or no settings store).
nlohmann::json read_engine_upgrade_record(platform::AppHandle& app);
// Sets and saves the record; failures are logged and dropped.
void write_engine_upgrade_record(platform::AppHandle& app, const nlohmann::json& record);
// The stored `transcription_backend` when it is text that is not blank.
std::optional<std::string> read_explicit_transcription_backend(platform::AppHandle& app);

// Start-up: listens for "session-stopped" (each one tries to apply a ready
// upgrade) and resumes a record left "ready", "downloading" or "pending".
void init_engine_upgrade(platform::AppHandle& app);
// One run: stops for an explicit backend or a finished record, else counts
// an attempt, writes "downloading" and starts the download in the
// background. At most one upgrade download runs at a time.
void run_engine_upgrade(platform::AppHandle& app);
// Switches to the installed target when the recorder is idle.
Task<void> apply_engine_upgrade(platform::AppHandle& app);

}  // namespace ql::models
