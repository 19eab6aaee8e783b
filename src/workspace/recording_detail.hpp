#pragma once
// One workspace recording opened by its numeric id or its public UUID: the
// row as a recording card, and its playable media from the workspace's REST
// service ("recordings/<uuid>"), which the detail command lays over the
// card. Each call resolves nothing itself but the command; the operations
// take a resolved request context and keep nothing.

#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_services.hpp"
#include "cloud/recording_card.hpp"
#include "cloud/recording_media.hpp"
#include "cloud/recording_requests.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/recording_replies.hpp"

namespace ql::workspace {

// The media call's bound, reply head and body together.
inline constexpr std::chrono::seconds kRecordingMediaLimit{20};

// The trimmed id looked up by `id` when all ASCII digits
// ("QuilloryRecorder_RecordingById"), else by `public_id` when it is a UUID
// in any standard spelling ("QuilloryRecorder_RecordingByPublicId"), with
// every detail field; the first row's card, or none. "A recording ID is
// required" for a blank id, "Recording ID must be a numeric ID or public
// UUID" for anything else; the GraphQL request's texts unchanged.
Task<Result<std::optional<cloud::CloudRecordingCard>>> fetch_recording_detail(
    cloud::CloudServices cloud, cloud::WorkspaceRequestContext context, std::string recording_id);

// The media of the recording with this public UUID (not trimmed; the path
// holds its lower-case hyphenated form). Texts: "A public recording UUID is
// required for playback", "Could not load Quillory recording media" (not
// sent, or nothing within 20 seconds), the REST failure text for "Recording
// media", "Invalid Quillory recording media response", "Quillory returned
// media for a different recording".
Task<Result<cloud::RecordingMedia>> fetch_recording_media(cloud::CloudServices cloud,
                                                          cloud::WorkspaceRequestContext context,
                                                          std::string public_id);

// The card's media values replaced by those the media reply holds; a value
// the reply leaves out keeps the row's (the state is always the reply's).
void apply_recording_media(cloud::CloudRecordingCard& card, const cloud::RecordingMedia& media);

// get_quillory_recording_detail: signed out, no recording; a failed media
// call leaves the card as its row made it.
Task<Result<RecordingDetailReply>> get_recording_detail(cloud::CloudServices cloud,
                                                        cloud::GetCloudRecordingRequest request);

}  // namespace ql::workspace
