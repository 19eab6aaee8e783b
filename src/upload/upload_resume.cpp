// Continues an upload session from the bytes the server already holds, or releases it so that the
// caller can start afresh. The run loads the stored URL, picks the payload, compares its size with
// the declared one, probes the server, sends the rest, polls processing and hands over to
// completion. A guard is awaited again between these stages, because the link may change while the
// coroutine is suspended. A reply without a value means released; a reply with a value is final,
// whether a result or an error. The probe and its range parser also serve callers that only need
// to know how much a session holds.
#define QL_LOG_TARGET "quillory_recorder_lib::upload::upload_resume"
#include "upload/upload_resume.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "db/cloud_link_queries.hpp"
#include "net/reason_phrase.hpp"
#include "upload/public_link.hpp"
#include "upload/upload_completion.hpp"
#include "upload/upload_records.hpp"
#include "upload/upload_transfer.hpp"

namespace ql::upload {

namespace fs = std::filesystem;

namespace {

constexpr const char* kResumeTag = "[Upload]";
using Reply = std::optional<Result<std::string>>;

// Wraps an error as a reply that has a value. Returning an empty optional instead would tell the
// caller to begin a fresh upload.
Reply reply_error(const Error& e) { return Result<std::string>(std::unexpected(e)); }
Reply reply_error(std::string text) { return Result<std::string>(fail(std::move(text))); }

// Serves one run() of one request. scope_ is filled in during run(), so the guards work only after
// that point.
class Resume {
 public:
  Resume(ResumeParts parts, ResumeRequest request)
      : parts_(std::move(parts)), r_(std::move(request)), client_(parts_.cloud.cloud_client(r_.environment)) {}

