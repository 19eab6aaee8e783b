#pragma once
// Audio transcription with the user's own OpenAI or Groq key: one POST of
// the audio as multipart form data to the provider's OpenAI-style
// "/audio/transcriptions" endpoint ("https://api.openai.com/v1/..." or
// "https://api.groq.com/openai/v1/..."), answered with {"text": ...}. The
// result is that text trimmed of white space (empty is a success); there
// are no segments or timings.
//
// Two routes per provider: the bytes route uploads audio the caller holds
// in memory; the file route uploads a saved file, streamed from disk as it
// is sent (never loaded whole, whatever its size), after checking that it
// opens for reading, so an unreadable file is an IoError (reported before a
// missing key).
//
// The form, in this order: "file" (the audio with its file name and content
// type), "model" (as given), "response_format" "json", Groq only
// "temperature" (its shortest decimal: "0", "0.2"), then "language" and
// "prompt" when given and not blank (sent as given). The only header is
// "Authorization: Bearer <key>" (never logged); the client supplies the
// multipart content type. Requests go through the given client (the
// program passes provider_http_client(): its connect and idle limits bound
// them), once, without retry; nothing is logged.
//
// Errors are CloudErrors: IoError (the file; "background task failed" when
// the blocking pool fails), ApiError (OpenAI's 25 MiB limit of the file
// route), NoApiKey, ParseError (a content type that is not one, or a 2xx
// body that is not {"text": string}), NetworkError, and for a refused
// reply InvalidApiKey (401), RateLimited (429) or ProviderError (status
// text, body). Safe to run any number at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_error.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "net/http_client.hpp"
#include "providers/provider_endpoints.hpp"
#include "providers/provider_requests.hpp"
#include "providers/provider_services.hpp"

namespace ql::providers {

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

// A successful reply: "text" required (once), other keys skipped.
struct TranscriptionResponse {
  std::string text;
};
inline auto json_declaration(std::type_identity<TranscriptionResponse>) {
  using namespace json::decl;
  return record<TranscriptionResponse>("TranscriptionResponse", field("text", &TranscriptionResponse::text));
}

// "audio/mp4" for m4a and mp4, "audio/mpeg" for mp3, mpeg and mpga,
// "audio/webm" for webm (any letter case), else "audio/wav".
std::string openai_audio_content_type(const std::filesystem::path& file);

// The name a file is uploaded under: its last component, or "audio.wav"
// when that is not valid UTF-8.
std::string transcription_upload_name(const std::filesystem::path& file);

// Bytes routes. `mime_type` must read as a content type ("type/subtype",
// optional parameters), else ParseError before anything is sent.
Task<cloud::CloudResult<std::string>> openai_transcribe_audio(const ProviderServices& providers, net::HttpClient client,
                                                              std::string audio, std::string file_name,
                                                              std::string mime_type,
                                                              OpenAiTranscriptionOptions options = {});
// The audio is always labelled "audio/wav" (the service reads the format
// itself).
Task<cloud::CloudResult<std::string>> groq_transcribe_audio(const ProviderServices& providers, net::HttpClient client,
                                                            std::string audio, std::string file_name,
                                                            GroqTranscriptionOptions options = {});

// File routes. Groq takes a file of any length, labelled "audio/wav".
Task<cloud::CloudResult<std::string>> groq_transcribe_file(const ProviderServices& providers, net::HttpClient client,
                                                           std::filesystem::path file,
                                                           GroqTranscriptionOptions options = {});
// The content type comes from the extension (openai_audio_content_type). A
// file above kOpenAiMaxUploadBytes is refused from its length alone, before
// the key is read: ApiError "OpenAI audio uploads are limited to 25 MB;
// this file is {:.1} MB" (MiB).
Task<cloud::CloudResult<std::string>> openai_transcribe_file(const ProviderServices& providers, net::HttpClient client,
                                                             std::filesystem::path file,
                                                             OpenAiTranscriptionOptions options = {});

}  // namespace ql::providers

QL_JSON_EXTERN_RECORD(ql::providers::TranscriptionResponse);
