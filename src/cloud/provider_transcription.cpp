// Sends an audio file to Groq or OpenAI and returns the trimmed transcript. Both entry points
// first check the file on a blocking task, then load the key, build the multipart form and hand it
// to post_transcription, which makes the request and decodes the reply. Each step returns its
// failure as a CloudError and the first one ends the call, so nothing is sent unless the file
// opened and a key was found.
#define QL_LOG_TARGET "quillory_recorder_lib::cloud::providers"
#include "cloud/provider_transcription.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "cloud/api_keys.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "json/outside.hpp"
#include "json/text.hpp"
#include "net/reason_phrase.hpp"

namespace ql::cloud {

namespace {

// The name sent with the file part. A path with no last component, such as "dir/", or a name that
// is not valid UTF-8 is sent as "audio.wav".
std::string upload_name(const std::filesystem::path& file) {
  auto name = file.filename().string();
  return !name.empty() && json::is_valid_utf8(name) ? name : std::string("audio.wav");
}

bool not_blank(const std::optional<std::string>& value) {
  return value && !json::trim_white_space(*value).empty();
}

// The file's size after making sure it opens for reading.
Task<CloudResult<std::uint64_t>> readable_size(Runtime& runtime, std::filesystem::path file) {
  // The file calls may block, so they run through run_blocking, with the path captured by value.
  // An exception from the task becomes an IoError here, so callers handle one kind of failure.
  try {
    co_return co_await run_blocking(runtime, [file]() -> CloudResult<std::uint64_t> {
      std::FILE* f = std::fopen(file.c_str(), "rb");
      if (!f) return cloud_fail(CloudError::io(os_error_text(errno)));
      std::fclose(f);
      std::error_code ec;
      // On Linux fopen can open a directory for reading and only a later read fails, so
      // directories are refused here with the same error text that read would give.
      if (std::filesystem::is_directory(file, ec)) return cloud_fail(CloudError::io(os_error_text(EISDIR)));
      const auto size = std::filesystem::file_size(file, ec);
      if (ec) return cloud_fail(CloudError::io(ec.message()));
      return static_cast<std::uint64_t>(size);
    });
  } catch (const std::exception&) {
    co_return cloud_fail(CloudError::io("background task failed"));
  }
}

// One POST with no retry. The reply must have a 2xx status and be a JSON object with a string
// "text"; any other 2xx reply is a ParseError, while a failed send is a NetworkError.
Task<CloudResult<std::string>> post_transcription(net::HttpClient client, std::string url, std::string api_key,
                                                  net::Multipart form) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.add("Authorization", fmt::format("Bearer {}", api_key));
  request.body = std::move(form);
  auto sent = co_await client.send(std::move(request));
  if (!sent) co_return cloud_fail(CloudError::network(sent.error().message));
  auto& response = *sent;
  const auto status = response.status();
  // The body is read before the status is judged because a provider error carries it as its
  // message. If reading fails on an error status, the status still decides the error, with an
  // empty message: a 401 stays InvalidApiKey.
  auto body = co_await response.text();
  if (status < 200 || status > 299) co_return cloud_fail(provider_error_from_status(status, body ? *body : ""));
  if (!body) co_return cloud_fail(CloudError::parse(fmt::format("error decoding response body: {}", body.error().message)));
  auto value = json::parse_outside(*body);
  if (!value) co_return cloud_fail(CloudError::parse("error decoding response body: the body is not JSON"));
  if (!value->is_object())
    co_return cloud_fail(CloudError::parse("error decoding response body: expected an object"));
  auto text = value->find("text");
  if (text == value->end()) co_return cloud_fail(CloudError::parse("error decoding response body: missing field `text`"));
  if (!text->is_string())
    co_return cloud_fail(CloudError::parse("error decoding response body: `text` is not a string"));
  // A blank transcript is a success with an empty string, not an error.
  co_return std::string(json::trim_white_space(text->get_ref<const std::string&>()));
}

// Turns an absent key into NoApiKey. `app` is held by reference across the wait, so it must
// outlive the task; the same holds for both public functions.
Task<CloudResult<std::string>> stored_key(const platform::AppHandle& app, CloudProvider provider) {
  auto key = co_await load_stored_api_key(app, provider);
  if (!key) co_return cloud_fail(CloudError::no_api_key());
  co_return std::move(key->api_key);
}

std::string decimal(float value) {
  // Shortest text that reads back: 0.0 is "0", 0.2 is "0.2".
  return fmt::format("{}", value);
}

}  // namespace

