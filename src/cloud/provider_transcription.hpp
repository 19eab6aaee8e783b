#pragma once
// File transcription with the user's own Groq or OpenAI key: one POST of the
// file as multipart form data to the provider's OpenAI-style
// "/audio/transcriptions" endpoint, answered with {"text": ...}.
//
// Both read the key with load_stored_api_key, send it as a bearer token
// (never logged), stream the file from disk (it is checked for reading
// first, so an unreadable file is an IoError, not a network failure) and set
// no total time-out of their own: the shared provider client's connect and
// idle-read limits bound them. Errors are CloudErrors: NoApiKey, IoError,
// ApiError (OpenAI's 25 MiB upload limit), NetworkError, ParseError, and
// the status mapping of provider_error_from_status.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "cloud/provider_endpoints.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"
#include "platform/app_handle.hpp"

namespace ql::cloud {

inline constexpr const char* kGroqDefaultTranscriptionModel = "whisper-large-v3-turbo";
inline constexpr const char* kOpenAiDefaultTranscriptionModel = "gpt-4o-transcribe";
// OpenAI refuses uploads above 25 MiB; exactly 25 MiB is sent.
inline constexpr std::uint64_t kOpenAiMaxUploadBytes = 26'214'400;

struct GroqTranscriptionOptions {
  std::string model = kGroqDefaultTranscriptionModel;
  std::optional<std::string> language;
  std::optional<std::string> prompt;
  float temperature = 0.0f;
};

struct OpenAiTranscriptionOptions {
  std::string model = kOpenAiDefaultTranscriptionModel;
  std::optional<std::string> language;
  std::optional<std::string> prompt;
};

// groq_error_from_status (OpenAI maps the same way): 401 InvalidApiKey, 429
// RateLimited (bodies dropped); any other status ProviderError with the
// status text ("503 Service Unavailable") and the body as the message.
CloudError provider_error_from_status(std::uint16_t status, std::string_view body);
inline CloudError groq_error_from_status(std::uint16_t status, std::string_view body) {
  return provider_error_from_status(status, body);
}

// "audio/mp4" for m4a and mp4, "audio/mpeg" for mp3, mpeg and mpga,
// "audio/webm" for webm (any letter case), else "audio/wav".
std::string openai_audio_content_type(const std::filesystem::path& file);

// The file is always labelled "audio/wav" (the service sniffs the format);
// "language" and "prompt" are sent when not blank, as given.
Task<CloudResult<std::string>> groq_transcribe_file(const platform::AppHandle& app, net::HttpClient client,
                                                    std::filesystem::path file, GroqTranscriptionOptions options);
// Refuses a file above kOpenAiMaxUploadBytes before the key is read: ApiError
// "OpenAI audio uploads are limited to 25 MB; this file is {:.1} MB" (MiB).
Task<CloudResult<std::string>> openai_transcribe_file(const platform::AppHandle& app, net::HttpClient client,
                                                      std::filesystem::path file,
                                                      OpenAiTranscriptionOptions options);

}  // namespace ql::cloud
