// Reads and writes a recording's conversation as pretty-printed JSON. The three coroutines first
// resolve the path through the database, then do the disk work inside run_blocking. Save and
// append take the file's lock before touching it and keep it until they return; load takes none
// and relies on the file being replaced whole. A failure at any step returns early through
// QL_CO_TRY, so the success line is logged only after a finished write.
#define QL_LOG_TARGET "quillory_recorder_lib::summaries::chat_history"
#include "summaries/chat_history_file.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/async_mutex.hpp"
#include "core/logger.hpp"
#include "db/time.hpp"
#include "dictation/chat_history.hpp"
#include "summaries/text_files.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::summaries::ChatHistory);

namespace ql::summaries {

namespace fs = std::filesystem;

namespace {

// One lock per history file, made on first use and kept for the process:
// a recording's conversation is changed by one task at a time.
std::shared_ptr<AsyncMutex> history_lock(const fs::path& file) {
  // Protects only the map lookup and insertion. The caller waits for the returned mutex after this
  // guard is released, so one busy recording does not hold up others.
  static std::mutex guard;
  static std::map<std::string, std::shared_ptr<AsyncMutex>> locks;
  std::lock_guard lock(guard);
  // Normalising makes "a/./b" and "a/b" share one lock. It works on the text alone, so two names
  // joined by a symbolic link still get separate locks.
  auto& slot = locks[file.lexically_normal().string()];
  if (!slot) slot = std::make_shared<AsyncMutex>();
  return slot;
}

Result<ChatHistory> read_history(const fs::path& file) {
  auto text = read_text_file_if_present(file);
  if (!text) return fail(fmt::format("Failed to read chat history: {}", text.error().message));
  // Only a missing file counts as an empty conversation; a file that exists but holds no text
  // still goes to the parser.
  if (!*text) return ChatHistory{};
  auto history = json::read<ChatHistory>(**text);
  if (!history) return fail(fmt::format("Failed to parse chat history: {}", history.error().message));
  return std::move(*history);
}

Result<void> write_history(const fs::path& file, const ChatHistory& history) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(fmt::format("Failed to create directory: {}", ec.message()));
  auto written = replace_text_file(file, json::write_pretty(history));
  if (!written) return fail(fmt::format("Failed to write chat history: {}", written.error().message));
  return {};
}

}  // namespace

Task<Result<ChatHistory>> load_chat_history_file(const SummariesServices& services, std::string recording_id) {
  const auto file = QL_CO_TRY(co_await dictation::chat_history_path(services.database->get(), recording_id));
  co_return co_await run_blocking(services.runtime, [file] { return read_history(file); });
}

Task<Result<void>> save_chat_history_file(const SummariesServices& services, std::string recording_id, ChatHistory history) {
  const auto file = QL_CO_TRY(co_await dictation::chat_history_path(services.database->get(), recording_id));
  const auto lock = history_lock(file);
  auto guard = co_await lock->lock();
  QL_CO_TRY(co_await run_blocking(services.runtime, [file, history = std::move(history)] { return write_history(file, history); }));
  QL_INFO("", "Saved chat history for recording {}", recording_id);
  co_return Result<void>{};
}

Task<Result<void>> append_chat_message(const SummariesServices& services, std::string recording_id, std::string role,
                                       std::string content) {
  const auto file = QL_CO_TRY(co_await dictation::chat_history_path(services.database->get(), recording_id));
  const auto lock = history_lock(file);
  auto guard = co_await lock->lock();
  auto history = QL_CO_TRY(co_await run_blocking(services.runtime, [file] { return read_history(file); }));
  // Taken with the lock held, so waiting appends are stamped in the order they are written, as
  // long as the clock does not step back.
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(services.clock().system_now());
  history.messages.push_back({std::move(role), std::move(content), db::format_rfc3339_offset(db::UtcTime(now.time_since_epoch()))});
  QL_CO_TRY(co_await run_blocking(services.runtime, [file, history = std::move(history)] { return write_history(file, history); }));
  QL_INFO("", "Saved chat history for recording {}", recording_id);
  co_return Result<void>{};
}

}  // namespace ql::summaries
