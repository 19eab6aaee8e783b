// Turns the front end's requests about local model files into checks and file operations on the
// models folder. Each call makes its own LlmModelManager, so nothing is cached here between calls;
// what calls share is the folder, the caller's model slot and the download registry. Deleting and
// downloading claim the file name in that registry, so the two never work on one file at once. A
// download goes to a temporary file beside the target, passes its checks there, and takes the
// target's name only as the last step.
#define QL_LOG_TARGET "quillory_recorder_lib::llm"
#include "llm/model_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "llm/gguf_file.hpp"
#include "llm/model_slot.hpp"
#include "models/download_registry.hpp"
#include "models/model_manager.hpp"
#include "models/whisper_download.hpp"

namespace ql::llm {

namespace {

constexpr std::uint64_t kMegabyte = 1048576;
constexpr std::string_view kGgufMagic = "GGUF";

Result<void> require_plain_name(const std::string& file_name) {
  if (!models::is_plain_file_name(file_name)) return fail(fmt::format("Invalid model file name: {}", file_name));
  return {};
}

// Whether the file begins with the GGUF magic.
bool starts_with_gguf_magic(const fs::path& path) {
  // A file that can't be opened counts as not having the magic, so the caller needs no separate
  // error path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  std::size_t got = 0;
  // A read may return fewer bytes than asked or be interrupted by a signal, so it repeats until
  // four bytes are in. A file of three bytes ends the loop early and fails the length test below.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == sizeof head && std::string_view(head, sizeof head) == kGgufMagic;
}

}  // namespace

// The shared pointer keeps the catalogue alive for its holder, which matters to a download that is
// suspended while the slot is given other sources.
std::shared_ptr<const LlmModelSources> llm_model_sources(const LlmServices& llm) {
  if (auto chosen = llm.model_sources->get()) return chosen;
  static const auto built_in = std::make_shared<const LlmModelSources>();
  return built_in;
}

std::uint32_t ram_estimate_mb(const LlmCatalogEntry& entry) {
  if (entry.parameters == "1B" || entry.parameters == "1.1B") return 800;
  if (entry.parameters == "3B") return 1800;
  if (entry.parameters == "7B") return 4500;
  // For example, a "13B" entry of 1000 MB gives 800, and one of 2019 MB gives 1615.2, cut to 1615.
  // The clamp comes before the cast because converting a double outside the target's range is
  // undefined.
  const double estimate = static_cast<double>(entry.size_mb) * 0.8;
  return static_cast<std::uint32_t>(std::clamp(estimate, 0.0, double(std::numeric_limits<std::uint32_t>::max())));
}

Result<std::vector<LlmModelInfo>> available_llm_models(const LlmServices& llm) {
  const auto manager = QL_TRY(LlmModelManager::create());
  std::vector<LlmModelInfo> out;
  // A context length beyond 32 bits is reported as the largest 32-bit value; a plain cast would
  // wrap it to a small, wrong one.
  for (const auto& e : llm_model_sources(llm)->catalogue)
    out.push_back({e.name, e.file_name, e.size_mb, e.parameters,
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(e.context_length, UINT32_MAX)), e.description,
                   manager.is_model_file_installed(e.file_name), ram_estimate_mb(e)});
  return out;
}

Result<std::vector<std::string>> installed_llm_models() {
  return QL_TRY(LlmModelManager::create()).list_installed_llm_files();
}

Result<std::optional<std::string>> active_llm_model() {
  return QL_TRY(LlmModelManager::create()).read_active_llm_model();
}

Result<void> set_active_llm_model(LlmModelSlot& slot, const std::optional<std::string>& file_name) {
  if (file_name) QL_TRY(require_plain_name(*file_name));
  const auto manager = QL_TRY(LlmModelManager::create());
  // Written before the slot is touched: if the write fails, the loaded model stays as it was.
  // Passing no name clears the choice but leaves a loaded model in place.
  QL_TRY(manager.write_active_llm_model(file_name));
  // The runner runs the slot's model: another one there would keep serving
  // until a restart. The next use loads the chosen one.
  if (const auto loaded = slot.get(); loaded && file_name && models::path_text(loaded->filename()) != *file_name)
    clear_llm_model_path(slot);
  return {};
}

Result<bool> is_llm_model_installed(const std::string& file_name) {
  if (!models::is_plain_file_name(file_name)) return false;
  return QL_TRY(LlmModelManager::create()).is_model_file_installed(file_name);
}

Result<void> delete_llm_model(LlmModelSlot& slot, const std::string& file_name) {
  QL_TRY(require_plain_name(file_name));
  if (auto loaded = get_llm_model_path(slot); loaded && loaded->find(file_name) != std::string::npos)
    clear_llm_model_path(slot);
  const auto manager = QL_TRY(LlmModelManager::create());
  // Read before the deletion. A choice that can't be read compares unequal to the name and counts
  // as not active.
  const bool was_active = manager.read_active_llm_model() == file_name;
  // A running download would write the file again under the deletion.
  models::DownloadClaim claim(file_name);
  if (!claim.held()) return fail(fmt::format("Cannot delete {} while it is being downloaded", file_name));
  QL_TRY(manager.delete_llm_model_file(file_name));
  // The file is already gone here, so a failure to clear the choice doesn't turn the deletion into
  // an error.
  if (was_active) (void)manager.write_active_llm_model(std::nullopt);
  return {};
}

