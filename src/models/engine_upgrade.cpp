#define QL_LOG_TARGET "quillory_recorder_lib::models::engine_upgrade"
#include "models/engine_upgrade.hpp"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/settings_values.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "models/model_manager.hpp"
#include "models/model_sources.hpp"
#include "models/whisper_download.hpp"

namespace ql::models {

namespace {

constexpr const char* kUpgradeTag = "[EngineUpgrade]";

// The upgrade's process-wide state, kept with the application it serves.
struct EngineUpgradeState {
  std::atomic<bool> in_progress{false};
  // Serialises every read-modify-write of the record.
  std::mutex record_mutex;
};

std::shared_ptr<EngineUpgradeState> upgrade_state(platform::AppHandle& app) {
  if (auto s = app.state.try_get<EngineUpgradeState>()) return s;
  app.state.manage(std::make_shared<EngineUpgradeState>());
  return app.state.try_get<EngineUpgradeState>();
}

std::string text_member(const nlohmann::json& record, const char* key) {
  if (record.is_object())
    if (auto it = record.find(key); it != record.end() && it->is_string()) return it->get<std::string>();
  return {};
}

// Reads the record, lets `change` edit it and writes it back, with every
// other change of the record held off.
template <class F>
void update_record(platform::AppHandle& app, F change) {
  auto state = upgrade_state(app);
  std::lock_guard lock(state->record_mutex);
  auto record = read_engine_upgrade_record(app);
  if (!record.is_object()) record = nlohmann::json::object();
  change(record);
  write_engine_upgrade_record(app, record);
}

Task<bool> recorder_is_idle(platform::AppHandle& app) {
  auto shared = app.state.try_get<app::SharedAppState>();
  if (!shared) co_return true;  // no recorder state: nothing can be recording
  auto locked = co_await shared->try_lock_for(app.runtime.clock(), kEngineUpgradeStateLockLimit);
  if (!locked) co_return false;
  auto id = co_await (*locked)->current_recording_id->get();
  co_return !id.has_value();
}

std::string choose_target(platform::AppHandle& app) {
  std::optional<std::string> language;
  if (auto value = app::read_settings_value(app, "transcription_language"); value && *value && (*value)->is_string())
    language = (*value)->get<std::string>();
  const bool multilingual = language && !language->empty() && *language != "auto" && *language != "en";
  return multilingual ? "ggml-distil-large-v3.bin" : "ggml-distil-small.en.bin";
}

Task<Result<void>> download_target(platform::AppHandle& app, const std::string& target) {
  auto sources = model_sources(app);
  const WhisperModelInfo* entry = nullptr;
  for (const auto& m : sources->whisper)
    if (m.file_name == target) entry = &m;
  if (!entry) co_return fail(fmt::format("unknown upgrade target {}", target));
  auto manager = ModelManager::create(app);
  if (!manager) co_return std::unexpected(manager.error());
  // The shared download judges an existing file by its size floor too, so
  // a truncated file of the target's name is replaced, not installed.
  auto downloaded = co_await download_model(*manager, *entry, {.http = sources->http, .log_each_chunk = false});
  if (!downloaded) co_return std::unexpected(downloaded.error());
  co_return Result<void>{};
}

Task<void> engine_upgrade_download_task(platform::AppHandle& app, std::string target) {
  auto state = upgrade_state(app);
  auto outcome = co_await download_target(app, target);
  state->in_progress.store(false);
  if (outcome) {
    update_record(app, [](nlohmann::json& r) { r["status"] = "ready"; });
    (void)app.events.emit("model-upgrade-ready", nlohmann::ordered_json{{"model", target}});
    co_await apply_engine_upgrade(app);
    co_return;
  }
  const std::string text = outcome.error().message;
  update_record(app, [&](nlohmann::json& r) {
    if (text == "cancelled") {
      r["status"] = "cancelled";
    } else {
      r["status"] = "pending";
      r["last_error"] = text;
    }
  });
  QL_WARN(kUpgradeTag, "Background download did not finish: {}", text);
}

}  // namespace

nlohmann::json read_engine_upgrade_record(platform::AppHandle& app) {
  auto value = app::read_settings_value(app, kEngineUpgradeKey);
  if (!value || !*value) return nullptr;
  return std::move(**value);
}

void write_engine_upgrade_record(platform::AppHandle& app, const nlohmann::json& record) {
  if (auto written = app::write_settings_value(app, kEngineUpgradeKey, record); !written)
    QL_WARN(kUpgradeTag, "Could not save the upgrade record: {}", written.error().message);
}

std::optional<std::string> read_explicit_transcription_backend(platform::AppHandle& app) {
  auto value = app::read_settings_value(app, "transcription_backend");
  if (!value || !*value || !(*value)->is_string()) return std::nullopt;
  auto text = (*value)->get<std::string>();
  if (text::trim_white_space(text).empty()) return std::nullopt;
  return text;
}

void init_engine_upgrade(platform::AppHandle& app) {
  // The handle is a set of references to what the program owns; copies of
  // it stay valid for as long as the program runs.
  app.events.listen("session-stopped", [app](const std::string&, const EventBus::Payload&) {
    spawn_detached(app.runtime.executor(), [app]() mutable -> Task<void> { co_await apply_engine_upgrade(app); },
                   "engine-upgrade-apply");
  });
  const auto status = text_member(read_engine_upgrade_record(app), "status");
  if (status == "ready" || status == "downloading" || status == "pending") run_engine_upgrade(app);
}

void run_engine_upgrade(platform::AppHandle& app) {
  if (read_explicit_transcription_backend(app)) {
    QL_INFO(kUpgradeTag, "Skipping: user has an explicit transcription backend");
    return;
  }
  auto state = upgrade_state(app);
  const auto previous = read_engine_upgrade_record(app);
  const auto status = text_member(previous, "status");
  if (status == "ready") {
    spawn_detached(app.runtime.executor(), [app]() mutable -> Task<void> { co_await apply_engine_upgrade(app); },
                   "engine-upgrade-apply");
    return;
  }
  if (status == "applied" || status == "cancelled") return;
  if (status == "downloading" && state->in_progress.load()) return;
  if (state->in_progress.exchange(true)) return;

  const std::string target = choose_target(app);
  update_record(app, [&](nlohmann::json& r) {
    std::uint64_t attempts = 1;
    if (auto it = r.find("attempts"); it != r.end() && it->is_number_unsigned()) attempts = it->get<std::uint64_t>() + 1;
    r = nlohmann::json{{"target_model", target}, {"status", "downloading"}, {"last_error", nullptr}, {"attempts", attempts}};
  });
  spawn_detached(
      app.runtime.executor(),
      [app, target]() mutable -> Task<void> { co_await engine_upgrade_download_task(app, target); },
      "engine-upgrade-download");
}

Task<void> apply_engine_upgrade(platform::AppHandle& app) {
  const auto record = read_engine_upgrade_record(app);
  if (text_member(record, "status") != "ready" || !record.contains("target_model") || !record["target_model"].is_string())
    co_return;
  const std::string target = record["target_model"].get<std::string>();
  const bool idle = co_await recorder_is_idle(app);

  auto backend = read_explicit_transcription_backend(app);
  if (backend && *backend != "whisper") {
    QL_INFO(kUpgradeTag, "{} installed; user has an explicit non-whisper backend — leaving settings untouched", target);
    update_record(app, [](nlohmann::json& r) { r["status"] = "applied"; });
    co_return;
  }
  if (!idle) co_return;

  auto state = upgrade_state(app);
  std::unique_lock lock(state->record_mutex);
  // Another application may have finished between the read and the lock.
  auto current = read_engine_upgrade_record(app);
  if (text_member(current, "status") != "ready") co_return;
  auto store = app::open_app_settings_file(app, "settings.json");
  if (!store) {
    QL_WARN(kUpgradeTag, "Could not open the settings to switch to {}: {}", target, store.error().message);
    co_return;
  }
  const auto old_model = (*store)->get("active_whisper_model");
  const auto old_backend = (*store)->get("transcription_backend");
  (*store)->set("active_whisper_model", target);
  (*store)->set("transcription_backend", "whisper");
  auto applied = current;
  applied["status"] = "applied";
  (*store)->set(kEngineUpgradeKey, applied);
  // The switch counts only once it is on disk; a failed save puts the
  // values back and leaves the record "ready" for the next idle moment.
  if (auto saved = (*store)->save(); !saved) {
    auto restore = [&](const char* key, const std::optional<nlohmann::json>& old) {
      if (old) (*store)->set(key, *old);
      else (*store)->remove(key);
    };
    restore("active_whisper_model", old_model);
    restore("transcription_backend", old_backend);
    (*store)->set(kEngineUpgradeKey, current);
    QL_WARN(kUpgradeTag, "Could not save the switch to {}: {}", target, saved.error().message);
    co_return;
  }
  lock.unlock();
  (void)app.events.emit("engine-upgraded", nlohmann::ordered_json{{"backend", "whisper"}, {"model", target}});
  QL_INFO(kUpgradeTag, "Swapped transcription to {} while idle", target);
}

}  // namespace ql::models
