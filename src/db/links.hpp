#pragma once
// Rows that tie local recordings to the cloud workspace: cloud recording
// links, the uploads awaiting a retention decision, and capture claims.

#include <cstdint>
#include <optional>
#include <string>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "db/sqlite.hpp"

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

struct VerifiedUploadRetentionEntry {
  std::string local_recording_id;
  std::string workspace_id;
  std::string environment;
  std::string cloud_recording_id;
  std::string title;
  std::string local_copy_disposition;

  bool operator==(const VerifiedUploadRetentionEntry&) const = default;
};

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
nlohmann::ordered_json cloud_recording_link_to_json(const CloudRecordingLink& link);
void serialize_cloud_recording_link(const CloudRecordingLink& link, std::string& out);

Result<VerifiedUploadRetentionEntry> decode_retention_entry_row(const Row& row);
nlohmann::ordered_json retention_entry_to_json(const VerifiedUploadRetentionEntry& e);
void serialize_retention_entry(const VerifiedUploadRetentionEntry& e, std::string& out);

Result<CaptureClaimRow> decode_capture_claim_row(const Row& row);

}  // namespace ql::db
