// Streams an HTTP body into a new temporary file while hashing and counting the same bytes, so the
// digest needs no second read. Control runs through fixed gates: send, status check, announced
// length, file creation, body read, flush to disk. One stop source ends the body read, whether the
// cause is the user's cancel, a size overrun, a failed write or a failed progress report. The
// checks after the read then decide which cause is reported. The SHA-256 helpers also serve the
// hashing of files already on disk.
#define QL_LOG_TARGET "quillory_recorder_lib::models::download"
#include "models/model_fetch.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "net/failure_words.hpp"
#include "net/headers.hpp"

namespace ql::models {

namespace fs = std::filesystem;

namespace {

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

// The context comes back initialised: callers only add bytes and then call finish_hex once.
Digest new_sha256() {
  Digest ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  return ctx;
}

// Finalises the context, which takes no more data afterwards. Two digits per byte with zero
// padding keep the text at a fixed width: SHA-256 gives 32 bytes and so 64 characters, and a byte
// of 10 becomes "0a".
std::string finish_hex(EVP_MD_CTX* ctx) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest.data(), &length);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// A file descriptor closed on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Passes ownership to the caller, who must close the descriptor. The -1 left behind keeps the
  // destructor from closing it a second time.
  int release() { return std::exchange(fd, -1); }
};

