#pragma once
// force_local_capture: the user's choice to record a meeting locally
// instead of relying on the canonical capture held by the hosted bot or
// another device. The recording is forced local and its upload no longer
// suppressed, its persisted claims are dropped (so no restart replays
// them), and its canonical link becomes an ordinary upload link the user
// released; only once no shared link is left is the answer true and the
// local copy free to upload. With `desktop`, the released link is marked
// for this desktop's own SDK capture too. Safe from any task.

#include <string>

#include "capture_coordination/capture_services.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::capture_coordination {

inline constexpr const char* kForceLocalNeedsId = "A recording id is required to record locally instead";
inline constexpr const char* kForceLocalReleaseText =
    "Recording locally instead of the shared Quillory capture, at the user's request";
inline constexpr const char* kForceLocalReleaseFailed = "Failed to release the shared capture link: {}";
inline constexpr const char* kDesktopCaptureFailed = "Failed to enable desktop capture: {}";
inline constexpr const char* kDesktopCaptureHasUpload =
    "This recording already has an upload; desktop capture was not enabled";

Task<Result<bool>> force_local_capture(const CaptureServices& capture, const db::Database& db,
                                       std::string local_recording_id, bool desktop);

}  // namespace ql::capture_coordination
