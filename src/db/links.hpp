#pragma once
// Rows that tie local recordings to the cloud workspace: cloud recording
// links, the uploads awaiting a retention decision, and capture claims.

#include <cstdint>
#include <optional>
#include <string>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "db/sqlite.hpp"
#include "json/codec.hpp"

namespace ql::db {

// Values of cloud_recording_links.source.
inline constexpr const char* kLinkSourceUpload = "upload";
inline constexpr const char* kLinkSourceCanonicalCapture = "canonical_capture";
// An upload made through the outside recording SDK.
inline constexpr const char* kLinkSourceDazize = "dazize";

struct CloudRecordingLink {
  std::string local_recording_id;
  std::string workspace_id;
  std::string environment;
  std::int64_t part_number = 0;
  std::optional<std::string> cloud_recording_id;
  std::optional<std::string> recording_upload_id;
  std::string source;
  std::string sync_status;
  std::optional<std::string> local_copy_disposition;
  std::optional<std::string> last_error;
  std::string created_at;  // as stored
  std::string updated_at;  // as stored

  bool operator==(const CloudRecordingLink&) const = default;
};

// The front end's form: camelCase keys in this order, absent values null.
inline auto json_declaration(std::type_identity<CloudRecordingLink>) {
  using namespace ql::json::decl;
  using L = CloudRecordingLink;
  return record<L>("CloudRecordingLink", field("localRecordingId", &L::local_recording_id),
                   field("workspaceId", &L::workspace_id), field("environment", &L::environment),
                   field("partNumber", &L::part_number), field("cloudRecordingId", &L::cloud_recording_id),
                   field("recordingUploadId", &L::recording_upload_id), field("source", &L::source),
                   field("syncStatus", &L::sync_status), field("localCopyDisposition", &L::local_copy_disposition),
                   field("lastError", &L::last_error), field("createdAt", &L::created_at),
                   field("updatedAt", &L::updated_at));
}

struct VerifiedUploadRetentionEntry {
  std::string local_recording_id;
  std::string workspace_id;
  std::string environment;
  std::string cloud_recording_id;
  std::string title;
  std::string local_copy_disposition;

  bool operator==(const VerifiedUploadRetentionEntry&) const = default;
};

// The front end's form (the reply and the "verified-upload-retention-pending" payload).
inline auto json_declaration(std::type_identity<VerifiedUploadRetentionEntry>) {
  using namespace ql::json::decl;
  using E = VerifiedUploadRetentionEntry;
  return record<E>("VerifiedUploadRetentionItem", field("localRecordingId", &E::local_recording_id),
                   field("workspaceId", &E::workspace_id), field("environment", &E::environment),
                   field("cloudRecordingId", &E::cloud_recording_id), field("title", &E::title),
                   field("localCopyDisposition", &E::local_copy_disposition));
}

struct CaptureClaimRow {
  std::string workspace_id;
  std::string environment;
  std::string claim_id;
  std::string role;
  std::optional<std::string> claim_token;
  std::optional<std::string> local_recording_id;
  std::string request_json;  // not parsed here
  std::optional<std::string> sdk_upload_id;
  std::optional<std::string> canonical_recording_public_id;
  std::string created_at;
  std::string updated_at;

  bool operator==(const CaptureClaimRow&) const = default;
};

// A missing or non-text required column is an error naming it.
Result<CloudRecordingLink> decode_cloud_recording_link_row(const Row& row);
// The JSON forms below are the codec's (the declarations above).
nlohmann::ordered_json cloud_recording_link_to_json(const CloudRecordingLink& link);
void serialize_cloud_recording_link(const CloudRecordingLink& link, std::string& out);

Result<VerifiedUploadRetentionEntry> decode_retention_entry_row(const Row& row);
nlohmann::ordered_json retention_entry_to_json(const VerifiedUploadRetentionEntry& e);
void serialize_retention_entry(const VerifiedUploadRetentionEntry& e, std::string& out);

Result<CaptureClaimRow> decode_capture_claim_row(const Row& row);

}  // namespace ql::db
