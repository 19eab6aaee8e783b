#include "models/local_engine.hpp"

#include "app/settings_values.hpp"
#include "models/whisper_catalogue.hpp"
#include "transcription/remote_transcriber.hpp"
#include "transcription/whisper_engine.hpp"

namespace ql::models {

std::string missing_model_message(platform::AppHandle& app) {
  std::optional<std::string> language;
  if (auto store = app::open_app_settings_file(app, "settings.json"))
    if (auto v = (*store)->get("transcription_language"); v && v->is_string()) language = v->get<std::string>();
  return missing_whisper_model_message(recommended_whisper_model(language));
}

transcription::TranscriptionServerConfig local_transcription_server_config(platform::AppHandle& app) {
  transcription::TranscriptionServerConfig config;
  config.engine = app.state.try_get<transcription::SpeechEngine>();
  if (!config.engine) config.engine = std::make_shared<transcription::WhisperSpeechEngine>();
  config.read_setting = transcription::settings_json_reader(app.settings);
  config.find_model = [app]() { return find_whisper_model(app); };
  config.missing_model_message = [app]() mutable { return missing_model_message(app); };
  config.remote = transcription::make_provider_remote_transcriber(app);
  config.events = &app.events;
  return config;
}

}  // namespace ql::models
