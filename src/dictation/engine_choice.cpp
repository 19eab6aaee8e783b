// Turns two settings, the dictation choice and the general transcription backend, into the engines
// that serve a dictation. The stream side maps the effective name straight to a provider. The clip
// side passes both values through one picking step and falls back to an installed Whisper model
// when that step gives nothing. The command pair reads and writes the stored dictation key, and no
// value is cached here between calls.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::apple_intelligence"
#include "dictation/engine_choice.hpp"

#include <algorithm>

#include "app/settings_values.hpp"
#include "core/text.hpp"
#include "recording_core/session_setup.hpp"
#include "core/logger.hpp"
#include "dictation/dictation_begin.hpp"
#include "models/whisper_catalogue.hpp"

namespace ql::dictation {

std::optional<std::string> read_dictation_choice(SettingsStores& settings) {
  auto stored = app::read_settings_value(settings, "dictation_stt_backend");
  // A failed read, an absent key and a value that is not a string all end here, so get_ref below
  // is reached only for a string and cannot throw.
  if (!stored || !*stored || !(*stored)->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim_white_space((*stored)->get_ref<const std::string&>());
  if (trimmed.empty() || trimmed == "auto") return std::nullopt;
  return std::string(trimmed);
}

bool is_known_transcription_backend(std::string_view name) {
  static constexpr std::string_view kNames[] = {"whisper",          "parakeet", "apple_speech",
                                                "ql_transcription", "groq",     "openai"};
  if (std::ranges::find(kNames, name) != std::end(kNames)) return true;
  return name.starts_with("ql_transcription:") || name.starts_with("groq:") || name.starts_with("openai:");
}

std::optional<std::string> pick_dictation_transcription_backend(const std::optional<std::string>& dictation,
                                                                const std::string& transcription) {
  // A given choice is decisive even when unknown: "deepgram" with a transcription backend of
  // "parakeet" gives none here, not "parakeet".
  if (dictation) return is_known_transcription_backend(*dictation) ? dictation : std::nullopt;
  if (is_known_transcription_backend(transcription)) return transcription;
  return std::nullopt;
}

std::optional<DictationStreamProvider> resolve_dictation_stt_backend(SettingsStores& settings) {
  const std::string name = read_dictation_stt_backend(settings);
  if (name == "apple_speech") return DictationStreamProvider{DictationStreamProviderKind::AppleSpeech, std::nullopt};
  if (name == "deepgram") return DictationStreamProvider{DictationStreamProviderKind::Deepgram, std::nullopt};
  if (name == "ql_transcription") return DictationStreamProvider{DictationStreamProviderKind::Quillory, std::nullopt};
  constexpr std::string_view kCloudPrefix = "ql_transcription:";
  if (name.starts_with(kCloudPrefix)) {
    const std::string model = name.substr(kCloudPrefix.size());
    // The model must equal a listed one exactly, case included; otherwise the caller gets no
    // provider at all, not one with a default model.
    if (std::ranges::find(kQuilloryStreamModels, model) != std::end(kQuilloryStreamModels))
      return DictationStreamProvider{DictationStreamProviderKind::Quillory, model};
    QL_WARN("[dictation]", "unsupported Quillory transcription model {}", model);
  }
  return std::nullopt;
}

// The model catalogue still takes the whole handle (the services record's
// seam).
std::string resolve_local_dictation_backend(const DictationServices& services) {
  const auto choice = read_dictation_choice(services.settings);
  const std::string transcription = recording_core::read_transcription_backend(services.settings);
  if (auto picked = pick_dictation_transcription_backend(choice, transcription)) return *picked;
  if (choice)
    QL_INFO("[dictation]", "explicit STT backend '{}' has no local dictation path; using selected local fallback",
            *choice);
  // Reached with an unknown explicit choice, or with no choice and an unknown transcription name.
  // With "deepgram" chosen and "parakeet" stored for transcription, an installed Whisper model
  // gives "whisper"; without one the answer is "parakeet".
  if (models::find_whisper_model(services.recorder())) return "whisper";
  return transcription;
}

std::string get_dictation_stt_backend(SettingsStores& settings) {
  return read_dictation_choice(settings).value_or("auto");
}

Result<void> set_dictation_stt_backend(SettingsStores& settings, std::string_view backend) {
  const std::string trimmed(text::trim_white_space(backend));
  auto store = QL_TRY(app::open_app_settings_file(settings, "settings.json"));
  // The comparison is case sensitive, so "Auto" is stored and read back as an engine name.
  if (trimmed.empty() || trimmed == "auto") {
    store->remove("dictation_stt_backend");
  } else {
    store->set("dictation_stt_backend", trimmed);
  }
  QL_TRY(store->save());
  QL_INFO("", "Dictation STT backend set to: {}", trimmed);
  return {};
}

}  // namespace ql::dictation
