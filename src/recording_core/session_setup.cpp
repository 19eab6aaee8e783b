/*
 * Derives a session's transcription metadata from the backend setting, and supplies a stand-by
 * lifecycle that refuses to start when no capture is installed.
 */
#include "recording_core/session_setup.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"

namespace ql::recording_core {

TranscriptionMetadata transcription_metadata_for_backend(std::string_view backend) {
  TranscriptionMetadata m;
  for (std::string_view provider : {"groq", "openai"}) {
    // The size test keeps the index in range. "groq: abc " gives provider "groq" and model "abc";
    // "groq:" gives the provider with no model.
    if (backend.size() > provider.size() && backend.starts_with(provider) && backend[provider.size()] == ':') {
      m.provider = std::string(provider);
      const std::string_view model = text::trim_white_space(backend.substr(provider.size() + 1));
      if (!model.empty()) m.model = std::string(model);
      break;
    }
  }
  // Other text is kept whole, so "deepgram:x" becomes the provider "deepgram:x" and gets
  // "channel", not "deepgram".
  if (!m.provider) m.provider = std::string(backend);
  m.diarization_mode = *m.provider == "deepgram"           ? "deepgram"
                       : *m.provider == "ql_transcription" ? "quillory"
                       : *m.provider == "openai"           ? "none"
                                                           : "channel";
  return m;
}

std::string read_transcription_backend(SettingsStores& settings) {
  const auto file = settings_file_path();
  if (!file) return "whisper";
  if (auto store = settings.open(*file)) {
    // A value of another JSON type counts as absent and falls through to the default.
    if (auto value = (*store)->get("transcription_backend"); value && value->is_string())
      return value->get<std::string>();
  }
  return "whisper";
}

namespace {
class UnavailableSessionLifecycle final : public SessionLifecycle {
 public:
  Task<Result<void>> setup_resources(const StartSessionParams&, RecordingContext&) override {
    // The state machine stores this text as the last start error and stays idle.
    co_return fail(kCaptureUnavailable);
  }
  Task<void> teardown_resources(RecordingContext&) override { co_return; }
};
}  // namespace

SessionLifecycleFactory unavailable_session_lifecycle_factory() {
  return [](SessionHooks) -> std::shared_ptr<SessionLifecycle> {
    return std::make_shared<UnavailableSessionLifecycle>();
  };
}

}  // namespace ql::recording_core
