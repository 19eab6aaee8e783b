/*
 * Builds the addresses of the upload requests, turns reply bodies into typed records or one-line
 * errors, and derives what a new cloud recording is sent with: file name, content type, external
 * id and source file. The functions keep no state between calls. The external id also depends on
 * the home folder, and the choice of the source file on what is on disk at that moment.
 */
#include "upload/upload_records.hpp"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "cloud/endpoints.hpp"
#include "cloud/summary_template_cache.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "net/form_query.hpp"
#include "recordings/media_playback.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"

// Each line pairs with a QL_JSON_EXTERN_RECORD at the end of the header, so a record added to one
// list belongs in the other. RecordingPublicLinkState is in neither, being read only as a member
// of RecordingSharingState.
QL_JSON_INSTANTIATE_RECORD(ql::upload::CreateRecordingResponse);
QL_JSON_INSTANTIATE_RECORD(ql::upload::CreateRecordingConflictResponse);
QL_JSON_INSTANTIATE_RECORD(ql::upload::CreateUploadSession);
QL_JSON_INSTANTIATE_RECORD(ql::upload::RecordingUploadStatus);
QL_JSON_INSTANTIATE_RECORD(ql::upload::RecordingSharingState);

namespace ql::upload {

namespace fs = std::filesystem;

namespace {

// The reader's position (its errors end " at line L column C"), as
// "<what> at line L, column C"; the reader's own words are not passed on.
std::string parse_failure(std::string_view what, std::string_view error) {
  std::string line = "0";
  std::string column = "0";
  const auto at = error.rfind(" at line ");
  if (at != std::string_view::npos) {
    auto rest = error.substr(at + 9);
    const auto space = rest.find(" column ");
    if (space != std::string_view::npos) {
      line = std::string(rest.substr(0, space));
      column = std::string(rest.substr(space + 8));
    }
  }
  return fmt::format("{} at line {}, column {}", what, line, column);
}

template <class T>
Result<T> read_reply(std::string_view body, std::string_view what) {
  auto read = json::read<T>(body);
  if (!read) return fail(parse_failure(what, read.error().message));
  return read;
}

std::string segment(std::string_view id) { return net::percent_encode_segment(id); }

bool exists_quietly(const fs::path& path) {
  // The error_code overload does not throw; a path that cannot be examined counts as absent, so
  // the caller moves on to its next candidate.
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

// Letters and digits of every script (Alphabetic, or a number category).
bool keeps_in_file_name(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '-' || c == '_';
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  // Takes in numbers that are not Alphabetic, such as the Arabic-Indic digits or "½".
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string recordings_url(cloud::QuilloryEnvironment environment) {
  return cloud::api_base_url(environment) + "/v3/rest/recordings";
}

std::string recording_uploads_url(cloud::QuilloryEnvironment environment, std::string_view recording_id) {
  return recordings_url(environment) + "/" + segment(recording_id) + "/uploads";
}

std::string recording_upload_url(cloud::QuilloryEnvironment environment, std::string_view recording_id,
                                 std::string_view upload_id) {
  return recording_uploads_url(environment, recording_id) + "/" + segment(upload_id);
}

std::string recording_public_link_url(cloud::QuilloryEnvironment environment, std::string_view recording_id) {
  return cloud::api_base_url(environment) + "/v3/rest/sharing/resources/recording/" + segment(recording_id) +
         "/public-link";
}

Result<CreateRecordingResponse> parse_create_recording_response(std::string_view body) {
  return read_reply<CreateRecordingResponse>(body, "Failed to parse create recording response");
}

Result<CreateUploadSession> parse_create_upload_session(std::string_view body) {
  return read_reply<CreateUploadSession>(body, "Failed to parse create upload response");
}

Result<RecordingUploadStatus> parse_upload_status(std::string_view body) {
  return read_reply<RecordingUploadStatus>(body, "Failed to parse upload status");
}

Result<std::string> parse_public_link_response(std::string_view body) {
  auto state = QL_TRY(read_reply<RecordingSharingState>(body, "Failed to parse public-link response"));
  // The order matters: each optional is tested before it is dereferenced. The blank test trims
  // nothing from the url that is returned.
  if (state.public_link && state.public_link->enabled && state.public_link->url &&
      !text::is_blank(*state.public_link->url)) {
    return *state.public_link->url;
  }
  return fail(kNoPublicLink);
}

std::optional<CreateRecordingConflictResponse> read_create_recording_conflict(std::string_view body) {
  // Only the shape is checked here. The message is not compared with kExternalIdConflict, so a
  // caller must do that before relying on recording_id.
  auto read = json::read<CreateRecordingConflictResponse>(body);
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::optional<std::string> ready_recording_id(const RecordingUploadStatus& status) {
  // The phase is compared exactly, so "Ready" gives none. A ready status with a blank id gives
  // none too, and the result alone does not tell it from an upload still being processed.
  if (status.phase != "ready") return std::nullopt;
  const auto id = text::trim_white_space(status.recording_id);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

std::optional<std::string> lowercase_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // A bare dot-file such as ".wav" has no extension.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  // "talk.final.WAV" gives "wav". A name ending in a dot gives an empty extension, which is not
  // the same as none.
  std::string extension = name.substr(dot + 1);
  if (!text::is_valid_utf8(extension)) return std::nullopt;
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

std::string upload_content_type(const fs::path& path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"mp4", "video/mp4"},  {"mov", "video/quicktime"}, {"webm", "video/webm"}, {"m4a", "audio/mp4"},
      {"mp3", "audio/mpeg"}, {"wav", "audio/wav"},       {"aac", "audio/aac"},   {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
  };
  if (const auto extension = lowercase_extension(path)) {
    // The extension arrives lowered, so a key added to the table must be in lower case to match.
    for (const auto& [ext, type] : kTypes)
      if (ext == *extension) return std::string(type);
  }
  return "application/octet-stream";
}

Result<std::string> upload_file_name(const fs::path& source, const std::optional<std::string>& title) {
  const auto extension = lowercase_extension(source);
  // Checked before the title, so a source without an extension fails even when a title could name
  // the file.
  if (!extension) return fail("Invalid filename extension");
  if (title) {
    const auto trimmed = text::trim_white_space(*title);
    std::string safe;
    for (std::size_t i = 0; i < trimmed.size();) {
      const char32_t c = text::decode_utf8(trimmed, i);
      if (keeps_in_file_name(c)) {
        text::append_utf8(safe, c);
      } else {
        safe += '_';
      }
    }
    std::string name(text::trim_white_space(safe));
    if (name.empty()) name = "Recording";
    return name + "." + *extension;
  }
  // Without a title the name keeps its case, so "Take.WAV" is sent as it stands.
  const std::string name = source.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return fail("Invalid filename");
  return name;
}

std::string upload_external_id(std::string_view workspace_id, const std::optional<std::string>& local_recording_id,
                               const fs::path& source) {
  const auto home = home_dir();
  // The NULs keep the fields apart: without them "ab" + "c" and "a" + "bc" would hash alike. An
  // unknown home folder leaves its field empty but keeps both separators. Changing the order, a
  // separator or the prefix gives every recording a new id, and cloud recordings made under the
  // old one would no longer match. Without a local recording id the path is hashed, so a moved
  // file counts as another recording.
  std::string material(workspace_id);
  material += '\0';
  if (home) material += text::utf8_lossy(home->string());
  material += '\0';
  material += local_recording_id ? *local_recording_id : text::utf8_lossy(source.string());
  return std::string(kExternalIdPrefix) + cloud::sha256_hex(material);
}

Result<fs::path> resolve_upload_source_file(const db::Recording& recording, const fs::path& fallback,
                                            std::span<const fs::path> roots) {
  const auto folder =
      recordings::resolve_recording_dir({recording.id, recording.storage_dir, recording.audio_path});
  const bool screen = recording.capture_mode == "screen";
  const auto& own = screen ? recording.video_path : recording.audio_path;
  // The candidates are tried in order: the row's own path, a search of the recording's folder,
  // then the fallback. A row path whose file is gone does not end the search. A screen recording
  // whose video_path is missing takes the capture file found in its folder, and its audio_path is
  // not tried as the source.
  fs::path picked = fallback;
  if (own && exists_quietly(*own)) {
    picked = *own;
  } else if (folder) {
    auto found = screen ? recordings::find_screen_capture_file(*folder) : recordings::find_recording_audio_file(*folder);
    if (found) picked = std::move(*found);
  }
  // Nothing is read from a path where nothing is yet; once a file is there
  // it is sent only from the recordings storage, links resolved, as the
  // player plays it: a link in the folder, or a row naming a file
  // elsewhere, would send another file to the cloud.
  if (!recordings::metadata_readable(picked)) return picked;
  return recordings::check_recording_media_file(roots, picked);
}

}  // namespace ql::upload
