#define QL_LOG_TARGET "quillory_recorder_lib::upload::upload_transfer"
#include "upload/upload_transfer.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cloud/auth_context.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "net/reason_phrase.hpp"
#include "upload/upload_records.hpp"

namespace ql::upload {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUploadTag = "[Upload]";

Task<Result<void>> ask(const UploadGuard& guard) {
  if (!guard) co_return Result<void>{};
  co_return co_await guard();
}

net::HttpRequest bounded(net::HttpRequest request) {
  request.connect_timeout = kUploadConnectTimeout;
  request.idle_read_timeout = kUploadIdleReadTimeout;
  return request;
}

// The share of the payload the server has answered for, in single
// precision. Rounded there, every piece but the last can come to 100 (16 MiB
// of 16 MiB + 1 byte does), which reads as "Upload complete" while the
// server still owes an answer: short of the total it stays below 100.
float percent_of(std::uint64_t answered, std::uint64_t total) {
  const float percent = static_cast<float>(answered) / static_cast<float>(total) * 100.0f;
  return answered < total ? std::min(percent, std::nextafter(100.0f, 0.0f)) : percent;
}

EventBus::Payload progress_payload(const std::optional<std::string>& local_recording_id, std::uint64_t answered,
                                   std::uint64_t total, std::uint64_t chunk, std::uint64_t n) {
  return EventBus::Payload{
      {"localRecordingId", local_recording_id ? EventBus::Payload(*local_recording_id) : EventBus::Payload(nullptr)},
      {"progress", percent_of(answered, total)},
      {"chunk", chunk},
      {"total_chunks", n},
  };
}

}  // namespace

std::uint64_t upload_piece_count(std::uint64_t total) {
  return std::max<std::uint64_t>(1, (total + kUploadPieceSize - 1) / kUploadPieceSize);
}

Task<Result<void>> upload_file_chunks(const cloud::CloudServices& cloud, net::HttpClient client, ChunkUpload u) {
  {
    std::error_code ec;
    const auto status = fs::status(u.payload, ec);
    if (ec || !fs::is_regular_file(status)) {
      co_return fail(fmt::format("Failed to open file: {}",
                                 ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message()));
    }
  }
  const std::uint64_t n = upload_piece_count(u.total);
  std::uint64_t offset = std::min(u.start_offset, u.total);
  // The bytes begin to go: the page leaves its "preparing" words for the
  // share the server already holds (none, or what its probe reported).
  if (offset < u.total)
    (void)cloud.events.emit("upload-progress",
                            progress_payload(u.local_recording_id, offset, u.total, offset / kUploadPieceSize, n));
  for (std::uint64_t counter = offset / kUploadPieceSize; counter < n && offset < u.total; ++counter) {
    const std::uint64_t piece = counter + 1;
    if (auto current = co_await ask(u.guard); !current) co_return std::unexpected(current.error());
    const std::uint64_t length = std::min(u.total - offset, kUploadPieceSize);
    // The piece goes out from the file; a file that no longer holds it is a
    // read failure of this piece, not a broken request.
    std::error_code ec;
    const auto size = fs::file_size(u.payload, ec);
    if (ec) co_return fail(fmt::format("Failed to read file chunk {}: {}", piece, ec.message()));
    if (size < offset + length) co_return fail(fmt::format("Failed to read file chunk {}: unexpected end of file", piece));

    const std::uint64_t last = offset + length - 1;
    QL_INFO(kUploadTag, "Uploading chunk {}/{} (bytes {}-{}/{})", piece, n, offset, last, u.total);
    net::HttpRequest request{.method = "PUT",
                             .url = u.upload_url,
                             .headers = net::Headers{{"Content-Type", u.content_type},
                                                     {"Content-Range", fmt::format("bytes {}-{}/{}", offset, last, u.total)}},
                             .body = net::FileBody{u.payload, offset, length}};
    request = bounded(std::move(request));
    request.idle_read_timeout = u.idle_limit;
    // A piece the server closed on must fail, not go again from its start.
    request.fresh_connection = true;
    // Bytes handed to the connection say nothing of what the server keeps
    // (the system's buffers take a whole piece from a server that reads
    // none of it): the progress moves only once the server answers.
    auto response = co_await client.send(std::move(request));
    if (!response) {
      // The client's text names the session's address, which authorises
      // the upload: only what went wrong is logged.
      QL_WARN(kUploadTag, "Chunk {} got no response ({})", piece,
              response.error().kind == net::NetErrorKind::Timeout ? "no byte moved within the idle bound"
                                                                  : "the connection failed or was closed");
      co_return fail(fmt::format("Chunk {} upload request failed", piece));
    }
    const auto status = response->status();
    // The body and a 308's Range are not looked at: the next piece follows
    // the bytes just sent.
    response->abort();
    if (!((status >= 200 && status < 300) || status == 308)) {
      co_return fail(fmt::format("Chunk {} upload failed with status {}", piece, net::status_text(status)));
    }
    if (auto current = co_await ask(u.guard); !current) co_return std::unexpected(current.error());
    offset += length;
    (void)cloud.events.emit("upload-progress", progress_payload(u.local_recording_id, offset, u.total, piece, n));
  }
  co_return Result<void>{};
}

