// Installs one model as a chain of coroutines: the entry point claims the folder and registers a
// cancel flag, then takes either the archive way or the file-by-file way. Both fetch through one
// shared routine that judges a body while it still has its ".download" name; a rename then puts
// the files in place. Errors travel up as Results, and a progress event that cannot be emitted
// counts as one. The manager's validation runs last and announces the finished model.
#define QL_LOG_TARGET "quillory_recorder_lib::models::parakeet"
#include "models/parakeet_download.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "models/archive_unpack.hpp"
#include "models/download_registry.hpp"
#include "models/model_fetch.hpp"
#include "models/model_manager.hpp"
#include "models/model_sources.hpp"
#include "models/parakeet_manager.hpp"

namespace ql::models {

namespace fs = std::filesystem;

namespace {

// With a scale of 95, 250 of 500 bytes give 47.5, cut to 47. Zero of zero is NaN and answers 0; a
// positive count over zero is infinite, clamps to 255 and then falls to the cap. The clamp has to
// come before the cast, as converting an out-of-range double to an integer is undefined.
std::uint64_t capped_percent(std::uint64_t done, std::uint64_t total, double scale, std::uint64_t cap) {
  const double ratio = static_cast<double>(done) / static_cast<double>(total) * scale;
  if (std::isnan(ratio)) return 0;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::clamp(ratio, 0.0, 255.0)), cap);
}

// Filled by position in the braces below, so a new field in the middle would shift the values
// after it.
struct Progress {
  std::string model_id;
  std::string file_name;
  std::uint64_t file_index = 0, total_files = 0, file_downloaded = 0, file_total = 0, overall_downloaded = 0,
                overall_total = 0, percent = 0;
  nlohmann::ordered_json payload() const {
    return {{"fileDownloaded", file_downloaded},
            {"fileIndex", file_index},
            {"fileName", file_name},
            {"fileTotal", file_total},
            {"modelId", model_id},
            {"overallDownloaded", overall_downloaded},
            {"overallTotal", overall_total},
            {"percent", percent},
            {"totalFiles", total_files}};
  }
};

