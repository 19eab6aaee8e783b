#pragma once
// Bodies of the outside recording SDK's bridge commands: the agent's
// initialisation, shut-down and status, and the recording of a meeting
// window (start, stop, pause, resume), the permission request and the
// desktop-audio preparation.

#include <string>

#include "commands/command.hpp"
#include "dazize_desktop/bridge.hpp"

namespace ql::commands::bodies {

Task<Result<void>> init_dazize_desktop_bridge(Call& call);
Task<Result<void>> shutdown_dazize_desktop_bridge(Call& call);
Task<Result<dazize_desktop::DazizeDesktopBridgeStatus>> get_dazize_desktop_bridge_status(Call& call);
Task<Result<void>> start_dazize_desktop_recording(Call& call);
Task<Result<void>> stop_dazize_desktop_recording(Call& call);
Task<Result<void>> pause_dazize_desktop_recording(Call& call);
Task<Result<void>> resume_dazize_desktop_recording(Call& call);
Task<Result<void>> request_dazize_desktop_permission(Call& call);
// The SDK window id of a desktop-audio recording.
Task<Result<std::string>> prepare_dazize_desktop_audio_recording(Call& call);

}  // namespace ql::commands::bodies
