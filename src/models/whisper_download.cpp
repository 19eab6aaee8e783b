// Fetches one catalogue model into a temporary file beside its final place and renames it there
// once its size and any pinned digest have passed. A claim on the target path keeps two downloads
// of the same file apart, while a flag registered under the file name lets others cancel the
// running one. Progress travels from the fetch callbacks to the application's events.
#define QL_LOG_TARGET "quillory_recorder_lib::models::download"
#include "models/whisper_download.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "models/download_registry.hpp"

namespace ql::models {

namespace fs = std::filesystem;

// The comparison keeps the unsigned subtraction from wrapping for sizes of 10 or less. For
// example, 78 gives 68,000,000 bytes.
std::uint64_t whisper_size_floor(std::uint64_t size_mb) { return size_mb > 10 ? (size_mb - 10) * 1'000'000 : 0; }

std::uint8_t download_percent(std::uint64_t downloaded, std::uint64_t total) {
  const double ratio = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  // Must come before the cast: clamp does not remove a NaN, and converting one to an integer is
  // undefined. An infinite ratio is brought down to 255 by the clamp.
  if (std::isnan(ratio)) return 0;
  return static_cast<std::uint8_t>(std::clamp(ratio, 0.0, 255.0));
}

// The manager and entry are taken by reference and entry is read again after the await, so the
// caller must keep both alive until the task has finished.
Task<Result<fs::path>> download_model(const ModelManager& manager, const WhisperModelInfo& entry,
                                      WhisperDownloadOptions options) {
  const RecorderApp* app = manager.app();
  if (!app) co_return fail("model downloads need the application");
  const fs::path target = manager.models_dir() / entry.file_name;
  const fs::path temp = manager.models_dir() / fmt::format("{}.download", entry.file_name);
  if (!is_plain_file_name(entry.file_name)) co_return fail(fmt::format("Model {} not found", entry.file_name));
  const std::uint64_t floor = whisper_size_floor(entry.size_mb);

  std::error_code ec;
  QL_INFO("", "Download request for model: {}", entry.file_name);
  QL_INFO("", "  Target path: {}", path_text(target));
  QL_INFO("", "  Models dir exists: {}", fs::exists(manager.models_dir(), ec));

  // Taken before any file is touched: otherwise a second request could delete the temporary file
  // the first is still writing. As a local of the coroutine it lives across the await until the
  // function returns.
  DownloadClaim claim(path_text(target));
  if (!claim.held()) co_return fail(fmt::format("{} is already being downloaded", entry.file_name));

  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
    const auto size = fs::file_size(target, ec);
    if (ec) co_return fail(ec.message());
    if (size >= floor) {
      QL_INFO("", "Model {} already exists at {} (size: {} bytes)", entry.file_name, path_text(target), size);
      co_return target;
    }
    QL_WARN("", "Model {} exists but is too small ({} bytes, expected ~{} MB). Re-downloading.", entry.file_name, size,
            entry.size_mb);
    fs::remove(target, ec);
  }
  fs::remove(temp, ec);
  QL_INFO("", "Downloading model from: {}", entry.url);

  auto flag = register_download_cancel_flag(entry.file_name);
  // Stays 0 when the server announces no length, which also switches off the comparison with the
  // announced size further down.
  std::uint64_t total = 0;
  auto client = model_http_client(options.http);
  // The callbacks refer to total, app and options in this coroutine's frame, which stays alive
  // while the fetch is awaited.
  FetchRequest request{
      .url = entry.url,
      .temp_path = temp,
      .cancel = flag,
      .max_bytes = download_size_limit(entry.size_mb * 1'000'000),
      // An error page is not a model, whatever its size.
      .accept_status = [url = entry.url](std::uint16_t status) { return models::download_status_refusal(url, status); },
      .on_start = [&](std::optional<std::uint64_t> announced) { total = announced.value_or(0); },
      .on_progress = [&](std::uint64_t written) -> Result<void> {
        if (options.log_each_chunk) QL_DEBUG("", "Download progress: {}/{}", written, total);
        nlohmann::ordered_json progress{
            {"downloaded", written}, {"percent", download_percent(written, total)}, {"total", total}};
        return app->events.emit("model-download-progress", progress);
      }};
  auto fetched = co_await fetch_to_file(app->runtime, client, std::move(request));
  // Done before the result is examined, so success, failure and cancellation all unregister the
  // flag.
  remove_download_cancel_flag_if(entry.file_name, flag);
  if (!fetched) {
    if (fetched.error().kind == FetchFailureKind::Cancelled) QL_INFO("", "Download cancelled for {}", entry.file_name);
    co_return fail(fetched.error().message);
  }

  // A body that is not installed is not kept either.
  auto reject = [&](std::string text) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(std::move(text));
  };
  // The length is read back from disk rather than taken from the progress count, so the checks
  // judge the file that would be installed.
  const std::uint64_t size = fs::file_size(temp, ec);
  if (ec) co_return reject(ec.message());
  if (total != 0 && size < total)
    co_return reject(fmt::format("Download incomplete: got {} bytes, expected {} bytes", size, total));
  if (size < floor)
    co_return reject(fmt::format("Downloaded file too small: {} bytes (expected ~{} MB). The download may have failed.",
                                 size, entry.size_mb));
  if (entry.sha256 && fetched->sha256 != *entry.sha256)
    co_return reject(fmt::format("Downloaded file does not match its checksum: {}", entry.file_name));
  // Both paths lie in the models folder, so the final name appears only for a file that passed
  // every check above.
  fs::rename(temp, target, ec);
  if (ec) co_return reject(ec.message());
  QL_INFO("", "Model downloaded successfully to {} ({} bytes)", path_text(target), size);
  co_return target;
}

}  // namespace ql::models