Result<void> emit_progress(const ModelServices& services, const Progress& p) {
  return services.events.emit("parakeet-download-progress", p.payload());
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// One file or archive: fetched into `temp`, judged against the announced
// length, its threshold and its pin. On success `temp` holds the body.
struct FileFetch {
  // A reference, so the catalogue record must stay alive until the fetch has finished.
  const ParakeetModelFile& file;
  fs::path temp;
  std::string refused_text;  // for a 4xx/5xx status
};

struct Fetched {
  std::uint64_t written = 0;
  std::uint64_t file_total = 0;
};

// Judges the body in three steps, exact announced length, catalogue threshold, then checksum, and
// removes `temp` when one fails. The threshold still matters when the length matches, since a
// server can announce a short page and send it in full.
Task<Result<Fetched>> fetch_model_file(const ModelServices& services, net::HttpClient& client, const CancelFlag& flag,
                                       const FileFetch& job,
                                       std::function<Result<void>(std::uint64_t, std::uint64_t)> report) {
  std::uint64_t file_total = job.file.size_bytes;
  auto fetched = co_await fetch_to_file(
      services.runtime, client,
      FetchRequest{
          .url = job.file.url,
          .temp_path = job.temp,
          .cancel = flag,
          .max_bytes = download_size_limit(job.file.size_bytes),
          .accept_status = [&](std::uint16_t status) -> std::optional<std::string> {
            if (status >= 400 && status <= 599) return job.refused_text;
            return std::nullopt;
          },
          .on_start =
              [&](std::optional<std::uint64_t> announced) { file_total = announced.value_or(job.file.size_bytes); },
          .on_progress = [&](std::uint64_t written) { return report(written, file_total); }});
  if (!fetched) {
    // The fetch's text says what happened in the user's words; the cause is
    // in the log already.
    co_return fail(fetched.error().message);
  }
  const std::uint64_t written = fetched->written;
  const std::uint64_t threshold = parakeet_size_threshold(job.file.size_bytes);
  if (fetched->announced_length && written != *fetched->announced_length) {
    remove_quietly(job.temp);
    co_return fail(fmt::format("Downloaded {} with wrong size: {} bytes, expected {}", job.file.name, written,
                               *fetched->announced_length));
  }
  if (written < threshold) {
    remove_quietly(job.temp);
    co_return fail(fmt::format("Downloaded {} is incomplete: {} bytes, expected at least {}", job.file.name, written,
                               threshold));
  }
  // The built-in records carry no checksum, so this applies to catalogues that pin one. The
  // comparison is by exact text, hence the lower-case hex.
  if (job.file.sha256 && fetched->sha256 != *job.file.sha256) {
    remove_quietly(job.temp);
    co_return fail(fmt::format("Downloaded {} does not match its checksum", job.file.name));
  }
  co_return Fetched{written, file_total};
}

Task<Result<void>> per_file_path(const ModelServices& services, net::HttpClient& client, const CancelFlag& flag,
                                 const ParakeetModelInfo& model, const fs::path& folder) {
  // The total sums catalogue sizes while the done count adds real bytes, so done can pass the
  // total when files are larger than listed; the percentage is capped at 100 for that case.
  std::uint64_t overall_total = 0;
  for (const auto& f : model.files) overall_total += f.size_bytes;
  std::uint64_t overall_done = 0;
  for (std::size_t index = 0; index < model.files.size(); ++index) {
    const auto& file = model.files[index];
    const fs::path final_path = folder / file.name;
    const fs::path temp = folder / fmt::format("{}.download", file.name);
    const std::uint64_t threshold = parakeet_size_threshold(file.size_bytes);
    std::error_code ec;
    // A complete file from an earlier run is kept and its real size counted, so an interrupted
    // install resumes file by file. With a listed size of 9'380 bytes the threshold is 8'442: a
    // 9'000-byte file is skipped, an 8'000-byte one is deleted and fetched again.
    if (fs::symlink_status(final_path, ec).type() != fs::file_type::not_found) {
      const auto size = fs::file_size(final_path, ec);
      if (ec) co_return fail(ec.message());
      if (size >= threshold) {
        QL_INFO("", "File {} already exists, skipping", file.name);
        overall_done += size;
        continue;
      }
      QL_WARN("", "File {} exists but is incomplete ({} bytes, expected at least {}), re-downloading", file.name, size,
              threshold);
      fs::remove(final_path, ec);
      if (ec) co_return fail(ec.message());
    }
    remove_quietly(temp);
    QL_INFO("", "Downloading {} from {}", file.name, file.url);
    const std::uint64_t done_before = overall_done;
    auto fetched = co_await fetch_model_file(
        services, client, flag, {file, temp, fmt::format("Failed to download {} from {}", file.name, file.url)},
        [&](std::uint64_t got, std::uint64_t file_total) {
          Progress p{model.id, file.name, index, model.files.size(), got, file_total, done_before + got, overall_total};
          p.percent = capped_percent(p.overall_downloaded, overall_total, 100.0, 100);
          return emit_progress(services, p);
        });
    if (!fetched) co_return std::unexpected(fetched.error());
    // Reached only with a body that passed the checks, so a partial download never gets the final
    // name.
    fs::rename(temp, final_path, ec);
    if (ec) {
      remove_quietly(temp);
      co_return fail(ec.message());
    }
    overall_done += fetched->written;
    QL_INFO("", "Downloaded {} ({} bytes)", file.name, fetched->written);
  }
  co_return Result<void>{};
}

// The archive's temporary file and its unpack folder.
struct ArchivePaths {
  fs::path temp;
  fs::path unpack;
};

// Answers the archive's total (announced, else catalogue) length.
Task<Result<std::uint64_t>> fetch_and_install_archive(const ModelServices& services, net::HttpClient& client,
                                                      const CancelFlag& flag, const ParakeetModelInfo& model,
                                                      const fs::path& folder, const ArchivePaths& paths) {
  const ParakeetModelFile& archive = *model.archive;
  const fs::path& temp = paths.temp;
  const fs::path& unpack = paths.unpack;
  std::error_code ec;
  fs::create_directories(unpack, ec);
  if (ec) co_return fail(ec.message());

  auto fetched = co_await fetch_model_file(
      services, client, flag, {archive, temp, fmt::format("Failed to download archive from {}", archive.url)},
      [&](std::uint64_t got, std::uint64_t total) {
        Progress p{model.id, archive.name, 0, 1, got, total, got, total};
        // Stops at 95 so that the later steps still show: 98 is sent when unpacking starts and 100
        // when the install is done.
        p.percent = capped_percent(got, total, 95.0, 95);
        return emit_progress(services, p);
      });
  if (!fetched) co_return std::unexpected(fetched.error());
  const std::uint64_t file_total = fetched->file_total;
  Progress extracting{model.id, "Extracting model", 0,          1, fetched->written,
                      file_total,          fetched->written, file_total, 98};
  QL_CO_TRY(emit_progress(services, extracting));

  // Generous for any real model, small enough that a crafted archive cannot
  // fill the disk.
  std::uint64_t expected = 0;
  for (const auto& f : model.files) expected += f.size_bytes;
  // For the built-in archive model the listed files add up to 632'608'700 bytes, more than the
  // archive's 501'350'460, so the cap is twice that sum plus 256 MiB: 1'533'652'856 bytes.
  const std::uint64_t cap = 2 * std::max(expected, archive.size_bytes) + (256ull << 20);
  auto unpacked = co_await run_blocking(services.runtime, [&] { return unpack_tar_bz2(temp, unpack, cap); });
  if (!unpacked) co_return std::unexpected(unpacked.error());
  auto source = QL_CO_TRY(extract_parakeet_archive(unpack, model));
  // The unpack folder lies inside the model folder, so each move is a rename below it. An older
  // file of the same name is deleted first to clear the way.
  for (const auto& file : model.files) {
    const fs::path destination = folder / file.name;
    if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found) {
      fs::remove(destination, ec);
      if (ec) co_return fail(ec.message());
    }
    fs::rename(source / file.name, destination, ec);
    if (ec) {
      QL_WARN("", "Could not move {} into place: {}", file.name, ec.message());
      co_return fail(fmt::format("Failed to install extracted file {}", file.name));
    }
  }
  co_return file_total;
}

