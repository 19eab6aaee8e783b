#define QL_LOG_TARGET "quillory_recorder_lib::upload::upload_transfer"
#include "upload/upload_transfer.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include <boost/asio/post.hpp>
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

float percent_of(std::uint64_t sent, std::uint64_t total) {
  return static_cast<float>(sent) / static_cast<float>(total) * 100.0f;
}

// `chunk` is the number of the last accepted piece (0 while the first one
// goes).
EventBus::Payload progress_payload(const std::optional<std::string>& local_recording_id, std::uint64_t sent,
                                   std::uint64_t total, std::uint64_t chunk, std::uint64_t n) {
  return EventBus::Payload{
      {"localRecordingId", local_recording_id ? EventBus::Payload(*local_recording_id) : EventBus::Payload(nullptr)},
      {"progress", percent_of(sent, total)},
      {"chunk", chunk},
      {"total_chunks", n},
  };
}

// The progress said while a piece's bytes go, so that a payload of one
// piece (most recordings) does not read "Starting upload..." until its
// end. The client reports on its transfer thread, often; a report is said
// only when the whole percent has moved on and kUploadProgressGap has
// passed since the last one said (or the piece's start), and it is said on
// the runtime, where the accepted piece's own report follows it: a report
// still on its way when the piece ends is dropped, so the reports never go
// backwards. It holds copies of what it says, and the bus, clock and
// executor live as long as the program: the client may drop its report
// function after the upload's task is gone.
class PieceProgress : public std::enable_shared_from_this<PieceProgress> {
 public:
  PieceProgress(const cloud::CloudServices& cloud, const ChunkUpload& u, std::uint64_t offset, std::uint64_t chunk,
                std::uint64_t n)
      : events_(cloud.events), clock_(cloud.clock()), executor_(cloud.runtime.executor()),
        local_recording_id_(u.local_recording_id), total_(u.total), offset_(offset), chunk_(chunk), n_(n),
        said_at_(clock_.now()), said_whole_(whole_percent(offset)) {}

  // On the client's transfer thread only.
  void on_sent(std::uint64_t sent) {
    const auto at = offset_ + std::min(sent, total_ - offset_);
    const auto whole = whole_percent(at);
    const auto now = clock_.now();
    if (whole <= said_whole_ || now - said_at_ < kUploadProgressGap) return;
    said_whole_ = whole;
    said_at_ = now;
    boost::asio::post(executor_, [self = shared_from_this(), at] { self->say(at); });
  }
  // The piece ended (accepted or not): nothing more is said for it. Waits
  // for a report being said, so that what the caller says next follows it.
  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }

 private:
  int whole_percent(std::uint64_t at) const { return static_cast<int>(percent_of(at, total_)); }
  void say(std::uint64_t at) {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    (void)events_.emit("upload-progress", progress_payload(local_recording_id_, at, total_, chunk_, n_));
  }

  EventBus& events_;
  Clock& clock_;
  Executor executor_;
  const std::optional<std::string> local_recording_id_;
  const std::uint64_t total_, offset_, chunk_, n_;
  // Transfer thread only.
  Instant said_at_;
  int said_whole_;
  std::mutex mutex_;
  bool ended_ = false;
};

// Ends a piece's reports however the upload's task leaves the piece.
struct PieceProgressEnd {
  std::shared_ptr<PieceProgress> progress;
  ~PieceProgressEnd() { progress->end(); }
};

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
    auto progress = std::make_shared<PieceProgress>(cloud, u, offset, piece - 1, n);
    request.on_body_sent = [progress](std::uint64_t sent) { progress->on_sent(sent); };
    PieceProgressEnd progress_end{std::move(progress)};
    auto response = co_await client.send(std::move(request));
    progress_end.progress->end();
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
