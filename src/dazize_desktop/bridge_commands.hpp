#pragma once
// What the bridge's front-end commands do: initialise, shut down and
// report the agent; start, stop, pause and resume the recording of a
// meeting window; ask the agent for a permission; prepare a desktop-audio
// recording. Each sends at most one agent command and keeps the bridge's
// record of the active window and the browser-automation answer in step.
// A failure is the exchange's text, unchanged, unless said otherwise.

#include <optional>
#include <string>

#include "cloud/cloud_services.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "dazize_desktop/bridge.hpp"
#include "dazize_desktop/dazize_desktop_requests.hpp"
#include "db/database.hpp"

namespace ql::dazize_desktop {

inline constexpr const char* kBrowserSetupBusyText =
    "Finish the current recording or browser setup before setting up Google Meet.";
inline constexpr const char* kRecordingActiveText = "Finish the current recording before setting up Google Meet.";
inline constexpr const char* kInvalidWindowIdText = "Dazize Desktop SDK returned an invalid window id.";

// Under the initialisation lock.
Task<Result<void>> init_bridge(DazizeDesktopBridge& bridge, BridgeInitOptions options);
// Tells the agent to shut down (when one can hear it), empties the state,
// waits for the process (the shutdown limit), kills it when it stays.
Task<Result<void>> shutdown_bridge(DazizeDesktopBridge& bridge);
Task<DazizeDesktopBridgeStatus> bridge_status(DazizeDesktopBridge& bridge);

// Under the capture lock; on success the window becomes the active one
// and, given a local recording, that recording's part-0 link becomes the
// SDK's "processing" link in the selected workspace (unless the user
// released it). The link's trouble never fails the start.
Task<Result<void>> start_recording(DazizeDesktopBridge& bridge, const cloud::CloudServices& cloud,
                                   const db::Database& db, DazizeDesktopStartRecordingRequest request,
                                   std::optional<std::string> local_recording_id);
Task<Result<void>> stop_recording(DazizeDesktopBridge& bridge, DazizeDesktopWindowRequest request);
Task<Result<void>> pause_recording(DazizeDesktopBridge& bridge, DazizeDesktopWindowRequest request);
Task<Result<void>> resume_recording(DazizeDesktopBridge& bridge, DazizeDesktopWindowRequest request);
Task<Result<void>> request_permission(DazizeDesktopBridge& bridge, std::string permission);
// The SDK window id for a desktop-audio recording.
Task<Result<std::string>> prepare_audio_recording(DazizeDesktopBridge& bridge);

}  // namespace ql::dazize_desktop
