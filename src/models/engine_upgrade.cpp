// Drives the upgrade through the statuses of a stored record: a run writes "downloading" and
// spawns the download, which leaves "ready", "cancelled" or "pending" with its error, and applying
// turns "ready" into "applied". The record survives a restart, while `in_progress` knows only this
// process's download. Applying is tried after a finished download, on "session-stopped" and when a
// run finds "ready", and it does nothing unless the record says so.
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

// The upgrade's process-wide state, kept with the application it serves.
struct EngineUpgradeState {
  // Taken with an exchange in run_engine_upgrade and cleared by the download task once the
  // download has returned.
  std::atomic<bool> in_progress{false};
  // Serialises every read-modify-write of the record.
  std::mutex record_mutex;
};

namespace {

constexpr const char* kUpgradeTag = "[EngineUpgrade]";

// A record that is no object, a missing key or a value that is not text all give "", which equals
// no status.
std::string text_member(const nlohmann::json& record, const char* key) {
  if (record.is_object())
    if (auto it = record.find(key); it != record.end() && it->is_string()) return it->get<std::string>();
  return {};
}

// Reads the record, lets `change` edit it and writes it back, with every
// other change of the record held off.
template <class F>
void update_record(const ModelServices& services, F change) {
  // `change` runs with this mutex held, and the mutex is not recursive: a `change` that called
  // update_record would never return.
  std::lock_guard lock(services.engine_upgrade->record_mutex);
  auto record = read_engine_upgrade_record(services.settings);
  // Assigning a member by name throws on an array or a text, so whatever is not an object starts
  // again as an empty one.
  if (!record.is_object()) record = nlohmann::json::object();
  change(record);
  write_engine_upgrade_record(services.settings, record);
}

Task<bool> recorder_is_idle(const ModelServices& services, const std::weak_ptr<app::SharedAppState>& app_state) {
  auto shared = app_state.lock();
  if (!shared) co_return true;  // no recorder state: nothing can be recording
  auto locked = co_await shared->try_lock_for(services.clock(), kEngineUpgradeStateLockLimit);
  // A state still locked by others after the 500 ms limit counts as busy: the switch is put off
  // rather than made on a guess.
  if (!locked) co_return false;
  auto id = co_await (*locked)->current_recording_id->get();
  co_return !id.has_value();
}

std::string choose_target(SettingsStores& settings) {
  std::optional<std::string> language;
  if (auto value = app::read_settings_value(settings, "transcription_language");
      value && *value && (*value)->is_string())
    language = (*value)->get<std::string>();
  // A stored "de" gives the multilingual large model; "en", "auto", an empty text, no value or
  // unreadable settings give the small English one.
  const bool multilingual = language && !language->empty() && *language != "auto" && *language != "en";
  return multilingual ? "ggml-distil-large-v3.bin" : "ggml-distil-small.en.bin";
}

Task<Result<void>> download_target(const ModelServices& services, const std::string& target) {
  auto sources = model_sources(services);
  // Points into `sources->whisper`, so `sources` has to stay a local of this coroutine until the
  // download has ended.
  const WhisperModelInfo* entry = nullptr;
  for (const auto& m : sources->whisper)
    if (m.file_name == target) entry = &m;
  // A target outside the catalogue fails here, before the models folder or the network is touched;
  // the caller records it as "pending" like other failures.
  if (!entry) co_return fail(fmt::format("unknown upgrade target {}", target));
  auto manager = ModelManager::create(services.recorder());
  if (!manager) co_return std::unexpected(manager.error());
  // The shared download judges an existing file by its size floor too, so
  // a truncated file of the target's name is replaced, not installed.
  auto downloaded = co_await download_model(*manager, *entry, {.http = sources->http, .log_each_chunk = false});
  if (!downloaded) co_return std::unexpected(downloaded.error());
  co_return Result<void>{};
}

// Takes its arguments by value because it runs detached, after the caller's variables are gone.
Task<void> engine_upgrade_download_task(ModelServices services, std::weak_ptr<app::SharedAppState> app_state,
                                        std::string target) {
  auto outcome = co_await download_target(services, target);
  services.engine_upgrade->in_progress.store(false);
  if (outcome) {
    // Has to be written before applying, since apply_engine_upgrade reads the record back and
    // returns at once unless it says "ready".
    update_record(services, [](nlohmann::json& r) { r["status"] = "ready"; });
    (void)services.events.emit("model-upgrade-ready", nlohmann::ordered_json{{"model", target}});
    co_await apply_engine_upgrade(services, app_state);
    co_return;
  }
  const std::string text = outcome.error().message;
  update_record(services, [&](nlohmann::json& r) {
    // The error's text alone tells a cancel from a failure, so it must match what the download
    // answers. The difference lasts: "cancelled" is final for later runs, while "pending" is taken
    // up again at the next resume.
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

std::shared_ptr<EngineUpgradeState> new_engine_upgrade_state() { return std::make_shared<EngineUpgradeState>(); }

nlohmann::json read_engine_upgrade_record(SettingsStores& settings) {
  auto value = app::read_settings_value(settings, kEngineUpgradeKey);
  // Settings that could not be read and an absent key both become a JSON null, which callers treat
  // as a record without a status.
  if (!value || !*value) return nullptr;
  return std::move(**value);
}

void write_engine_upgrade_record(SettingsStores& settings, const nlohmann::json& record) {
  if (auto written = app::write_settings_value(settings, kEngineUpgradeKey, record); !written)
    QL_WARN(kUpgradeTag, "Could not save the upgrade record: {}", written.error().message);
}

std::optional<std::string> read_explicit_transcription_backend(SettingsStores& settings) {
  auto value = app::read_settings_value(settings, "transcription_backend");
  if (!value || !*value || !(*value)->is_string()) return std::nullopt;
  auto text = (*value)->get<std::string>();
  // Blank text counts as no choice. The trimming serves this test only; the answer is the text as
  // it was stored.
  if (text::trim_white_space(text).empty()) return std::nullopt;
  return text;
}

void init_engine_upgrade(const std::shared_ptr<const ModelServices>& services,
                         std::weak_ptr<app::SharedAppState> app_state) {
  // The bus outlives the registry that owns the record and the state: the
  // listener holds neither.
  services->events.listen(
      "session-stopped", [weak = std::weak_ptr(services), app_state](const std::string&, const EventBus::Payload&) {
        auto held = weak.lock();
        if (!held) return;
        // The spawned task gets its own copy of the services, because `held` lives only until this
        // callback returns.
        spawn_detached(
            held->runtime.executor(),
            [services = *held, app_state]() -> Task<void> { co_await apply_engine_upgrade(services, app_state); },
            "engine-upgrade-apply");
      });
  resume_engine_upgrade(*services, std::move(app_state));
}

void resume_engine_upgrade(const ModelServices& services, std::weak_ptr<app::SharedAppState> app_state) {
  const auto status = text_member(read_engine_upgrade_record(services.settings), "status");
  // With no record the status is "", so nothing starts here: the very first run needs a direct
  // call of run_engine_upgrade. "applied" and "cancelled" records are left alone too.
  if (status == "ready" || status == "downloading" || status == "pending") run_engine_upgrade(services, app_state);
}

void run_engine_upgrade(const ModelServices& services, std::weak_ptr<app::SharedAppState> app_state) {
  // Comes before the record is looked at, so a chosen backend stops even a "ready" record here.
  // After a successful switch the stored backend is "whisper", which ends later runs at this point
  // as well.
  if (read_explicit_transcription_backend(services.settings)) {
    QL_INFO(kUpgradeTag, "Skipping: user has an explicit transcription backend");
    return;
  }
  auto& state = *services.engine_upgrade;
  const auto previous = read_engine_upgrade_record(services.settings);
  const auto status = text_member(previous, "status");
  // Handled ahead of the offline check because the model is already on disk and switching to it
  // needs no network.
  if (status == "ready") {
    spawn_detached(
        services.runtime.executor(),
        [services, app_state]() -> Task<void> { co_await apply_engine_upgrade(services, app_state); },
        "engine-upgrade-apply");
    return;
  }
  if (status == "applied" || status == "cancelled") return;
  // A download the user never asked for waits while the program is
  // offline; the record stays as it is, and turning offline mode off
  // resumes it.
  if (services.offline->on()) {
    QL_INFO(kUpgradeTag, "Offline mode is on; the background download waits until it is turned off");
    return;
  }
  // "downloading" without the flag was left by a process that ended midway; such a record passes
  // this line and its download is started again.
  if (status == "downloading" && state.in_progress.load()) return;
  // Settles a race between two runs: only the one that saw false goes on. It stands before the
  // record is changed, so the loser counts no attempt.
  if (state.in_progress.exchange(true)) return;

  const std::string target = choose_target(services.settings);
  update_record(services, [&](nlohmann::json& r) {
    // A stored count of 2 becomes 3; a missing, negative or non-integer count starts again at 1.
    std::uint64_t attempts = 1;
    // A count held as a signed number (as an edited file may hold it) counts
    // as well, when it is not negative.
    if (auto it = r.find("attempts"); it != r.end() && it->is_number_integer() &&
                                      (it->is_number_unsigned() || it->get<std::int64_t>() >= 0))
      attempts = it->get<std::uint64_t>() + 1;
    // Replaces the whole record, so an earlier error is cleared and other members are dropped; the
    // old count must therefore be read first.
    r = nlohmann::json{{"target_model", target}, {"status", "downloading"}, {"last_error", nullptr}, {"attempts", attempts}};
  });
  spawn_detached(
      services.runtime.executor(),
      [services, app_state, target]() -> Task<void> {
        co_await engine_upgrade_download_task(services, app_state, target);
      },
      "engine-upgrade-download");
}

Task<void> apply_engine_upgrade(ModelServices services, std::weak_ptr<app::SharedAppState> app_state) {
  const auto record = read_engine_upgrade_record(services.settings);
  if (text_member(record, "status") != "ready" || !record.contains("target_model") || !record["target_model"].is_string())
    co_return;
  const std::string target = record["target_model"].get<std::string>();
  // Asked before the mutex is taken: a std::mutex must be unlocked by the thread that locked it,
  // and a coroutine may resume on another one.
  const bool idle = co_await recorder_is_idle(services, app_state);

  auto backend = read_explicit_transcription_backend(services.settings);
  // Decided whether or not the recorder is idle, since no transcription setting changes here.
  // update_record locks the mutex itself, so this branch has to stay above the lock below.
  if (backend && *backend != "whisper") {
    QL_INFO(kUpgradeTag, "{} installed; user has an explicit non-whisper backend — leaving settings untouched", target);
    update_record(services, [](nlohmann::json& r) { r["status"] = "applied"; });
    co_return;
  }
  // The record stays "ready", and the next "session-stopped" tries again.
  if (!idle) co_return;

  // Held from the second read until the save is settled, with no suspension in between. The record
  // is set through the open store, because update_record would wait for this same mutex.
  std::unique_lock lock(services.engine_upgrade->record_mutex);
  // Another application may have finished between the read and the lock.
  auto current = read_engine_upgrade_record(services.settings);
  if (text_member(current, "status") != "ready") co_return;
  auto store = app::open_app_settings_file(services.settings, "settings.json");
  if (!store) {
    QL_WARN(kUpgradeTag, "Could not open the settings to switch to {}: {}", target, store.error().message);
    co_return;
  }
  // An empty optional remembers that the key was absent. If no backend was stored and the save
  // fails, the key is removed again instead of being left as "whisper", which would pass for the
  // user's own choice.
  const auto old_model = (*store)->get("active_whisper_model");
  const auto old_backend = (*store)->get("transcription_backend");
  (*store)->set("active_whisper_model", target);
  (*store)->set("transcription_backend", "whisper");
  // Edits a copy, as the unchanged `current` is needed to put the record back after a failed save.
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
  // Unlocked before the event goes out, so a listener that changes the record can take the mutex.
  lock.unlock();
  (void)services.events.emit("engine-upgraded", nlohmann::ordered_json{{"backend", "whisper"}, {"model", target}});
  QL_INFO(kUpgradeTag, "Swapped transcription to {} while idle", target);
}

}  // namespace ql::models