// The name is taken by value because the task outlives the call's arguments; `llm` is a reference
// and must stay valid until the task ends.
Task<Result<void>> download_llm_model(const LlmServices& llm, std::string file_name) {
  const auto sources = llm_model_sources(llm);
  const auto entry_it = std::find_if(sources->catalogue.begin(), sources->catalogue.end(),
                                     [&](const LlmCatalogEntry& e) { return e.file_name == file_name; });
  if (entry_it == sources->catalogue.end()) co_return fail(fmt::format("Model {} not found", file_name));
  const LlmCatalogEntry entry = *entry_it;
  auto manager = LlmModelManager::create();
  if (!manager) co_return std::unexpected(manager.error());
  const fs::path target = manager->dir() / entry.file_name;
  const fs::path temp = manager->dir() / (entry.file_name + ".downloading");
  const std::uint64_t expected = entry.size_mb * kMegabyte;

  // Two downloads of one model would write one temporary file.
  models::DownloadClaim claim(entry.file_name);
  if (!claim.held()) co_return fail(fmt::format("{} is already being downloaded", entry.file_name));

  std::error_code ec;
  // A symbolic link whose target is missing gets past this test, but then file_size fails and the
  // download goes ahead.
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
    if (const auto length = fs::file_size(target, ec); !ec) {
      // With size_mb 1000, expected is 1048576000 bytes and the file must be longer than 943718400
      // to be kept. The catalogue's size is only approximate, hence the margin.
      if (length > expected * 9 / 10) {
        QL_INFO("", "LLM model {} already exists ({} bytes)", entry.file_name, length);
        co_return Result<void>{};
      }
      QL_WARN("", "LLM model {} exists but is incomplete ({} bytes, expected ~{} bytes), re-downloading",
              entry.file_name, length, expected);
      fs::remove(target, ec);
    }
  }
  QL_INFO("", "Downloading LLM model from: {}", entry.url);

  auto flag = models::register_download_cancel_flag(entry.file_name);
  // Stays 0 when the server announces no length. The comparisons with the announced length are
  // then skipped, and the later checks alone judge the file.
  std::uint64_t total = 0;
  std::uint64_t written = 0;
  auto client = models::model_http_client(sources->http);
  // The callbacks refer to locals of this coroutine. That holds because the fetch is awaited right
  // here, so the frame outlives them.
  models::FetchRequest request{
      .url = entry.url,
      .temp_path = temp,
      .cancel = flag,
      // Bounded by the catalogue's size: a host cannot fill the disk.
      .max_bytes = models::download_size_limit(expected),
      .accept_status = [url = entry.url](std::uint16_t status) { return models::download_status_refusal(url, status); },
      .on_start = [&](std::optional<std::uint64_t> announced) { total = announced.value_or(0); },
      .on_progress = [&](std::uint64_t so_far) -> Result<void> {
        // Kept outside the callback because a failed fetch returns no byte count, and the
        // "incomplete" message needs one.
        written = so_far;
        QL_DEBUG("", "LLM download progress: {}/{}", written, total);
        nlohmann::ordered_json progress;
        progress["model"] = entry.file_name;
        progress["downloaded"] = written;
        progress["total"] = total;
        progress["percent"] = total == 0 ? 0 : models::download_percent(written, total);
        return llm.events.emit("llm-download-progress", progress);
      }};
  auto fetched = co_await models::fetch_to_file(llm.runtime, client, std::move(request));
  models::remove_download_cancel_flag_if(entry.file_name, flag);
  // Removes the temporary file and returns the reason. An error from the removal is dropped so
  // that it can't replace that reason.
  auto reject = [&](std::string text) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(std::move(text));
  };
  auto incomplete = [&] { return fmt::format("Download incomplete: got {} bytes, expected {} bytes", written, total); };
  if (!fetched) {
    const auto kind = fetched.error().kind;
    if (kind == models::FetchFailureKind::Cancelled) QL_INFO("", "LLM download cancelled for {}", entry.file_name);
    // A body that broke off before its announced end is an incomplete
    // download, whatever the transfer's own words for it.
    if (kind == models::FetchFailureKind::Stream && total != 0 && written < total) co_return reject(incomplete());
    co_return fail(fetched.error().message);
  }
  // From here the fetch's final count replaces the last progress report.
  written = fetched->written;
  if (total != 0 && written != total) co_return reject(incomplete());
  if (!starts_with_gguf_magic(temp))
    co_return reject(fmt::format("Downloaded file is not a GGUF model: {}", entry.file_name));
  // The magic alone proves little: a body of zeros after it, or a model cut
  // or padded, must not be installed and reported ready.
  if (auto summary = read_gguf_summary(temp); !summary) {
    QL_WARN("", "Downloaded LLM model {} is damaged: {}", entry.file_name, summary.error().message);
    co_return reject(fmt::format("Downloaded file is not a usable GGUF model: {} ({})", entry.file_name,
                                 summary.error().message));
  }
  if (written < expected * 9 / 10)
    co_return reject(fmt::format("Downloaded file too small: {} bytes (expected ~{} bytes). The download may have "
                                 "failed.",
                                 written, expected));
  // An entry without a pinned checksum skips this comparison and rests on the checks above.
  if (entry.sha256 && fetched->sha256 != *entry.sha256)
    co_return reject(fmt::format("Downloaded file does not match its checksum: {}", entry.file_name));
  // Both paths lie in the same folder, so the rename replaces any older target in one step and the
  // final name never shows a half-written file.
  fs::rename(temp, target, ec);
  if (ec) co_return fail(ec.message());
  QL_INFO("", "LLM model downloaded successfully to {} ({} bytes)", models::path_text(target), written);
  co_return Result<void>{};
}

}  // namespace ql::llm
