#pragma once
// How a recording the outside SDK made plays back from the cloud, and the
// local database kept in step with it: get_dazize_desktop_playback asks the
// recording backend, writes the recording's link and the links of its
// fragments, and announces the sync; when the backend knows no cloud copy,
// the canonical capture lookup answers instead, and otherwise the local
// upload recovery check may allow the front end to upload the preserved
// local copy.

#include <memory>
#include <string>
#include <string_view>

#include "cloud/cloud_services.hpp"
#include "cloud/dazize_desktop_playback.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::dazize_desktop {

// What a converted SDK link keeps as its last error.
inline constexpr std::string_view kLocalUploadRecoveryText =
    "Cloud capture did not finish linking; the preserved local recording can be uploaded instead";

// Fails only when the backend cannot answer; everything after that is
// logged and the answer returned. "quillory-recording-synced" is emitted
// only after the recording's link was written.
Task<Result<cloud::DazizeDesktopPlaybackResponse>> get_playback(const cloud::CloudServices& cloud,
                                                                std::shared_ptr<const db::Database> db,
                                                                std::string local_recording_id);

// Sets `answer.fallback_to_local_upload` when the user released the link,
// or the SDK's link never got a cloud recording within 30 minutes of the
// recording's end (then it becomes an "upload" link in "error" with
// kLocalUploadRecoveryText, once), or it was converted so before. Never
// fails: database trouble is logged.
Task<void> check_local_upload_recovery(const db::Database& db, std::string local_recording_id,
                                       std::string workspace_id, std::string environment,
                                       cloud::DazizeDesktopPlaybackResponse& answer);

}  // namespace ql::dazize_desktop
