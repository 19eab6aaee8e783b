// Keeps the choice of backend for transcription, assistant and summaries in settings.json, each as
// a value and an explicit flag, with a backup record of choices beside them. Changes follow one
// path: read all slots into a snapshot, alter a copy, write the copy, and put the snapshot back if
// saving fails. The async entry points run any checks first, then hold provider_settings_lock from
// the read to the save. The synchronous functions that are handed a store take no lock, so a
// caller that writes through them must hold it. The Quillory defaults replace only choices that do
// not count as explicit.
#define QL_LOG_TARGET "quillory_recorder_lib::llm::apple_intelligence"
#include "llm/provider_settings.hpp"

#include <fmt/format.h>

#include <utility>

#include "cloud/cloud_services.hpp"
#include "cloud/quillory_session.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "llm/apple_intelligence.hpp"
#include "platform/app_settings.hpp"
#include "providers/api_keys.hpp"
#include "providers/provider_services.hpp"

namespace ql::llm {
namespace {

constexpr std::string_view kBackupRecord = "struct ProviderBackendBackup";

std::string_view json_kind(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "number";
  }
}

// Null leaves out as it was, which in a fresh backup means absent, the same as a missing field.
// Another type is an error, so a damaged backup is reported and not half used.
Result<void> read_backup_text(const nlohmann::json& value, std::optional<std::string>& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return fail(fmt::format("invalid type: {}, expected a string", json_kind(value)));
  out = value.get<std::string>();
  return {};
}

Result<void> read_backup_flag(const nlohmann::json& value, std::optional<bool>& out) {
  if (value.is_null()) return {};
  if (!value.is_boolean()) return fail(fmt::format("invalid type: {}, expected a boolean", json_kind(value)));
  out = value.get<bool>();
  return {};
}

// The position is the index read_backup_field switches on and also the order of the array form, so
// the two must change together.
constexpr std::array<std::string_view, 6> kBackupFields{"transcription_backend", "llm_backend",
                                                        "summarization_backend", "transcription_backend_explicit",
                                                        "llm_backend_explicit",  "summarization_backend_explicit"};

Result<void> read_backup_field(std::size_t index, const nlohmann::json& value, ProviderBackendBackup& out) {
  switch (index) {
    case 0:
      return read_backup_text(value, out.transcription_backend);
    case 1:
      return read_backup_text(value, out.llm_backend);
    case 2:
      return read_backup_text(value, out.summarization_backend);
    case 3:
      return read_backup_flag(value, out.transcription_backend_explicit);
    case 4:
      return read_backup_flag(value, out.llm_backend_explicit);
    default:
      return read_backup_flag(value, out.summarization_backend_explicit);
  }
}

// A stored value of the wrong type counts as absent here, while the backup reader refuses it.
std::optional<std::string> text_slot(const std::optional<nlohmann::json>& slot) {
  if (slot && slot->is_string()) return slot->get<std::string>();
  return std::nullopt;
}

std::optional<bool> flag_slot(const std::optional<nlohmann::json>& slot) {
  if (slot && slot->is_boolean()) return slot->get<bool>();
  return std::nullopt;
}

// nlohmann can throw while writing JSON, for one on a string that is not valid UTF-8. Turned into
// a Result, the failure reaches the rollback in write_with_rollback instead of skipping it.
Result<void> save_store(SettingsStore& store) {
  try {
    return store.save();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

// Slot i belongs to kProviderKeys[i], and an empty slot deletes its key. That lets the same
// function undo a write: a key that was absent before is removed again.
void write_snapshot(SettingsStore& store, const ProviderBackendSnapshot& snapshot) {
  for (std::size_t i = 0; i < kProviderKeys.size(); ++i)
    store_set_or_delete_key(store, kProviderKeys[i], snapshot.slots[i]);
}

// Steps shared by every writer: all seven keys written and saved; on a
// failed save the snapshot goes back and is saved again.
Result<bool> write_with_rollback(SettingsStore& store, const ProviderBackendSnapshot& snapshot,
                                 const ProviderBackendSnapshot& working) {
  write_snapshot(store, working);
  auto saved = save_store(store);
  if (saved) return true;
  const std::string first = saved.error().message;
  // The store was given the new values before the failed save, and a later save could still write
  // them out, so the snapshot goes back in. The first message is copied beforehand so that both
  // failures can be reported.
  write_snapshot(store, snapshot);
  if (auto rolled_back = save_store(store); !rolled_back)
    return fail(fmt::format("Failed to persist Quillory provider settings: {}; failed to persist the rollback: {}",
                            first, rolled_back.error().message));
  return fail(fmt::format("Failed to persist Quillory provider settings: {}", first));
}

// Returns a reference into backup, which callers assign through, so backup must outlive it.
// Summaries takes the default branch.
std::optional<std::string>& backup_backend(ProviderBackendBackup& backup, BackendChoice choice) {
  switch (choice) {
    case BackendChoice::Transcription:
      return backup.transcription_backend;
    case BackendChoice::Assistant:
      return backup.llm_backend;
    default:
      return backup.summarization_backend;
  }
}

std::optional<bool>& backup_flag(ProviderBackendBackup& backup, BackendChoice choice) {
  switch (choice) {
    case BackendChoice::Transcription:
      return backup.transcription_backend_explicit;
    case BackendChoice::Assistant:
      return backup.llm_backend_explicit;
    default:
      return backup.summarization_backend_explicit;
  }
}

constexpr std::array<BackendChoice, 3> kChoices{BackendChoice::Transcription, BackendChoice::Assistant,
                                                BackendChoice::Summaries};

// The size test comes first so that the index is in range. "groq:large" matches and plain "groq"
// does not, which is why callers compare the bare name as well.
bool has_model_suffix(std::string_view name, std::string_view provider) {
  return name.size() > provider.size() && name.starts_with(provider) && name[provider.size()] == ':';
}

// What has to hold before a name may be saved; None saves it with no check.
enum class ChoiceTest { None, AppleLlm, AppleSpeech, OpenAi, Anthropic, Groq, Deepgram, Quillory };

// The test a listed name needs; none when the name is not listed.
std::optional<ChoiceTest> listed_choice(BackendChoice choice, std::string_view name) {
  // The two lists differ: transcription takes openai with a model suffix, while assistant and
  // summaries take only the bare name, and each list has its own Quillory backend.
  if (choice == BackendChoice::Transcription) {
    if (name == "whisper" || name == "parakeet") return ChoiceTest::None;
    if (name == "deepgram") return ChoiceTest::Deepgram;
    if (name == "apple_speech") return ChoiceTest::AppleSpeech;
    if (name == "groq" || has_model_suffix(name, "groq")) return ChoiceTest::Groq;
    if (name == "openai" || has_model_suffix(name, "openai")) return ChoiceTest::OpenAi;
    if (name == "ql_transcription") return ChoiceTest::Quillory;
    return std::nullopt;
  }
  if (name == "apple_foundation") return ChoiceTest::AppleLlm;
  if (name == "llama_run" || name == "ollama" || has_model_suffix(name, "ollama")) return ChoiceTest::None;
  if (name == "openai") return ChoiceTest::OpenAi;
  if (name == "anthropic") return ChoiceTest::Anthropic;
  if (name == "groq" || has_model_suffix(name, "groq")) return ChoiceTest::Groq;
  if (name == "ql_agent") return ChoiceTest::Quillory;
  return std::nullopt;
}

// Only looks whether a key is stored; it is not tried with the provider.
Task<bool> has_stored_key(const LlmServices& llm, providers::CloudProvider provider) {
  auto key = co_await providers::load_stored_api_key(*llm.providers, provider);
  co_return key.has_value();
}

std::string key_missing(std::string_view provider, bool transcription) {
  return fmt::format("{} API key not configured. Add your key in Settings \u2192 {}.", provider,
                     transcription ? "Cloud API Keys" : "AI & Models");
}

// A case whose condition holds breaks to the shared success at the end. The Quillory case returns
// the session check's own result, so its error reaches the caller unchanged.
Task<Result<void>> run_choice_test(const LlmServices& llm, BackendChoice choice, ChoiceTest test) {
  const bool transcription = choice == BackendChoice::Transcription;
  switch (test) {
    case ChoiceTest::None:
      break;
    case ChoiceTest::AppleLlm: {
      const auto status = get_apple_intelligence_status().llm;
      if (!status.available) co_return fail(fmt::format("Apple Foundation Models not available: {}", status.reason));
      break;
    }
    case ChoiceTest::AppleSpeech: {
      const auto status = get_apple_intelligence_status().speech;
      if (!status.available) co_return fail(fmt::format("Apple SpeechAnalyzer not available: {}", status.reason));
      break;
    }
    case ChoiceTest::OpenAi:
      if (!co_await has_stored_key(llm, providers::CloudProvider::OpenAi))
        co_return fail(key_missing("OpenAI", transcription));
      break;
    case ChoiceTest::Anthropic:
      if (!co_await has_stored_key(llm, providers::CloudProvider::Anthropic))
        co_return fail(key_missing("Anthropic", transcription));
      break;
    case ChoiceTest::Groq:
      if (!co_await has_stored_key(llm, providers::CloudProvider::Groq))
        co_return fail(key_missing("Groq", transcription));
      break;
    case ChoiceTest::Deepgram:
      if (!co_await has_stored_key(llm, providers::CloudProvider::Deepgram))
        co_return fail(key_missing("Deepgram", transcription));
      break;
    case ChoiceTest::Quillory:
      co_return co_await cloud::require_quillory_session(*llm.cloud);
  }
  co_return Result<void>{};
}

// The result is used through fmt::runtime, which the compiler does not check, so each text must
// keep exactly one placeholder. The same holds for choice_set_log.
std::string_view invalid_text(BackendChoice choice) {
  switch (choice) {
    case BackendChoice::Transcription:
      return "Invalid transcription backend: {}";
    case BackendChoice::Assistant:
      return "Invalid LLM backend: {}";
    default:
      return "Invalid summarization backend: {}";
  }
}

std::string_view choice_set_log(BackendChoice choice) {
  switch (choice) {
    case BackendChoice::Transcription:
      return "Transcription backend set to: {}";
    case BackendChoice::Assistant:
      return "LLM backend set to: {}";
    default:
      return "Summarization backend set to: {}";
  }
}

nlohmann::ordered_json backend_payload(std::string_view backend) {
  nlohmann::ordered_json payload;
  payload["backend"] = backend;
  return payload;
}

}  // namespace

// Accepts an array or an object. A short array fills only the first fields: ["groq"] sets
// transcription_backend and leaves the other five empty, while seven elements fail. Object keys
// not in kBackupFields are ignored.
Result<ProviderBackendBackup> read_provider_backend_backup(const nlohmann::json& value) {
  ProviderBackendBackup backup;
  if (value.is_array()) {
    if (value.size() > kBackupFields.size())
      return fail(fmt::format("invalid length {}, expected {} with 6 elements", value.size(), kBackupRecord));
    for (std::size_t i = 0; i < value.size(); ++i) QL_TRY(read_backup_field(i, value[i], backup));
    return backup;
  }
  if (!value.is_object()) return fail(fmt::format("invalid type: {}, expected {}", json_kind(value), kBackupRecord));
  // nlohmann keeps one value per key, so a doubled field cannot reach here.
  for (std::size_t i = 0; i < kBackupFields.size(); ++i) {
    auto found = value.find(std::string(kBackupFields[i]));
    if (found != value.end()) QL_TRY(read_backup_field(i, *found, backup));
  }
  return backup;
}

// The three backends are written even when empty, as null, while empty flags are left out.
// read_provider_backend_backup treats both as absent, so a record survives the round trip.
nlohmann::ordered_json provider_backend_backup_json(const ProviderBackendBackup& backup) {
  nlohmann::ordered_json out;
  const auto text = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  out["transcription_backend"] = text(backup.transcription_backend);
  out["llm_backend"] = text(backup.llm_backend);
  out["summarization_backend"] = text(backup.summarization_backend);
  if (backup.transcription_backend_explicit)
    out["transcription_backend_explicit"] = *backup.transcription_backend_explicit;
  if (backup.llm_backend_explicit) out["llm_backend_explicit"] = *backup.llm_backend_explicit;
  if (backup.summarization_backend_explicit)
    out["summarization_backend_explicit"] = *backup.summarization_backend_explicit;
  return out;
}

std::string_view maker_backend(BackendChoice choice) {
  return choice == BackendChoice::Transcription ? "ql_transcription" : "ql_agent";
}

// A function-local static gives the whole program one lock, made on first use. Every write covers
// all the provider keys, so without the lock a second writer could put old values back over the
// first one's change.
AsyncMutex& provider_settings_lock() {
  static AsyncMutex lock;
  return lock;
}

// Keeps the raw JSON whatever its type, so a rollback restores even a value this code cannot
// interpret.
ProviderBackendSnapshot read_provider_backend_snapshot(const SettingsStore& store) {
  ProviderBackendSnapshot snapshot;
  for (std::size_t i = 0; i < kProviderKeys.size(); ++i) snapshot.slots[i] = store.get(kProviderKeys[i]);
  return snapshot;
}

void store_set_or_delete_key(SettingsStore& store, std::string_view key, const std::optional<nlohmann::json>& value) {
  if (value) {
    store.set(key, *value);
  } else {
    store.remove(key);
  }
}

// Changes only the working copy, so an unreadable backup fails before the store is touched.
Result<void> apply_backend_choice(ProviderBackendSnapshot& working, BackendChoice choice,
                                  const std::optional<std::string>& value) {
  working.value(choice) = value ? std::optional<nlohmann::json>(*value) : std::nullopt;
  working.flag(choice) = value ? std::optional<nlohmann::json>(true) : std::nullopt;
  // The backup records what a restore goes back to. Choosing the Quillory backend therefore leaves
  // it alone, while another choice, or a clearing, is copied into it. With groq in the backup,
  // picking ollama for the assistant makes it ollama, and picking ql_agent keeps groq.
  if (value && *value == maker_backend(choice)) return {};
  if (!working.backup()) return {};
  auto backup = QL_TRY(read_provider_backend_backup(*working.backup()));
  backup_backend(backup, choice) = value;
  backup_flag(backup, choice) = value ? std::optional<bool>(true) : std::nullopt;
  working.backup() = nlohmann::json(provider_backend_backup_json(backup));
  return {};
}

Result<bool> persist_backend_choice(SettingsStore& store, BackendChoice choice, std::optional<std::string> value) {
  const auto snapshot = read_provider_backend_snapshot(store);
  auto working = snapshot;
  QL_TRY(apply_backend_choice(working, choice, value));
  return write_with_rollback(store, snapshot, working);
}

// An explicit choice other than the maker's stays; otherwise both slots come from the backup. With
// the flag true and ql_agent as maker, groq stays, while ql_agent with ollama in the backup
// becomes ollama. An empty backup field empties the slot, which deletes the key on writing.
void restore_backend_choice_from_backup(std::optional<nlohmann::json>& value, std::optional<nlohmann::json>& flag,
                                        const std::optional<std::string>& backup_backend,
                                        const std::optional<bool>& backup_flag, std::string_view maker) {
  const bool flagged = flag && flag->is_boolean() && flag->get<bool>();
  if (flagged && value && value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (!text::is_blank(text) && text != maker) return;
  }
  value = backup_backend ? std::optional<nlohmann::json>(*backup_backend) : std::nullopt;
  flag = backup_flag ? std::optional<nlohmann::json>(*backup_flag) : std::nullopt;
}

Result<bool> save_provider_settings_with_rollback(SettingsStore& store) {
  const auto snapshot = read_provider_backend_snapshot(store);
  auto working = snapshot;
  if (!working.backup()) return false;
  auto backup = QL_TRY(read_provider_backend_backup(*working.backup()));
  for (auto choice : kChoices)
    restore_backend_choice_from_backup(working.value(choice), working.flag(choice), backup_backend(backup, choice),
                                       backup_flag(backup, choice), maker_backend(choice));
  // Removed in the same write as the restored choices, so a second call finds nothing to restore
  // and returns false.
  working.backup().reset();
  return write_with_rollback(store, snapshot, working);
}

// Sets values only; the flags stay as they were, so the defaults do not turn into explicit
// choices. The snapshot must be the one just read from this store, since a failed save goes back
// to it. With write false the store is not touched.
Result<bool> persist_quillory_provider_defaults(const ProviderBackendSnapshot& snapshot, SettingsStore& store,
                                                bool transcription, bool assistant, bool summaries, bool write) {
  auto working = snapshot;
  // Indexed by the enum's number, so BackendChoice must run transcription 0, assistant 1,
  // summaries 2.
  const bool switched[] = {transcription, assistant, summaries};
  for (auto choice : kChoices)
    if (switched[static_cast<int>(choice)]) working.value(choice) = nlohmann::json(std::string(maker_backend(choice)));
  if (!write) return false;
  return write_with_rollback(store, snapshot, working);
}

// A stored flag decides. Without one the name does: the names listed below count as defaults,
// others as an explicit choice. For the assistant, llama_run gives false and ollama true; for
// transcription, whisper gives false and parakeet true.
bool infer_backend_explicit(std::optional<bool> flag, bool assistant_or_summaries,
                            const std::optional<std::string>& value) {
  if (flag) return *flag;
  if (!value) return false;
  const auto trimmed = text::trim_white_space(*value);
  if (trimmed.empty()) return false;
  if (assistant_or_summaries) return trimmed != "ql_agent" && trimmed != "llama_run" && trimmed != "apple_foundation";
  return trimmed != "whisper" && trimmed != "apple_speech" && trimmed != "ql_transcription";
}

bool is_choice_explicit(const ProviderBackendSnapshot& snapshot, BackendChoice choice) {
  return infer_backend_explicit(flag_slot(snapshot.flag(choice)), choice != BackendChoice::Transcription,
                                text_slot(snapshot.value(choice)));
}

Task<Result<void>> set_backend_choice(const LlmServices& llm, BackendChoice choice, std::string_view backend) {
  const std::string name(text::trim_white_space(backend));
  const auto test = listed_choice(choice, name);
  if (!test) co_return fail(fmt::format(fmt::runtime(invalid_text(choice)), name));
  // Runs before the lock is taken, as it may wait on key storage or the session, and other
  // settings writers need not wait with it.
  QL_CO_TRY(co_await run_choice_test(llm, choice, *test));
  auto guard = co_await provider_settings_lock().lock();
  auto store = QL_CO_TRY(platform::open_app_settings_file(llm.settings, "settings.json"));
  QL_CO_TRY(persist_backend_choice(*store, choice, name));
  QL_INFO("", "{}", fmt::format(fmt::runtime(choice_set_log(choice)), name));
  co_return Result<void>{};
}

Task<Result<void>> clear_transcription_backend(SettingsStores& settings) {
  auto guard = co_await provider_settings_lock().lock();
  auto store = QL_CO_TRY(platform::open_app_settings_file(settings, "settings.json"));
  // Clearing needs no test: it empties the value and the flag, and those in the backup if there is
  // one.
  QL_CO_TRY(persist_backend_choice(*store, BackendChoice::Transcription, std::nullopt));
  QL_INFO("", "Transcription backend choice cleared (reverted to default)");
  co_return Result<void>{};
}

Result<bool> is_transcription_backend_explicit(SettingsStores& settings) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, "settings.json"));
  return is_choice_explicit(read_provider_backend_snapshot(*store), BackendChoice::Transcription);
}

