#pragma once
// Transcription of one audio file by an outside API (Groq or OpenAI), as
// the local server's remote backends use it: a multipart upload of the file
// with the model and an optional language, answering the transcript text.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"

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
};

// The user's stored key of a provider, or an error text.
using ApiKeyLookup = std::function<Result<std::string>(RemoteSpeechProvider)>;

// Posts to "https://api.groq.com/openai/v1/audio/transcriptions" or
// "https://api.openai.com/v1/audio/transcriptions" with a bearer key and
// reads "text" of the JSON answer; any other status is an error naming it.
// Every request is bounded (60 s in all).
std::shared_ptr<RemoteTranscriber> make_http_remote_transcriber(net::HttpClient client, ApiKeyLookup api_key);

}  // namespace ql::transcription