  Task<Reply> run() {
    // The link must carry a session id; it is dereferenced unchecked here.
    const std::string upload_id = *r_.link.recording_upload_id;
    if (!r_.link.cloud_recording_id) {
      QL_WARN(kResumeTag, "Releasing legacy upload session {} without a recording UUID", upload_id);
      co_return co_await release(upload_id);
    }
    const std::string cloud_id = *r_.link.cloud_recording_id;
    QL_INFO(kResumeTag, "Resuming server upload session {}", upload_id);
    // Must be set before the first guard, because guard_function() copies scope_ at the time it is
    // called.
    scope_ = DirectUploadScope{r_.link.local_recording_id, r_.link.workspace_id, cloud_id, upload_id, r_.environment};
    if (auto current = co_await guard(); !current) co_return reply_error(current.error());
    // The attempt before left its failure on the row; this one runs now,
    // and whatever ends it is what the row says next.
    if (auto resumed = co_await db::mark_upload_session_resumed(parts_.db, link_key(), upload_id); !resumed)
      co_return reply_error(resumed.error());
    if (r_.announce_screen_recording_share) {
      co_await announce_screen_recording_share(parts_.db, parts_.cloud.events, r_.link.local_recording_id, cloud_id,
                                               r_.link.workspace_id, r_.use_staging, r_.use_local);
    }

    const auto key = recovery_key(upload_id);
    auto stored = co_await run_blocking(parts_.cloud.runtime, [store = parts_.recovery, key] { return store->load(key); });
    // A store that fails is not a store without the URL: the session stays on its row and a later
    // attempt can still resume it. Only a definite "nothing stored" releases it.
    if (!stored) co_return reply_error(stored.error());
    if (!*stored) {
      QL_WARN(kResumeTag, "Session {} has no stored upload URL; releasing it for recovery", upload_id);
      co_return co_await release(upload_id);
    }
    const std::string upload_url = **stored;

    auto saved = parts_.recovery->location(key);
    if (!saved) co_return reply_error(saved.error());
    fs::path payload = r_.file_path;
    std::string content_type = upload_content_type(r_.file_path);
    std::error_code ec;
    // The saved payload wins over the recording's own file: the session's offsets count bytes of
    // what was sent, and for an encoded upload that is the M4A. Without one, the original file is
    // the payload.
    if (fs::exists(*saved, ec)) {
      payload = *saved;
      content_type = "audio/mp4";
    } else if (fs::exists(recording_core::with_replaced_extension(*saved, "aac-session"), ec)) {
      co_return reply_error(kSavedPayloadLost);
    }
    const std::uint64_t total = fs::file_size(payload, ec);
    if (ec) co_return reply_error(fmt::format("Failed to read file: {}", ec.message()));
    // An offset means something only within the same bytes. A session opened for 5000 bytes whose
    // payload now has 5200 is released; with no declared size on record the check is passed over.
    if (const auto declared = parts_.recovery->declared_size(key); declared && *declared != total) {
      QL_WARN(kResumeTag, "Session {} expects {} bytes but the payload holds {}; releasing it for a fresh upload",
              upload_id, *declared, total);
      co_return co_await release(upload_id);
    }

    auto position = co_await probe_session_position(client_, upload_url, total);
    if (!position) co_return reply_error(position.error());
    // No position means the session is gone, which is different from position 0, where the session
    // exists and the sending starts at the first byte.
    if (!*position) {
      QL_WARN(kResumeTag, "The cloud no longer has session {}; releasing it for a fresh upload", upload_id);
      co_return co_await release(upload_id);
    }
    const std::uint64_t offset = **position;
    if (auto current = co_await guard(); !current) co_return reply_error(current.error());
    // Nothing is left to send, which also holds for an empty payload. The chunk sender does not
    // run, so the full progress is announced here, with the last piece as the current one.
    if (offset >= total) {
      const auto n = upload_piece_count(total);
      (void)parts_.cloud.events.emit("upload-progress",
                                     EventBus::Payload{{"localRecordingId", r_.link.local_recording_id},
                                                       {"progress", 100.0f},
                                                       {"chunk", n},
                                                       {"total_chunks", n}});
    } else {
      auto sent = co_await upload_file_chunks(
          parts_.cloud, client_,
          ChunkUpload{r_.link.local_recording_id, upload_url, payload, content_type, total, offset, guard_function()});
      if (!sent) co_return reply_error(sent.error());
    }
    // The guard runs on both sides of the row change: first so that a replaced upload does not
    // mark the row as processing, then because the change itself was awaited.
    if (auto current = co_await guard(); !current) co_return reply_error(current.error());
    auto processing = co_await db::set_link_processing(parts_.db, link_key(), upload_id, std::nullopt);
    if (!processing) co_return reply_error(processing.error());
    if (auto current = co_await guard(); !current) co_return reply_error(current.error());

    auto outcome = co_await poll_upload_processing(
        parts_.cloud, client_, ProcessingPoll{r_.environment, r_.link.workspace_id, cloud_id, upload_id, guard_function()});
    // The callbacks capture copies of the scope, client, URL and total instead of this object, so
    // they do not reach back into its fields.
    CompletedUpload done{r_.link.local_recording_id, r_.link.workspace_id, environment_text(), upload_id,
                         std::move(outcome),
                         [parts = superseded_parts(), scope = scope_, client = client_]() -> Task<void> {
                           co_await abort_superseded_upload(parts, scope, client);
                         },
                         cloud_id,
                         [client = client_, upload_url, total]() -> Task<Result<std::uint64_t>> {
                           co_return co_await probe_held_bytes(client, upload_url, total);
                         },
                         total};
    co_return co_await complete_direct_upload(
        CompletionParts{parts_.db, parts_.cloud.settings, parts_.cloud.events, parts_.cloud.runtime, parts_.recovery},
        std::move(done));
  }

 private:
  std::string environment_text() const { return std::string(cloud::environment_name(r_.environment)); }
  db::LinkKey link_key() const { return {r_.link.local_recording_id, r_.link.workspace_id, environment_text()}; }
  UploadRecoveryKey recovery_key(const std::string& upload_id) const {
    return {environment_text(), r_.link.workspace_id, upload_id};
  }
  SupersededParts superseded_parts() const { return {parts_.cloud, parts_.db, parts_.recovery, parts_.suppressed}; }
  // Builds a check that owns copies of its scope and client, so it can be handed to the chunk
  // sender and the poll.
  UploadGuard guard_function() const {
    return [parts = superseded_parts(), scope = scope_, client = client_]() -> Task<Result<void>> {
      co_return co_await ensure_direct_upload_current(parts, scope, client);
    };
  }
  // The temporary function lives until the whole co_await expression ends, which the coroutine
  // needs because it reads its captures from that function object. Keep both calls in this one
  // expression.
  Task<Result<void>> guard() { co_return co_await guard_function()(); }

