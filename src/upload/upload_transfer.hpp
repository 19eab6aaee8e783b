#pragma once
// Sending an upload session's bytes and waiting for the cloud to process
// them.
//
// upload_file_chunks PUTs the payload to the session's uploadUrl in pieces
// of 16 MiB (the last one shorter), each with "Content-Range", from a given
// offset; the URL itself authorises the upload, so no token goes with it.
// Every piece is sent from the file as it goes out: memory stays constant
// whatever the file's size. As the first piece goes, and after each piece
// the server answered (2xx or 308), the front end hears "upload-progress"
// with the share of the bytes the server holds ("chunk" the number of the
// last piece answered, 0 before any); nothing is said while a piece goes,
// since bytes handed to the connection are not bytes the server holds, and
// only the last piece's answer says 100. A piece is never retried here: a resume asks the server
// where to go on.
//
// poll_upload_processing then asks the session's status every 5 s until
// the cloud reports the recording ready (or a terminal phase), for at most
// 30 minutes.
//
// Each request carries connect and idle-read time-outs, so a host that
// stops answering ends the step instead of holding it for ever. A guard,
// when given, is asked before and after each request whether the upload is
// still the current one; its error ends the step with its text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cloud/cloud_services.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::upload {

inline constexpr std::uint64_t kUploadPieceSize = 16ull * 1024 * 1024;
inline constexpr Duration kStatusPollInterval = std::chrono::seconds(5);
inline constexpr Duration kStatusPollLimit = std::chrono::seconds(1800);
inline constexpr std::chrono::milliseconds kUploadConnectTimeout{30'000};
inline constexpr std::chrono::milliseconds kUploadIdleReadTimeout{120'000};
inline constexpr const char* kStillProcessing =
    "Upload succeeded but processing is still in progress. The recording will appear in Quillory shortly.";

// Whether the upload may go on; an error text ends it.
using UploadGuard = std::function<Task<Result<void>>()>;

// The number of pieces of a payload of `total` bytes (at least 1).
std::uint64_t upload_piece_count(std::uint64_t total);

struct ChunkUpload {
  std::optional<std::string> local_recording_id;  // in every progress event
  std::string upload_url;
  std::filesystem::path payload;
  std::string content_type;
  std::uint64_t total = 0;         // the payload's size, above 0
  std::uint64_t start_offset = 0;  // below total
  UploadGuard guard;               // empty: none
  // How long a piece may move no byte (the server neither takes the body
  // nor answers) before it counts as a piece that got no response.
  std::chrono::milliseconds idle_limit = kUploadIdleReadTimeout;
};
// Success, or "Failed to open file: {}", "Failed to read file chunk {}: {}",
// "Chunk {} upload request failed", "Chunk {} upload failed with status {}",
// or the guard's text.
Task<Result<void>> upload_file_chunks(const cloud::CloudServices& cloud, net::HttpClient client, ChunkUpload upload);

struct UploadProcessingOutcome {
  enum class Kind { completed, phase_failed, failed };
  Kind kind = Kind::failed;
  std::string cloud_recording_id;  // completed: trimmed
  std::string phase;               // phase_failed
  std::string message;             // phase_failed, failed

  static UploadProcessingOutcome completed(std::string id) { return {Kind::completed, std::move(id), {}, {}}; }
  static UploadProcessingOutcome phase_failed(std::string phase, std::string message) {
    return {Kind::phase_failed, {}, std::move(phase), std::move(message)};
  }
  static UploadProcessingOutcome failed(std::string message) { return {Kind::failed, {}, {}, std::move(message)}; }
  bool operator==(const UploadProcessingOutcome&) const = default;
};

struct ProcessingPoll {
  cloud::QuilloryEnvironment environment = cloud::QuilloryEnvironment::Production;
  std::string workspace_id;
  std::string cloud_recording_id;
  std::string upload_id;
  UploadGuard guard;  // empty: none
};
// The first request at once, each later one 5 s after the previous reply,
// on the record's clock.
Task<UploadProcessingOutcome> poll_upload_processing(const cloud::CloudServices& cloud, net::HttpClient client,
                                                     ProcessingPoll poll);

}  // namespace ql::upload
