/*
 * Supplies the two spellings of the recording mode and decodes the answer to an SDK upload. That
 * answer is parsed into a JSON tree first, so that an id key the codec does not know can be
 * renamed before the codec builds the record.
 */
#include "dazize_desktop/recording_backend_records.hpp"

namespace ql::dazize_desktop {

std::string_view recording_mode_text(DazizeDesktopRecordingMode mode) {
  return mode == DazizeDesktopRecordingMode::AudioOnly ? "audio_only" : "video";
}

std::string_view recording_mode_log_name(DazizeDesktopRecordingMode mode) {
  return mode == DazizeDesktopRecordingMode::AudioOnly ? "AudioOnly" : "Video";
}

Result<DazizeDesktopSdkUploadResponse> read_sdk_upload_response(std::string_view text) {
  auto value = ::ql::json::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  // {"id":"a1"} becomes {"sdk_upload_id":"a1"}, while "id" beside either other spelling fails even
  // when both values agree.
  if (value->is_object() && value->contains("id")) {
    // The codec knows one second spelling per field; the third one ("id")
    // is folded into it here, and counts as a repetition like the others.
    if (value->contains("sdkUploadId") || value->contains("sdk_upload_id"))
      return fail("duplicate field `sdkUploadId`");
    (*value)["sdk_upload_id"] = std::move((*value)["id"]);
    value->erase("id");
  }
  return ::ql::json::from_value<DazizeDesktopSdkUploadResponse>(*value);
}

}  // namespace ql::dazize_desktop

// These lines pair one for one with the QL_JSON_EXTERN_RECORD lines of the header, so a record
// added there needs its line here too.
QL_JSON_INSTANTIATE_RECORD(ql::dazize_desktop::DazizeDesktopRecordingSettings);
QL_JSON_INSTANTIATE_RECORD(ql::dazize_desktop::DazizeDesktopRecordingStatus);
QL_JSON_INSTANTIATE_RECORD(ql::dazize_desktop::DazizeDesktopSdkUploadRequest);
QL_JSON_INSTANTIATE_RECORD(ql::dazize_desktop::DazizeDesktopSdkUploadBody);
QL_JSON_INSTANTIATE_RECORD(ql::dazize_desktop::DazizeDesktopSdkUploadResponse);
QL_JSON_INSTANTIATE_RECORD(ql::dazize_desktop::DazizeDesktopRefreshAssetResponse);
QL_JSON_INSTANTIATE_RECORD(ql::dazize_desktop::DazizeDesktopStatusResponse);
