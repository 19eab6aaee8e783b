#pragma once
// The local transcription server's engine side as the program runs it:
// whisper.cpp whenever a model file is present (or the speech engine the
// caller gives, which tests use to script the text), the models folder's
// model search, and, without a model, a message naming the model to
// download.

#include <memory>

#include "core/recorder_app.hpp"
#include "core/settings_store.hpp"
#include "transcription/remote_transcriber.hpp"
#include "transcription/speech_engine.hpp"
#include "transcription/transcription_server.hpp"

namespace ql::models {

// A server configuration with `engine` (whisper.cpp when null),
// `find_model`, `read_setting`, `missing_model_message`, `remote` and
// `events` filled from `app` (whose parts must outlive the server); the
// port and the rest keep their defaults.
transcription::TranscriptionServerConfig local_transcription_server_config(
    RecorderApp app, std::shared_ptr<transcription::SpeechEngine> engine,
    std::shared_ptr<transcription::RemoteTranscriber> remote);

// The message for a missing model: the model recommended for the
// `transcription_language` setting, by name, file and size.
std::string missing_model_message(SettingsStores& settings);

}  // namespace ql::models