// Anything but plain decimal digits ("+5", "5, 5", an empty value) counts as no announcement
// rather than as an error. The download then goes on, bounded only by the running count.
std::optional<std::uint64_t> exact_length(const net::HttpResponse& response) {
  // A body sent with a content encoding arrives decoded: its announced
  // length is not the length written.
  if (response.headers().get("content-encoding")) return std::nullopt;
  auto text = response.headers().get("content-length");
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  if (text->empty()) return std::nullopt;
  for (char c : *text) {
    // Tested before the multiplication so that value * 10 + 9 still fits in 64 bits. A length too
    // big to hold gives none instead of wrapping to a small number that would pass the size check.
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// One write may take only part of the bytes, so the loop goes on with the rest until none are
// left. `error` is set only when the result is false.
bool write_all(int fd, std::string_view bytes, int& error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in for it; otherwise the caller could
      // report a failure with a stale or zero code.
      error = n < 0 ? errno : EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::uint64_t download_size_limit(std::uint64_t expected_bytes) {
  constexpr std::uint64_t kSlack = 10'000'000;
  const std::uint64_t tenth = expected_bytes / 10;
  // The limit saturates instead of wrapping to a tiny one. The subtraction itself cannot go below
  // zero, as `tenth` is at most a tenth of the maximum. For 100,000,000 expected bytes the result
  // is 100,000,000 + 10,000,000 + 10,000,000 = 120,000,000.
  if (expected_bytes > UINT64_MAX - tenth - kSlack) return UINT64_MAX;
  return expected_bytes + tenth + kSlack;
}

net::HttpClient model_http_client(const ModelHttpSettings& settings) {
  net::HttpClientOptions options;
  options.timeouts.connect = settings.connect_timeout;
  options.timeouts.idle_read = settings.idle_read_timeout;
  options.timeouts.whole_response = net::Millis(0);
  return net::HttpClient(options);
}

// Reads in 64 KiB pieces, so memory use does not grow with the file. An interrupted read is
// repeated, and a read of 0 bytes marks the end; an empty file gives the digest of no bytes.
Result<std::string> file_sha256_hex(const fs::path& path) {
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return fail(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  auto ctx = new_sha256();
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(fmt::format("{}: {}", path.string(), os_error_text(errno)));
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  return finish_hex(ctx.get());
}

std::optional<std::string> download_status_refusal(std::string_view url, std::uint16_t status) {
  if (status >= 200 && status <= 299) return std::nullopt;
  return net::http_status_words("The download", url, status);
}

std::string download_file_failure_words(int os_error) {
  if (os_error == ENOSPC || os_error == EDQUOT)
    return "The download failed: there is not enough free space on the disk for this model. Free some space, then "
           "try again.";
  return fmt::format("The download failed: the model could not be saved in the models folder ({}). Check that the "
                     "folder can be written to, then try again.",
                     std::generic_category().message(os_error));
}

// `request` is taken by value and lives in the coroutine frame, so the lambdas may refer to it
// across suspensions. `rt` and `client` are references and must outlive the task.
Task<std::expected<FetchedBody, FetchFailure>> fetch_to_file(Runtime& rt, net::HttpClient& client, FetchRequest request) {
  using Out = std::expected<FetchedBody, FetchFailure>;
  auto failure = [](FetchFailureKind kind, std::string text) { return Out(std::unexpect, FetchFailure{kind, std::move(text)}); };
  // The client's and the system's own words go to the log; the user gets
  // what happened and what to do.
  const auto net_failure = [&request](FetchFailureKind kind, const net::NetError& error) {
    QL_WARN("", "Download of {} failed: {}", net::url_for_log(request.url), error.message);
    return FetchFailure{kind, net::reach_failure_words("The download", request.url, error)};
  };
  const auto file_failure = [](int os_error) {
    QL_WARN("", "A download could not be written: {}", os_error_text(os_error));
    return FetchFailure{FetchFailureKind::File, download_file_failure_words(os_error)};
  };

  auto sent = co_await client.send(net::HttpRequest{.method = "GET", .url = request.url});
  if (!sent) co_return Out(std::unexpect, net_failure(FetchFailureKind::Request, sent.error()));
  auto response = std::move(*sent);

  FetchedBody body;
  body.status = response.status();
  if (request.accept_status)
    if (auto refused = request.accept_status(body.status)) co_return failure(FetchFailureKind::Refused, *refused);
  body.announced_length = exact_length(response);
  // A length equal to the limit is accepted. Without an announced length this check is skipped and
  // the count kept during the read does the work.
  if (body.announced_length && *body.announced_length > request.max_bytes)
    co_return failure(FetchFailureKind::TooLarge,
                      fmt::format("Download too large: {} bytes announced, at most {} bytes expected",
                                  *body.announced_length, request.max_bytes));
  if (request.on_start) request.on_start(body.announced_length);

  // Whatever sits at the temporary path (a stale file, or a link someone
  // placed there) is replaced, never written through.
  std::error_code ec;
  fs::remove(request.temp_path, ec);
  // O_EXCL makes the open fail if an entry is still at the path, so an unsuccessful removal above
  // shows up here as a File failure.
  Fd out{::open(request.temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (out.fd < 0) co_return Out(std::unexpect, file_failure(errno));

  // From here on every failure takes the partial file with it: a model
  // download that failed has nothing worth keeping (there is no resume).
  const auto fail_removing = [&](FetchFailure why) {
    if (out.fd >= 0) ::close(out.release());
    std::error_code ignored;
    fs::remove(request.temp_path, ignored);
    return Out(std::unexpect, std::move(why));
  };

  // The read stops on the user's cancel flag, a failed write or a body
  // past its bound.
  std::stop_source stop;
  // If cancellation was requested before this line, the callback runs at once in the constructor,
  // so an early cancel is not missed.
  std::stop_callback on_cancel(request.cancel.get_token(), [&stop] { stop.request_stop(); });
  auto digest = new_sha256();
  std::optional<FetchFailure> inner;
  auto read = co_await response.read_body(
      [&](std::string_view piece) {
        // Pieces may still arrive after a stop was requested. They are dropped, which also keeps
        // the first failure from being overwritten.
        if (inner || request.cancel.stop_requested()) return;
        int error = 0;
        if (piece.empty()) return;
        // `written` never exceeds `max_bytes`, so the subtraction cannot wrap, as adding the sizes
        // might. With a limit of 100 and 90 written, a piece of 10 passes and one of 11 is refused
        // whole.
        if (piece.size() > request.max_bytes - body.written) {
          inner = FetchFailure{FetchFailureKind::TooLarge,
                               fmt::format("Download too large: more than the {} bytes expected at most",
                                           request.max_bytes)};
          stop.request_stop();
          return;
        }
        if (!write_all(out.fd, piece, error)) {
          inner = file_failure(error);
          stop.request_stop();
          return;
        }
        // Hashed and counted only after the whole piece is written, so the digest and `written`
        // cover the same bytes.
        EVP_DigestUpdate(digest.get(), piece.data(), piece.size());
        body.written += piece.size();
        if (request.on_progress)
          if (auto reported = request.on_progress(body.written); !reported) {
            inner = FetchFailure{FetchFailureKind::Progress, reported.error().message};
            stop.request_stop();
          }
      },
      stop.get_token());

  // The cancel flag is looked at first, whatever else ended the read.
  if (request.cancel.stop_requested()) co_return fail_removing({FetchFailureKind::Cancelled, "cancelled"});
  // Comes before the read's own result: a failure noted by the callback stopped the read, so an
  // error from `read` would only be its consequence.
  if (inner) co_return fail_removing(std::move(*inner));
  if (!read) co_return fail_removing(net_failure(FetchFailureKind::Stream, read.error()));

  // The flush to disk is the one long step: it runs off the runtime.
  const int error = co_await run_blocking(rt, [fd = out.release()] {
    int e = ::fsync(fd) == 0 ? 0 : errno;
    // close can report a write error too, but an earlier fsync error is kept as the first cause.
    if (::close(fd) != 0 && e == 0) e = errno;
    return e;
  });
  if (error != 0) co_return fail_removing(file_failure(error));
  body.sha256 = finish_hex(digest.get());
  co_return body;
}

}  // namespace ql::models
