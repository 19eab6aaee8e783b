#pragma once
// How this program's local transcription server is set up from the command
// line. Two test facilities, never on by default:
//   --transcription-server-port=N  listen on N instead of any free port
//                                  (the default), for tests that need the
//                                  port known or held;
//   --scripted-speech-engine       transcribe with the scripted engine, which
//                                  answers every chunk of speech with "hello"
//                                  (for tests that need known words).
// Otherwise the server transcribes with whisper.cpp and the Whisper model
// the models folder holds, and names the model to download when none is.

#include <string>
#include <vector>

#include "platform/app_handle.hpp"
#include "transcription/local_transcription_service.hpp"

namespace ql::program {

transcription::LocalTranscriptionServerOptions local_transcription_options(const std::vector<std::string>& args,
                                                                            platform::AppHandle& app);

}  // namespace ql::program