// The archive and its unpacked members go whichever way the install ends:
// a refused archive (a link, a bomb, missing files) must not leave
// gigabytes in the models folder.
Task<Result<void>> archive_path(const ModelServices& services, net::HttpClient& client, const CancelFlag& flag,
                                const ParakeetModelInfo& model, const fs::path& folder) {
  const ArchivePaths paths{folder / fmt::format("{}.download", model.archive->name), folder / ".extract"};
  // Leftovers of a run that was cut off would otherwise mix with the new archive's files.
  remove_quietly(paths.temp);
  remove_quietly(paths.unpack);
  auto installed = co_await fetch_and_install_archive(services, client, flag, model, folder, paths);
  remove_quietly(paths.unpack);
  remove_quietly(paths.temp);
  // Looked at after both clean-ups, so that no early return skips them.
  if (!installed) co_return std::unexpected(installed.error());
  const std::uint64_t total = *installed;
  co_return emit_progress(services, Progress{model.id, "Complete", 0, 1, total, total, total, total, 100});
}

}  // namespace

// `services` is used by reference across suspensions, so it must outlive the task; `model_id` is a
// copy.
Task<Result<fs::path>> download_parakeet_model(const ModelServices& services, std::string model_id) {
  auto manager = ParakeetModelManager::create(services);
  if (!manager) co_return std::unexpected(manager.error());
  auto model = find_parakeet_model(manager->catalogue(), model_id);
  if (!model) co_return fail(fmt::format("Unknown Parakeet model: {}", model_id));
  const fs::path folder = manager->parakeet_dir() / model->id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) co_return fail(ec.message());
  // Taken before a file in the folder is touched: two installs of one model would write the same
  // ".download" name and delete each other's files. The claim object lives until the coroutine
  // ends.
  DownloadClaim claim(path_text(folder));
  if (!claim.held()) co_return fail(fmt::format("{} is already being downloaded", model->id));
  QL_INFO("", "Downloading Parakeet model {} to {}", model->id, path_text(folder));

  auto client = model_http_client(model_sources(services)->http);
  // One flag for the whole model, so a cancellation between two files
  // still stops the download.
  auto flag = register_download_cancel_flag(model->id);
  auto installed = model->archive ? co_await archive_path(services, client, flag, *model, folder)
                                  : co_await per_file_path(services, client, flag, *model, folder);
  // Done before the outcome is examined, so success, failure and cancellation all pass through it.
  remove_download_cancel_flag_if(model->id, flag);
  if (!installed) {
    // Cancellation is recognised by its text, which fetch_model_file passes on unchanged;
    // rewording it along the way would lose this log line.
    if (installed.error().message == "cancelled") QL_INFO("", "Download cancelled for {}", model->id);
    co_return std::unexpected(installed.error());
  }
  co_return validate_parakeet_download(*manager, model->id, folder);
}

}  // namespace ql::models
