#include "db/links.hpp"

#include <fmt/format.h>

namespace ql::db {

namespace {

Result<std::string> link_required_text(const Row& row, std::string_view column) {
  if (auto t = row.text(column)) return *t;
  if (!row.has(column)) return fail(fmt::format("no column found for name: {}", column));
  return fail(fmt::format("error occurred while decoding column \"{}\": expected text", column));
}

}  // namespace

Result<CloudRecordingLink> decode_cloud_recording_link_row(const Row& row) {
  CloudRecordingLink l;
  l.local_recording_id = QL_TRY(link_required_text(row, "local_recording_id"));
  l.workspace_id = QL_TRY(link_required_text(row, "workspace_id"));
  l.environment = QL_TRY(link_required_text(row, "environment"));
  l.part_number = row.integer("part_number").value_or(0);
  l.cloud_recording_id = row.text("cloud_recording_id");
  // Some writers stored the upload session id as a number.
  auto upload = row.text("recording_upload_id");
  if (!upload) {
    if (auto n = row.integer("recording_upload_id")) upload = std::to_string(*n);
  }
  if (upload && !upload->empty()) l.recording_upload_id = std::move(upload);
  l.source = QL_TRY(link_required_text(row, "source"));
  l.sync_status = QL_TRY(link_required_text(row, "sync_status"));
  l.local_copy_disposition = row.text("local_copy_disposition");
  l.last_error = row.text("last_error");
  l.created_at = QL_TRY(link_required_text(row, "created_at"));
  l.updated_at = QL_TRY(link_required_text(row, "updated_at"));
  return l;
}

nlohmann::ordered_json cloud_recording_link_to_json(const CloudRecordingLink& link) {
  return nlohmann::ordered_json::parse(json::write(link));
}

void serialize_cloud_recording_link(const CloudRecordingLink& link, std::string& out) { out += json::write(link); }

Result<VerifiedUploadRetentionEntry> decode_retention_entry_row(const Row& row) {
  VerifiedUploadRetentionEntry e;
  e.local_recording_id = QL_TRY(link_required_text(row, "local_recording_id"));
  e.workspace_id = QL_TRY(link_required_text(row, "workspace_id"));
  e.environment = QL_TRY(link_required_text(row, "environment"));
  e.cloud_recording_id = QL_TRY(link_required_text(row, "cloud_recording_id"));
  e.title = QL_TRY(link_required_text(row, "title"));
  e.local_copy_disposition = QL_TRY(link_required_text(row, "local_copy_disposition"));
  return e;
}

nlohmann::ordered_json retention_entry_to_json(const VerifiedUploadRetentionEntry& e) {
  return nlohmann::ordered_json::parse(json::write(e));
}

void serialize_retention_entry(const VerifiedUploadRetentionEntry& e, std::string& out) { out += json::write(e); }

Result<CaptureClaimRow> decode_capture_claim_row(const Row& row) {
  CaptureClaimRow c;
  c.workspace_id = QL_TRY(link_required_text(row, "workspace_id"));
  c.environment = QL_TRY(link_required_text(row, "environment"));
  c.claim_id = QL_TRY(link_required_text(row, "claim_id"));
  c.role = QL_TRY(link_required_text(row, "role"));
  c.claim_token = row.text("claim_token");
  c.local_recording_id = row.text("local_recording_id");
  c.request_json = QL_TRY(link_required_text(row, "request_json"));
  c.sdk_upload_id = row.text("sdk_upload_id");
  c.canonical_recording_public_id = row.text("canonical_recording_public_id");
  c.created_at = QL_TRY(link_required_text(row, "created_at"));
  c.updated_at = QL_TRY(link_required_text(row, "updated_at"));
  return c;
}

}  // namespace ql::db
