#pragma once
// The transcription services record and the model services record as the
// program wires them from its parts: the local transcription service the
// start-up registered, the Deepgram and speech-provider access over the
// user's stored keys, the cloud record (built first), the audio devices. Built by manage_program_services (program_services.hpp).

#include <memory>

#include "cloud/cloud_services.hpp"
#include "models/model_services.hpp"
#include "platform/app_handle.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::program {

// The transcription record over `app`'s parts: the LocalTranscriptionService
// the registry holds (a default one when it holds none), the real Deepgram
// address with the API key store's keys, `cloud` (the program's cloud
// record), the provider uploads, FFmpeg's converter, a new viewer registry
// and an empty Deepgram session slot.
transcription::TranscriptionServices transcription_services(platform::AppHandle& app,
                                                            std::shared_ptr<const cloud::CloudServices> cloud);

// The model record over `app`'s parts and `transcription`, with the audio
// devices the registry holds (none when it holds none); the model sources
// stay empty until the test bridge's "model_host" control fills them.
models::ModelServices model_services(platform::AppHandle& app,
                                     std::shared_ptr<const transcription::TranscriptionServices> transcription);

}  // namespace ql::program