  // Clears the session's recovery data and takes the session off its row.
  Task<Reply> release(const std::string& upload_id) {
    // Runs on a blocking worker because clear() may wait for the gate and the credential store. If
    // the row update below then fails, the row still names the session, and a later resume that
    // finds no stored URL comes back here.
    co_await run_blocking(parts_.cloud.runtime,
                          [store = parts_.recovery, key = recovery_key(upload_id)] { store->clear(key); });
    auto released = co_await db::release_upload_session_for_retry(parts_.db, link_key(), upload_id);
    if (!released) co_return reply_error(released.error());
    // Empty on purpose: the session is released and the command goes on with a fresh upload.
    co_return std::nullopt;
  }

  // Members are initialised in the order declared, and client_ is built from parts_ and r_, so it
  // has to stay after them.
  ResumeParts parts_;
  ResumeRequest r_;
  net::HttpClient client_;
  DirectUploadScope scope_;
};

}  // namespace

// The client and URL are taken by value so that the coroutine's frame owns them while it is
// suspended.
Task<Result<std::optional<std::uint64_t>>> probe_session_position(net::HttpClient client, std::string upload_url,
                                                                  std::uint64_t total) {
  net::HttpRequest request{.method = "PUT",
                           .url = std::move(upload_url),
                           .headers = net::Headers{{"Content-Range", fmt::format("bytes */{}", total)}},
                           .connect_timeout = kUploadConnectTimeout,
                           .idle_read_timeout = kUploadIdleReadTimeout};
  auto response = co_await client.send(std::move(request));
  if (!response) co_return fail(kResumePositionUnknown);
  const auto status = response->status();
  if (status >= 200 && status < 300) co_return std::optional(total);
  // The session is open but incomplete. A 308 without a Range header means no bytes are held and
  // gives offset 0.
  if (status == 308) {
    const auto range = response->headers().get("Range");
    co_return std::optional(
        resume_offset_from_range(range ? std::optional<std::string_view>(*range) : std::nullopt, total));
  }
  if (status == 404 || status == 410) co_return std::optional<std::uint64_t>();
  co_return fail(fmt::format("Could not resume upload session: status {}", net::status_text(status)));
}

Task<Result<std::uint64_t>> probe_held_bytes(net::HttpClient client, std::string upload_url, std::uint64_t total) {
  auto position = co_await probe_session_position(std::move(client), std::move(upload_url), total);
  if (!position) co_return std::unexpected(position.error());
  co_return position->value_or(0);
}

// "bytes=0-499" with a total of 2000 gives last = 499 and offset 500. Text that cannot be read
// gives 0, so the sending starts from the beginning and no gap is left.
std::uint64_t resume_offset_from_range(std::optional<std::string_view> range, std::uint64_t total) {
  if (!range) return 0;
  for (const char c : *range)
    if (c != '\t' && (c < ' ' || c > '~')) return 0;
  // Searching from the end skips the range's start. In "bytes=0-499" the digits are "499", while
  // "0-499/2000" leaves "499/2000" and gives 0.
  const auto dash = range->rfind('-');
  if (dash == std::string_view::npos) return 0;
  std::string_view digits = range->substr(dash + 1);
  // std::from_chars does not accept a leading plus sign, so it is taken off first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  for (const char c : digits)
    if (c < '0' || c > '9') return 0;
  std::uint64_t last = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), last);
  // A number beyond 64 bits still says the server holds everything.
  if (error == std::errc::result_out_of_range) return total;
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  // The largest 64-bit value is kept as it is; adding one would wrap to 0 and ask for the whole
  // file again.
  const std::uint64_t next = last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
  return std::min(total, next);
}

Task<std::optional<Result<std::string>>> resume_upload_session(ResumeParts parts, ResumeRequest request) {
  // Lives in this coroutine's frame until run() has finished, so the pointer to it that run() uses
  // stays valid across suspensions.
  Resume resume(std::move(parts), std::move(request));
  co_return co_await resume.run();
}

}  // namespace ql::upload
