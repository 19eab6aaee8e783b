// Reads and writes four retention settings through shared templates. A pointer to an AppState
// member picks the cell and a text key names the stored copy, so each command only supplies that
// pair. Setters and getters alike lock the AppState before they touch a cell.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::storage"
#include "commands/bodies/retention_settings.hpp"

#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/settings_values.hpp"
#include "core/logger.hpp"
#include "db/maintenance_tasks.hpp"

namespace ql::commands::bodies {
namespace {

// A pointer to a member, not to a cell: it is bound to the locked state at the time of use.
// &app::AppState::auto_delete_days, for example, is a RetentionCell<std::uint64_t>.
template <class T>
using RetentionCell = app::SharedCell<T> app::AppState::*;

// A lookup without managed state gives an error, which the callers return before they read
// "enabled" or "days".
Result<std::shared_ptr<app::SharedAppState>> retention_state(Call& call) {
  return call.app().state.get<app::SharedAppState>("state", call.command());
}

// The cell first, then the stored key; the AppState mutex is held across
// both, so two setters never interleave their cell and file writes.
template <class T>
Task<Result<void>> store_retention(Call& call, std::shared_ptr<app::SharedAppState> shared, RetentionCell<T> cell,
                                   std::string_view key, T value) {
  // The shared pointer is a by-value parameter and so lives in the coroutine's frame, keeping the
  // AppState alive while the lock is held.
  auto state = co_await shared->lock();
  co_await ((*state).*cell)->set(value);
  auto store = app::open_app_settings_file(call.app(), "settings.json");
  if (!store) co_return fail(fmt::format("Failed to get settings store: {}", store.error().message));
  (*store)->set(key, nlohmann::json(value));
  // The command's result is that of the save, so success is reported only once the file was
  // written.
  co_return (*store)->save();
}

template <class T>
Task<Result<T>> read_retention(Call& call, RetentionCell<T> cell) {
  auto shared = retention_state(call);
  if (!shared) co_return std::unexpected(shared.error());
  // Waits for the mutex a setter holds until its save returns, so a getter does not report a value
  // whose setter is still at work.
  auto state = co_await (*shared)->lock();
  co_return co_await ((*state).*cell)->get();
}

Task<Result<void>> set_retention_flag(Call& call, RetentionCell<bool> cell, std::string_view key) {
  auto shared = retention_state(call);
  if (!shared) co_return std::unexpected(shared.error());
  const bool enabled = call.get<bool>("enabled");
  // The key doubles as the command's name in the log: "keep_audio_files" with true gives
  // "set_keep_audio_files: true".
  QL_INFO("[Storage]", "set_{}: {}", key, enabled);
  co_return co_await store_retention(call, std::move(*shared), cell, key, enabled);
}

}  // namespace

Task<Result<void>> set_keep_audio_files(Call& call) {
  co_return co_await set_retention_flag(call, &app::AppState::keep_audio_files, "keep_audio_files");
}

Task<Result<void>> set_auto_delete_enabled(Call& call) {
  co_return co_await set_retention_flag(call, &app::AppState::auto_delete_enabled, "auto_delete_enabled");
}

Task<Result<void>> set_auto_delete_audio_only(Call& call) {
  co_return co_await set_retention_flag(call, &app::AppState::auto_delete_audio_only, "auto_delete_audio_only");
}

Task<Result<void>> set_auto_delete_days(Call& call) {
  auto shared = retention_state(call);
  if (!shared) co_return std::unexpected(shared.error());
  // Every count is an age limit (0: everything made before the next pass);
  // the pass computes its cutoff without overflow.
  const auto days = call.get<std::uint64_t>("days");
  // Days have their own path because the argument is a number called "days". A call with 30 logs
  // "30 days", sets the cell to 30 and stores 30 under the key.
  QL_INFO("[Storage]", "set_auto_delete_days: {} days", days);
  co_return co_await store_retention(call, std::move(*shared), &app::AppState::auto_delete_days, "auto_delete_days",
                                     days);
}

Task<Result<bool>> get_keep_audio_files(Call& call) {
  co_return co_await read_retention(call, &app::AppState::keep_audio_files);
}

Task<Result<bool>> get_auto_delete_enabled(Call& call) {
  co_return co_await read_retention(call, &app::AppState::auto_delete_enabled);
}

Task<Result<std::uint64_t>> get_auto_delete_days(Call& call) {
  co_return co_await read_retention(call, &app::AppState::auto_delete_days);
}

Task<Result<bool>> get_auto_delete_audio_only(Call& call) {
  co_return co_await read_retention(call, &app::AppState::auto_delete_audio_only);
}

}  // namespace ql::commands::bodies