CloudError provider_error_from_status(std::uint16_t status, std::string_view body) {
  if (status == 401) return CloudError::invalid_api_key();
  if (status == 429) return CloudError::rate_limited();
  return CloudError::provider(net::status_text(status), std::string(body));
}

// Judges by the extension alone and never opens the file: "talk.MP3" becomes "mp3" and gives
// "audio/mpeg", while a name without an extension gives "audio/wav".
std::string openai_audio_content_type(const std::filesystem::path& file) {
  auto ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // Taken as unsigned char because tolower is undefined for negative values, which non-ASCII bytes
  // can be.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "m4a" || ext == "mp4") return "audio/mp4";
  if (ext == "mp3" || ext == "mpeg" || ext == "mpga") return "audio/mpeg";
  if (ext == "webm") return "audio/webm";
  return "audio/wav";
}

Task<CloudResult<std::string>> groq_transcribe_file(const platform::AppHandle& app, net::HttpClient client,
                                                    std::filesystem::path file, GroqTranscriptionOptions options) {
  // The size itself is not used here; the call only proves the file readable. It comes before the
  // key, so a missing file is reported even when no key is stored.
  auto size = co_await readable_size(app.runtime, file);
  if (!size) co_return cloud_fail(size.error());
  auto key = co_await stored_key(app, CloudProvider::Groq);
  if (!key) co_return cloud_fail(key.error());
  net::Multipart form;
  form.push_back({"file", net::FileBody{file}, upload_name(file), "audio/wav"});
  form.push_back({"model", options.model, std::nullopt, std::nullopt});
  form.push_back({"response_format", std::string("json"), std::nullopt, std::nullopt});
  form.push_back({"temperature", decimal(options.temperature), std::nullopt, std::nullopt});
  if (not_blank(options.language)) form.push_back({"language", *options.language, std::nullopt, std::nullopt});
  if (not_blank(options.prompt)) form.push_back({"prompt", *options.prompt, std::nullopt, std::nullopt});
  co_return co_await post_transcription(std::move(client), fmt::format("{}/audio/transcriptions", kGroqApiBase),
                                        std::move(*key), std::move(form));
}

Task<CloudResult<std::string>> openai_transcribe_file(const platform::AppHandle& app, net::HttpClient client,
                                                      std::filesystem::path file,
                                                      OpenAiTranscriptionOptions options) {
  auto size = co_await readable_size(app.runtime, file);
  if (!size) co_return cloud_fail(size.error());
  // The limit counts bytes and the message divides by 1,048,576: a file of 31,457,280 bytes is
  // refused as "30.0 MB", and one a single byte over the limit reads "25.0 MB".
  if (*size > kOpenAiMaxUploadBytes)
    co_return cloud_fail(CloudError::api(fmt::format("OpenAI audio uploads are limited to 25 MB; this file is {:.1f} MB",
                                                     static_cast<double>(*size) / 1'048'576.0)));
  auto key = co_await stored_key(app, CloudProvider::OpenAi);
  if (!key) co_return cloud_fail(key.error());
  net::Multipart form;
  form.push_back({"file", net::FileBody{file}, upload_name(file), openai_audio_content_type(file)});
  form.push_back({"model", options.model, std::nullopt, std::nullopt});
  form.push_back({"response_format", std::string("json"), std::nullopt, std::nullopt});
  if (not_blank(options.language)) form.push_back({"language", *options.language, std::nullopt, std::nullopt});
  if (not_blank(options.prompt)) form.push_back({"prompt", *options.prompt, std::nullopt, std::nullopt});
  co_return co_await post_transcription(std::move(client),
                                        fmt::format("{}/v1/audio/transcriptions", kOpenAiApiBase), std::move(*key),
                                        std::move(form));
}

}  // namespace ql::cloud
