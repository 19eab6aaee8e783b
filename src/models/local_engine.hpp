#pragma once
// The local transcription server's engine side as the program runs it:
// whisper.cpp whenever a model file is present (or the SpeechEngine under
// management, which tests register to script the text), the models folder's
// model search, and, without a model, a message naming the model to
// download.

#include "platform/app_handle.hpp"
#include "transcription/transcription_server.hpp"

namespace ql::models {

// A server configuration with `engine`, `find_model`, `read_setting`,
// `missing_model_message` and `events` filled from `app` (which must
// outlive the server); the port and the rest keep their defaults.
transcription::TranscriptionServerConfig local_transcription_server_config(platform::AppHandle& app);

// The message for a missing model: the model recommended for the
// `transcription_language` setting, by name, file and size.
std::string missing_model_message(platform::AppHandle& app);

}  // namespace ql::models
