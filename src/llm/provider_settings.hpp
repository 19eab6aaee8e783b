#pragma once
// The three engine choices the user makes (transcription, assistant,
// summaries) and their persistence. Each choice is a backend name in
// "settings.json" with a companion "_explicit" flag telling a user's choice
// from a default that the Quillory sign-in may replace; a seventh key may
// hold the choices to put back when the Quillory defaults are undone.
//
// Every change reads all seven keys, changes a copy, writes all seven back
// and saves; when the save fails the untouched copy is written back and
// saved again, so the store's memory never keeps a change the file did not
// take. Writers hold provider_settings_lock() across the whole step.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/async_mutex.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"
#include "llm/llm_services.hpp"

namespace ql::llm {

inline constexpr const char* kProviderBackupKey = "quillory_provider_defaults_backup";

// The choices to put back when the Quillory defaults are undone; a missing
// field is absent.
struct ProviderBackendBackup {
  std::optional<std::string> transcription_backend;
  std::optional<std::string> llm_backend;
  std::optional<std::string> summarization_backend;
  std::optional<bool> transcription_backend_explicit;
  std::optional<bool> llm_backend_explicit;
  std::optional<bool> summarization_backend_explicit;
  bool operator==(const ProviderBackendBackup&) const = default;
};

inline auto json_declaration(std::type_identity<ProviderBackendBackup>) {
  using namespace ql::json::decl;
  using B = ProviderBackendBackup;
  return record<B>("ProviderBackendBackup", field("transcription_backend", &B::transcription_backend),
                   field("llm_backend", &B::llm_backend), field("summarization_backend", &B::summarization_backend),
                   field("transcription_backend_explicit", &B::transcription_backend_explicit),
                   field("llm_backend_explicit", &B::llm_backend_explicit),
                   field("summarization_backend_explicit", &B::summarization_backend_explicit));
}

// A stored backup: an object or an array of the six values; a missing field
// or null is absent. Anything else (null itself included) is the reader's
// error text.
Result<ProviderBackendBackup> read_provider_backend_backup(const nlohmann::json& value);
// The written form: the three backends always present (text or null), each
// flag only when it has a value.
nlohmann::ordered_json provider_backend_backup_json(const ProviderBackendBackup& backup);

enum class BackendChoice { Transcription, Assistant, Summaries };

// The seven keys in the order of every write.
inline constexpr std::array<const char*, 7> kProviderKeys{kProviderBackupKey,
                                                          "transcription_backend",
                                                          "llm_backend",
                                                          "summarization_backend",
                                                          "transcription_backend_explicit",
                                                          "llm_backend_explicit",
                                                          "summarization_backend_explicit"};

// One stored value per key of kProviderKeys, absent when the key is missing.
struct ProviderBackendSnapshot {
  std::array<std::optional<nlohmann::json>, 7> slots;
  std::optional<nlohmann::json>& backup() { return slots[0]; }
  const std::optional<nlohmann::json>& backup() const { return slots[0]; }
  std::optional<nlohmann::json>& value(BackendChoice choice) { return slots[1 + static_cast<int>(choice)]; }
  const std::optional<nlohmann::json>& value(BackendChoice choice) const { return slots[1 + static_cast<int>(choice)]; }
  std::optional<nlohmann::json>& flag(BackendChoice choice) { return slots[4 + static_cast<int>(choice)]; }
  const std::optional<nlohmann::json>& flag(BackendChoice choice) const { return slots[4 + static_cast<int>(choice)]; }
  bool operator==(const ProviderBackendSnapshot&) const = default;
};

// "ql_transcription" for transcription, "ql_agent" for the other two.
std::string_view maker_backend(BackendChoice choice);

// Serialises every writer of the seven keys, in this process.
AsyncMutex& provider_settings_lock();

ProviderBackendSnapshot read_provider_backend_snapshot(const SettingsStore& store);
// Absent deletes the key; a value sets it (in memory only).
void store_set_or_delete_key(SettingsStore& store, std::string_view key, const std::optional<nlohmann::json>& value);

// The choice's value and flag (true) become `value`, or both go when none.
// Unless the value is the maker's backend, a stored backup's entry for the
// choice follows (an unreadable backup is the reader's error).
Result<void> apply_backend_choice(ProviderBackendSnapshot& working, BackendChoice choice,
                                  const std::optional<std::string>& value);

// Under provider_settings_lock(): snapshot, change, write, save, roll back.
// True when saved; errors: the backup's reader, or "Failed to persist
// Quillory provider settings: <E1>[; failed to persist the rollback: <E2>]".
Result<bool> persist_backend_choice(SettingsStore& store, BackendChoice choice, std::optional<std::string> value);
// The restore of the backed-up choices: false (nothing written) without a
// backup; otherwise each choice is put back unless the user has since made
// an explicit choice other than the maker's backend, and the backup goes.
Result<bool> save_provider_settings_with_rollback(SettingsStore& store);
// Writes the maker's backends into the switched choices of the caller's
// snapshot (flags and backup as read); false without `write`.
Result<bool> persist_quillory_provider_defaults(const ProviderBackendSnapshot& snapshot, SettingsStore& store,
                                                bool transcription, bool assistant, bool summaries, bool write);
void restore_backend_choice_from_backup(std::optional<nlohmann::json>& value, std::optional<nlohmann::json>& flag,
                                        const std::optional<std::string>& backup_backend,
                                        const std::optional<bool>& backup_flag, std::string_view maker);

// Whether a stored choice is the user's: the flag when there is one;
// otherwise a non-blank value other than the defaults ("ql_agent",
// "llama_run", "apple_foundation" for the assistant and summaries;
// "whisper", "apple_speech", "ql_transcription" for transcription).
bool infer_backend_explicit(std::optional<bool> flag, bool assistant_or_summaries,
                            const std::optional<std::string>& value);
// The same over a snapshot's slots (a flag that is not a boolean and a value
// that is not a text count as missing).
bool is_choice_explicit(const ProviderBackendSnapshot& snapshot, BackendChoice choice);

// ---- the setters and readers the commands answer with ----

// The trimmed name checked (the list of the choice, then its key or sign-in
// test), then persisted under the lock and logged. Errors: "Invalid LLM
// backend: <name>" and the like, the tests' texts, the store's texts.
Task<Result<void>> set_backend_choice(const LlmServices& llm, BackendChoice choice, std::string_view backend);
// Removes the transcription choice (value and flag).
Task<Result<void>> clear_transcription_backend(SettingsStores& settings);
// is_transcription_backend_explicit; errors: the store's text.
Result<bool> is_transcription_backend_explicit(SettingsStores& settings);

// After sign-in: every choice the user did not make switches to the
// maker's backend. True when something was switched and saved (its events
// sent on the record's bus), false when nothing needed it.
Task<Result<bool>> apply_quillory_provider_defaults(const LlmServices& llm);

}  // namespace ql::llm