Task<UploadProcessingOutcome> poll_upload_processing(const cloud::CloudServices& cloud, net::HttpClient client,
                                                     ProcessingPoll poll) {
  const std::string url = recording_upload_url(poll.environment, poll.cloud_recording_id, poll.upload_id);
  Clock& clock = cloud.clock();
  const Instant started = clock.now();
  for (;;) {
    if (auto current = co_await ask(poll.guard); !current)
      co_return UploadProcessingOutcome::failed(current.error().message);
    auto token = co_await cloud::get_valid_access_token(cloud);
    if (!token) co_return UploadProcessingOutcome::failed(token.error().message);
    net::HttpRequest request{.method = "GET",
                             .url = url,
                             .headers = net::Headers{{"Authorization", fmt::format("Bearer {}", *token)},
                                                     {"x-quillory-organization-key", poll.workspace_id}}};
    auto response = co_await client.send(bounded(std::move(request)));
    if (!response) co_return UploadProcessingOutcome::failed("Upload status request failed");
    auto body = co_await response->text();
    if (!body) co_return UploadProcessingOutcome::failed("Failed to read upload status response");
    const auto code = response->status();
    if (code < 200 || code >= 300)
      co_return UploadProcessingOutcome::failed(fmt::format("Upload status failed with status {}", net::status_text(code)));
    auto status = parse_upload_status(*body);
    if (!status) co_return UploadProcessingOutcome::failed(status.error().message);
    if (auto current = co_await ask(poll.guard); !current)
      co_return UploadProcessingOutcome::failed(current.error().message);
    QL_INFO(kUploadTag, "Processing status: phase={} progress={} recording_id=\"{}\"", status->phase,
            status->encode_progress ? fmt::format("{}", *status->encode_progress) : std::string("none"),
            status->recording_id);

    const auto& phase = status->phase;
    if (phase == "cancelled" || phase == "errored" || phase == "failed") {
      const bool coded = status->error_code && !text::is_blank(*status->error_code);
      co_return UploadProcessingOutcome::phase_failed(
          phase, coded ? fmt::format("Upload {}: {}", phase, *status->error_code) : fmt::format("Upload {}", phase));
    }
    if (auto ready = ready_recording_id(*status)) co_return UploadProcessingOutcome::completed(std::move(*ready));
    if (clock.now() - started > kStatusPollLimit) co_return UploadProcessingOutcome::failed(kStillProcessing);
    co_await sleep_for(clock, kStatusPollInterval);
  }
}

}  // namespace ql::upload
