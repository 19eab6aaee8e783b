#pragma once
// One model file fetched over HTTP into a temporary file of the models
// folder: the step every model download shares (Whisper files, the engine
// upgrade, Parakeet files and archives).
//
// The body is written chunk by chunk as it arrives, never held whole. The
// temporary file is created afresh (an entry already at its path is
// replaced, never followed), so what lands is only ever the body. The wait
// for the next chunk races the cancel flag and the client's idle-read
// time-out, so a stalled host neither hangs the download nor delays a
// cancellation. Every body is bounded: a host that announces or sends more
// than the caller's limit is refused, so a wrong or hostile answer cannot
// fill the disk. A fetch that fails leaves no temporary file behind.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "models/download_registry.hpp"
#include "net/http_client.hpp"

namespace ql::models {

// How model downloads reach their hosts. Redirects are followed (model hubs
// answer with a redirect to their file store); the idle-read limit ends a
// transfer on which nothing arrived for that long.
struct ModelHttpSettings {
  net::Millis connect_timeout{30'000};
  net::Millis idle_read_timeout{60'000};
};
net::HttpClient model_http_client(const ModelHttpSettings& settings);

// The largest body accepted for a model file whose catalogue gives its size
// as `expected_bytes`: the catalogue's sizes are rounded, and a model may be
// republished a little larger, so the bound is a tenth more plus 10 MB.
std::uint64_t download_size_limit(std::uint64_t expected_bytes);

// Lower-case hex SHA-256 of a whole file; the error names the file.
Result<std::string> file_sha256_hex(const std::filesystem::path& path);

struct FetchedBody {
  std::uint16_t status = 0;
  // The exact announced body length (Content-Length without a content
  // encoding), else none.
  std::optional<std::uint64_t> announced_length;
  std::uint64_t written = 0;
  // Lower-case hex SHA-256 of what was written.
  std::string sha256;
};

// Whatever the kind, the temporary file is gone when a fetch fails.
enum class FetchFailureKind {
  Request,    // the request could not be sent (connection, TLS, redirect limit)
  Refused,    // `accept_status` refused the status; no file was created
  Cancelled,  // the flag was set
  TooLarge,   // the announced length or the body passed `max_bytes`
  Stream,     // the body broke off or stalled
  File,       // the temporary file could not be created, written or flushed
  Progress,   // `on_progress` failed
};
// `message` is for the user: what happened and what they can do ("The
// download failed: huggingface.co could not be found. Check that ..."),
// never the HTTP client's or the system's raw text, which goes to the log.
struct FetchFailure {
  FetchFailureKind kind;
  std::string message;
};

// The `accept_status` of a model download: none for a 2xx status, else the
// user's sentence for the status the host answered with.
std::optional<std::string> download_status_refusal(std::string_view url, std::uint16_t status);

// The user's sentence for a download's file that could not be written:
// the disk full (ENOSPC, EDQUOT) says so, anything else names the system's
// reason.
std::string download_file_failure_words(int os_error);

struct FetchRequest {
  std::string url;
  std::filesystem::path temp_path;
  CancelFlag cancel;
  // The largest body accepted (see download_size_limit). An announced
  // length above it is refused before any file is made; a body that grows
  // past it (sent without a length, or longer than announced) is cut off:
  // "Download too large: {} bytes announced, at most {} bytes expected" and
  // "Download too large: more than the {} bytes expected at most".
  std::uint64_t max_bytes = 0;
  // Called once the status is known; an error refuses the response before
  // any file is made.
  std::function<std::optional<std::string>(std::uint16_t status)> accept_status;
  // Called once the headers are in, with the announced length.
  std::function<void(std::optional<std::uint64_t> announced)> on_start;
  // Called after every chunk with the bytes written so far.
  std::function<Result<void>(std::uint64_t written)> on_progress;
};

// Sends one GET and writes the body to `temp_path`, flushed to disk when it
// ends. Safe to run from any task; blocking file work is small (one chunk).
Task<std::expected<FetchedBody, FetchFailure>> fetch_to_file(Runtime& rt, net::HttpClient& client,
                                                                FetchRequest request);

}  // namespace ql::models