Task<Result<bool>> apply_quillory_provider_defaults(const LlmServices& llm) {
  QL_CO_TRY(co_await cloud::require_quillory_session(*llm.cloud));
  auto guard = co_await provider_settings_lock().lock();
  auto store = QL_CO_TRY(platform::open_app_settings_file(llm.settings, "settings.json"));
  const auto snapshot = read_provider_backend_snapshot(*store);
  bool switched[3] = {};
  for (auto choice : kChoices) {
    const auto value = text_slot(snapshot.value(choice));
    // An absent value differs from the maker's name and so is switched. With nothing stored for
    // transcription, anthropic for the assistant and ql_agent for summaries, all without flags,
    // only transcription is switched.
    switched[static_cast<int>(choice)] = !is_choice_explicit(snapshot, choice) && value != maker_backend(choice);
  }
  if (!switched[0] && !switched[1] && !switched[2]) co_return false;
  QL_CO_TRY(persist_quillory_provider_defaults(snapshot, *store, switched[0], switched[1], switched[2], true));
  constexpr const char* kEvents[] = {"transcription-backend-changed", "assistant-backend-changed",
                                     "summarization-backend-changed"};
  // Sent after the save, so no event announces a choice that was rolled back. A failed emit is
  // ignored, as the settings are already stored.
  for (auto choice : kChoices)
    if (switched[static_cast<int>(choice)])
      (void)llm.events.emit(kEvents[static_cast<int>(choice)], backend_payload(maker_backend(choice)));
  QL_INFO("", "Applied authenticated Quillory provider defaults (transcription={}, assistant={}, summarization={})",
          switched[0], switched[1], switched[2]);
  co_return true;
}

}  // namespace ql::llm
