#pragma once
// Sharing a recording by link: the announcement that a screen recording's
// cloud copy exists ("screen-recording-share-ready", so the front end can
// offer the link while the upload still runs), and switching the cloud
// recording's public link on.

#include <string>

#include "cloud/cloud_services.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::upload {

inline constexpr const char* kInvalidRecordingId = "Quillory returned an invalid recording ID";

// Emits "screen-recording-share-ready" when the local recording is a screen
// recording; nothing for another recording or a missing row. Never fails.
Task<void> announce_screen_recording_share(const db::Database& db, EventBus& events, std::string local_recording_id,
                                           std::string cloud_recording_id, std::string workspace_id, bool use_staging,
                                           bool use_local);

// Turns the recording's public link on and answers its URL. The id must
// read as a UUID (it is sent in its canonical form): nothing is sent
// otherwise.
Task<Result<std::string>> enable_recording_public_link(const cloud::CloudServices& cloud, std::string recording_id,
                                                       std::string workspace_id,
                                                       cloud::QuilloryEnvironment environment);

}  // namespace ql::upload
