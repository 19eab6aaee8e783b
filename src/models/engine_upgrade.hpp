#pragma once
// The background engine upgrade: after onboarding, a user who never chose a
// transcription backend gets a Distil-Whisper model for their language
// downloaded in the background; once it is installed and no recording
// runs, it becomes the active Whisper model and the backend turns to
// "whisper". Progress survives restarts in the settings record
// `engine_upgrade` {target_model, status, last_error, attempts}.
//
// Every function may be called from any task of the application's runtime.
// Read-modify-writes of the record are serialised within the process (the
// services' upgrade state), and the record is marked "applied" only after
// the settings swap was saved. The application state, while it lives, is
// what tells whether a recording runs; without one nothing can be recording.

#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "models/model_services.hpp"

namespace ql::models {

inline constexpr const char* kEngineUpgradeKey = "engine_upgrade";
inline constexpr std::chrono::milliseconds kEngineUpgradeStateLockLimit{500};

// A fresh upgrade state (no download running), for the services record.
std::shared_ptr<EngineUpgradeState> new_engine_upgrade_state();

// The stored record, or null (absent key, or no settings store).
nlohmann::json read_engine_upgrade_record(SettingsStores& settings);
// Sets and saves the record; failures are logged and dropped.
void write_engine_upgrade_record(SettingsStores& settings, const nlohmann::json& record);
// The stored `transcription_backend` when it is text that is not blank.
std::optional<std::string> read_explicit_transcription_backend(SettingsStores& settings);

// Start-up: listens for "session-stopped" (each one tries to apply a ready
// upgrade) and resumes a record left "ready", "downloading" or "pending".
void init_engine_upgrade(const std::shared_ptr<const ModelServices>& services,
                         std::weak_ptr<app::SharedAppState> app_state);
// What start-up does after its listener: a record left "ready",
// "downloading" or "pending" runs again (offline mode turned off does it
// too).
void resume_engine_upgrade(const ModelServices& services, std::weak_ptr<app::SharedAppState> app_state);
// One run: stops for an explicit backend or a finished record, and, while
// offline mode is on, before anything that needs the network; else counts
// an attempt, writes "downloading" and starts the download in the
// background. At most one upgrade download runs at a time.
void run_engine_upgrade(const ModelServices& services, std::weak_ptr<app::SharedAppState> app_state);
// Switches to the installed target when the recorder is idle.
Task<void> apply_engine_upgrade(ModelServices services, std::weak_ptr<app::SharedAppState> app_state);

}  // namespace ql::models
