/*
 * Assembles the transcription server's configuration from an engine, a remote transcriber and
 * callbacks into the application. The model search and the missing-model message run when the
 * server calls them, so a changed language setting counts in the next message without a new
 * configuration.
 */
#include "models/local_engine.hpp"

#include "models/whisper_catalogue.hpp"
#include "platform/app_settings.hpp"
#include "transcription/server_protocol.hpp"
#include "transcription/whisper_engine.hpp"

namespace ql::models {

std::string missing_model_message(SettingsStores& settings) {
  std::optional<std::string> language;
  // Settings that cannot be opened, or a language that is not text, leave `language` empty; a
  // model is still recommended then.
  if (auto store = platform::open_app_settings_file(settings, "settings.json"))
    if (auto v = (*store)->get("transcription_language"); v && v->is_string()) language = v->get<std::string>();
  return missing_whisper_model_message(recommended_whisper_model(language));
}

transcription::TranscriptionServerConfig local_transcription_server_config(
    RecorderApp app, std::shared_ptr<transcription::SpeechEngine> engine,
    std::shared_ptr<transcription::RemoteTranscriber> remote) {
  transcription::TranscriptionServerConfig config;
  config.engine = std::move(engine);
  // A null engine is replaced here, so the configuration leaves with one set.
  if (!config.engine) config.engine = std::make_shared<transcription::WhisperSpeechEngine>();
  config.read_setting = transcription::settings_json_reader(app.settings);
  config.find_model = [app]() { return find_whisper_model(app); };
  config.missing_model_message = [&settings = app.settings]() { return missing_model_message(settings); };
  config.remote = std::move(remote);
  config.events = &app.events;
  return config;
}

}  // namespace ql::models
