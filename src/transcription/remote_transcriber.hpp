#pragma once
// Transcription by an outside API (Groq or OpenAI): one audio chunk, as the
// local server's remote backends use it, or a saved file, as a
// re-transcription sends it; uploaded with the model and an optional
// language, answering the transcript text.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "platform/app_handle.hpp"

namespace ql::transcription {

enum class RemoteSpeechProvider { Groq, OpenAI };
std::string_view remote_provider_name(RemoteSpeechProvider p);  // "groq", "openai"

// A WAV file in memory: 16000 Hz, mono, signed 16-bit (each sample clamped
// to [-1, 1], times 32767, truncated toward zero).
std::string encode_wav_pcm16_mono16k(std::span<const float> samples);

// Safe for concurrent use by multiple tasks.
class RemoteTranscriber {
 public:
  virtual ~RemoteTranscriber() = default;
  virtual Task<Result<std::string>> transcribe(RemoteSpeechProvider provider, std::string audio,
                                               std::string file_name, std::string model,
                                               std::optional<std::string> language) = 0;
  // The whole file, streamed from disk.
  virtual Task<Result<std::string>> transcribe_file(RemoteSpeechProvider provider, std::filesystem::path file,
                                                    std::string model, std::optional<std::string> language) = 0;
};

// The provider clients' bytes and file routes
// (providers/provider_transcription.hpp) with the user's stored key, through
// the provider HTTP client: a chunk labelled "audio/wav", the text returned
// trimmed, a failure as the CloudError's text. It keeps a copy of `app`:
// the provider clients take the handle, whose parts live for the program.
std::shared_ptr<RemoteTranscriber> make_provider_remote_transcriber(platform::AppHandle app);

}  // namespace ql::transcription
