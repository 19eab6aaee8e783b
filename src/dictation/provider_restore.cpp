#define QL_LOG_TARGET "quillory_recorder_lib::dictation::provider_restore"
#include "dictation/provider_restore.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "app/settings_values.hpp"
#include "recording_core/session_setup.hpp"
#include "core/logger.hpp"
#include "json/text.hpp"

namespace ql::dictation {
namespace {

struct EnginePair {
  const char* backend_key;
  const char* explicit_key;
  const char* quillory_default;
  std::optional<std::string> ProviderBackendBackup::*backup_backend;
  std::optional<bool> ProviderBackendBackup::*backup_explicit;
};

constexpr std::array<EnginePair, 3> kEnginePairs{{
    {"transcription_backend", "transcription_backend_explicit", "ql_transcription",
     &ProviderBackendBackup::transcription_backend, &ProviderBackendBackup::transcription_backend_explicit},
    {"llm_backend", "llm_backend_explicit", "ql_agent", &ProviderBackendBackup::llm_backend,
     &ProviderBackendBackup::llm_backend_explicit},
    {"summarization_backend", "summarization_backend_explicit", "ql_agent",
     &ProviderBackendBackup::summarization_backend, &ProviderBackendBackup::summarization_backend_explicit},
}};

// The seven keys in the order they are written.
constexpr std::array<const char*, 7> kProviderKeys{
    kProviderBackupKey,           "transcription_backend",  "llm_backend",
    "summarization_backend",      "transcription_backend_explicit", "llm_backend_explicit",
    "summarization_backend_explicit"};

using ProviderValues = std::array<std::optional<nlohmann::json>, kProviderKeys.size()>;

std::size_t provider_key_index(std::string_view key) {
  for (std::size_t i = 0; i < kProviderKeys.size(); ++i)
    if (key == kProviderKeys[i]) return i;
  return kProviderKeys.size();
}

ProviderValues snapshot_provider_keys(const SettingsStore& store) {
  ProviderValues values;
  for (std::size_t i = 0; i < kProviderKeys.size(); ++i) values[i] = store.get(kProviderKeys[i]);
  return values;
}

// An engine keeps its current choice when the user chose it explicitly and
// it is not the Quillory default.
bool keeps_current_choice(const ProviderValues& current, const EnginePair& pair) {
  const auto& chosen = current[provider_key_index(pair.explicit_key)];
  const auto& backend = current[provider_key_index(pair.backend_key)];
  if (!chosen || !chosen->is_boolean() || !chosen->get<bool>()) return false;
  if (!backend || !backend->is_string()) return false;
  const auto& text = backend->get_ref<const std::string&>();
  return !json::is_blank(text) && text != pair.quillory_default;
}

ProviderValues planned_provider_keys(const ProviderValues& current, const ProviderBackendBackup& backup) {
  ProviderValues planned = current;
  planned[0].reset();  // the backup goes
  for (const auto& pair : kEnginePairs) {
    if (keeps_current_choice(current, pair)) continue;
    auto& backend = planned[provider_key_index(pair.backend_key)];
    auto& chosen = planned[provider_key_index(pair.explicit_key)];
    const auto& backup_backend = backup.*pair.backup_backend;
    const auto& backup_explicit = backup.*pair.backup_explicit;
    backend = backup_backend ? std::optional<nlohmann::json>(*backup_backend) : std::nullopt;
    chosen = backup_explicit ? std::optional<nlohmann::json>(*backup_explicit) : std::nullopt;
  }
  return planned;
}

Result<void> write_provider_keys(SettingsStore& store, const ProviderValues& values) {
  for (std::size_t i = 0; i < kProviderKeys.size(); ++i) {
    if (values[i]) {
      store.set(kProviderKeys[i], *values[i]);
    } else {
      store.remove(kProviderKeys[i]);
    }
  }
  try {
    return store.save();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

nlohmann::ordered_json transcription_backend_changed(std::string backend) {
  nlohmann::ordered_json payload;
  payload["backend"] = std::move(backend);
  payload["modelId"] = nullptr;
  return payload;
}

}  // namespace

Task<Result<bool>> restore_provider_preferences_backup(platform::AppHandle app,
                                                       std::shared_ptr<app::SharedAppState> state) {
  auto locked = co_await state->lock();
  auto store = app::open_app_settings_file(app, "settings.json");
  if (!store) co_return std::unexpected(store.error());
  const ProviderValues snapshot = snapshot_provider_keys(**store);
  if (!snapshot[0]) co_return false;
  auto backup = json::from_value<ProviderBackendBackup>(*snapshot[0]);
  if (!backup) co_return std::unexpected(backup.error());

  if (auto saved = write_provider_keys(**store, planned_provider_keys(snapshot, *backup)); !saved) {
    // Everything goes back as it was, the backup included, so a later
    // call can try again.
    const std::string first = saved.error().message;
    if (auto rolled_back = write_provider_keys(**store, snapshot); !rolled_back)
      co_return fail(fmt::format("Failed to persist Quillory provider settings: {}; failed to persist the rollback: {}",
                                 first, rolled_back.error().message));
    co_return fail(fmt::format("Failed to persist Quillory provider settings: {}", first));
  }

  (void)app.events.emit("transcription-backend-changed",
                        transcription_backend_changed(audio::read_transcription_backend(app)));
  (void)app.events.emit("assistant-backend-changed", nullptr);
  (void)app.events.emit("summarization-backend-changed", nullptr);
  QL_INFO("", "Pre-Quillory provider preferences restored");
  co_return true;
}

}  // namespace ql::dictation
