#pragma once
// Builds AppState at start-up from "settings.json" (in the application data
// folder): reads the seventeen
// settings with their conversion rules and applies the two one-time
// migrations (Advanced detection by default; High thresholds to Medium).
//
// Loading never fails. A missing key or a value of the wrong type takes its
// default silently; a store that cannot be opened is logged once per key.
// Defaults are never written back; only the migrations save the store.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/app_state.hpp"
#include "core/recorder_app.hpp"

namespace ql::app {

// Migration markers, set once per installation and never cleared.
inline constexpr const char* kAdvancedDetectionMarker = "advanced_detection_default_applied_v1";
inline constexpr const char* kThresholdMigrationMarker = "meeting_thresholds_migrated_v0_1_60";

// Builds the recording state machine over the application's runtime,
// events and settings.
using RecordingFsmFactory = std::function<std::shared_ptr<recording_core::RecordingStateMachine>(RecorderApp)>;

struct LoadAppStateOptions {
  // Leaves recording_fsm empty when not given.
  RecordingFsmFactory make_recording_fsm;
};

// Reads the settings and runs the migrations (the only writes). Runs on the
// setup step's thread, before any command can reach the record.
AppSettings load_app_settings(SettingsStores& settings);

// Builds the record: the state machine from a copy of `app`, then the
// settings, then every cell; `app` is moved into the record, which keeps
// the handle (set-up's: the record is what the shell manages).
AppState load_app_state(platform::AppHandle app, const LoadAppStateOptions& options = {});

}  // namespace ql::app
