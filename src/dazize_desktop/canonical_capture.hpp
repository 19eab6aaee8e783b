#pragma once
// The canonical capture lookup: when the local recording's link names a
// capture the cloud made of the same meeting (source "canonical_capture"),
// read that recording's snapshot, let its media record refresh the asset
// fields, adopt its transcript and metadata into the local recording
// (canonical_adoption.hpp), move the link between "processing" and
// "synced", tell the front end, and answer as the playback would.
//
// A link the user released is left alone: nothing is adopted and the
// lookup gives nothing, so the local recording stays the user's.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_services.hpp"
#include "cloud/dazize_desktop_playback.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::dazize_desktop {

inline constexpr std::string_view kCanonicalByIdOperation = "QuilloryRecorder_CanonicalById";
inline constexpr std::string_view kCanonicalByPublicIdOperation = "QuilloryRecorder_CanonicalByPublicId";

// The snapshot query for the operation, its variable type and where field.
std::string canonical_snapshot_query(std::string_view operation, std::string_view variable_type,
                                     std::string_view where_field);

// None: no canonical capture applies (or no longer does, or the user is
// signed out). An error text: the lookup failed.
Task<Result<std::optional<cloud::DazizeDesktopPlaybackResponse>>> lookup_canonical_capture(
    const cloud::CloudServices& cloud, std::shared_ptr<const db::Database> db, std::string recording_id,
    std::string workspace_id, std::string environment);

}  // namespace ql::dazize_desktop
