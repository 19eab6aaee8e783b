/*
 * Turns audio, held in memory or saved as a file, into one multipart POST, and the reply into
 * trimmed text. The public routes differ in what they check first and how they label the audio;
 * each ends in upload_audio, which loads the key, builds the form, sends it and decodes the reply.
 * The file routes go through readable_size on the blocking pool before that. No state is kept
 * between calls, but the tasks hold the services record by reference, so the caller must keep it
 * alive until they finish.
 */
#include "providers/provider_transcription.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <system_error>

#include "core/fs_util.hpp"
#include "core/text.hpp"
#include "providers/api_keys.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::providers::TranscriptionResponse);

namespace ql::providers {
namespace {

bool not_blank(const std::optional<std::string>& value) { return value && !text::is_blank(*value); }

bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Visible ASCII without the listed separators. Bytes from 0x80 up fail the upper bound, so a
  // name with accented letters is no token.
  return u > 32 && u < 127 && std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// Takes the token at the front of `text`; false when there is none.
bool take_token(std::string_view& text) {
  // The distance to the first character that cannot belong to a token is the token's length:
  // "audio/wav" gives 5 and leaves "/wav".
  const auto end = std::ranges::find_if_not(text, is_token_char) - text.begin();
  if (end == 0) return false;
  text.remove_prefix(static_cast<std::size_t>(end));
  return true;
}

void skip_blanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// Takes a quoted string ("...", with backslash escapes) at the front.
bool take_quoted(std::string_view& text) {
  // `text` is shortened only on success; after false it still starts where it did.
  if (text.empty() || text.front() != '"') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    if (c == '\\' && i + 1 < text.size()) {
      ++i;
    } else if (c == '"') {
      text.remove_prefix(i + 1);
      return true;
    } else if (c < 32 && c != '\t') {
      return false;
    }
  }
  return false;
}

// "type/subtype" followed by any "; name=value" parameters (a value a token
// or a quoted string): nothing a header line could be broken with.
bool is_content_type(std::string_view text) {
  // Example: `audio/webm; codecs="opus"` loses "audio", the slash and "webm" here; the loop then
  // takes one parameter and finds the text empty, which is the only way to succeed. "audio/" fails
  // for want of a subtype.
  if (!take_token(text) || text.empty() || text.front() != '/') return false;
  text.remove_prefix(1);
  if (!take_token(text)) return false;
  for (;;) {
    skip_blanks(text);
    if (text.empty()) return true;
    if (text.front() != ';') return false;
    text.remove_prefix(1);
    skip_blanks(text);
    // A semicolon must be followed by a whole parameter, so "audio/wav;" is refused, and so is a
    // blank before the equals sign.
    if (!take_token(text) || text.empty() || text.front() != '=') return false;
    text.remove_prefix(1);
    // A failed take_token leaves the text alone, so take_quoted looks at the same first character.
    if (!take_token(text) && !take_quoted(text)) return false;
  }
}

// The file's size after making sure it opens for reading.
Task<cloud::CloudResult<std::uint64_t>> readable_size(Runtime& runtime, std::filesystem::path file) {
  try {
    // Opening and measuring a file can block, so both run on the blocking pool. The closure has
    // its own copy of the path.
    co_return co_await run_blocking(runtime, [file]() -> cloud::CloudResult<std::uint64_t> {
      // Never waits in open() on a FIFO given a media file's name.
      const auto fd = open_regular_file_for_reading(file);
      if (!fd) return cloud::cloud_fail(cloud::CloudError::io(os_error_text(fd.error())));
      ::close(*fd);
      std::error_code ec;
      const auto size = std::filesystem::file_size(file, ec);
      if (ec) return cloud::cloud_fail(cloud::CloudError::io(ec.message()));
      return static_cast<std::uint64_t>(size);
    });
  } catch (const std::exception&) {
    // An exception from the blocking call becomes an ordinary error value, so the file routes have
    // one kind of failure to handle.
    co_return cloud::cloud_fail(cloud::CloudError::io("background task failed"));
  }
}

// The fields after the audio part.
struct UploadFields {
  // The common form of both providers' options. An empty optional leaves its field out of the
  // upload, which is how an OpenAI request goes without a temperature.
  std::string model;
  std::optional<float> temperature;  // Groq only
  std::optional<std::string> language;
  std::optional<std::string> prompt;
};

// Other white space goes too: {"text": " Hello. "} gives "Hello.", and a reply of blanks alone
// gives an empty success.
cloud::CloudResult<std::string> transcript_text(std::string_view body) {
  auto reply = json::read<TranscriptionResponse>(body);
  if (!reply)
    return cloud::cloud_fail(cloud::CloudError::parse("error decoding response body: " + reply.error().message));
  return std::string(text::trim_white_space(reply->text));
}

// The upload both routes of both providers end in: the key, the form, the
// request and its reply.
Task<cloud::CloudResult<std::string>> upload_audio(const ProviderServices& providers, net::HttpClient client,
                                                   CloudProvider provider, net::MultipartPart audio,
                                                   UploadFields fields) {
  // The key comes before the content type check, so a call with both a missing key and a bad type
  // reports the key.
  auto key = co_await load_stored_api_key(providers, provider);
  if (!key) co_return cloud::cloud_fail(api_key_load_error(key.error()));
  // A part without a content type passes. The {:?} format quotes the value and escapes control
  // characters in the error text.
  if (audio.content_type && !is_content_type(*audio.content_type))
    co_return cloud::cloud_fail(
        cloud::CloudError::parse(fmt::format("invalid content type {:?}", *audio.content_type)));
  net::Multipart form;
  form.push_back(std::move(audio));
  // The two empty values stand where the audio part has its file name and content type; plain
  // fields have neither.
  form.push_back({"model", std::move(fields.model), std::nullopt, std::nullopt});
  form.push_back({"response_format", std::string("json"), std::nullopt, std::nullopt});
  // Its shortest decimal that reads back: 0.0 is "0", 0.2 is "0.2".
  if (fields.temperature)
    form.push_back({"temperature", fmt::format("{}", *fields.temperature), std::nullopt, std::nullopt});
  // The blank test comes first, so an absent value is never dereferenced.
  if (not_blank(fields.language)) form.push_back({"language", std::move(*fields.language), std::nullopt, std::nullopt});
  if (not_blank(fields.prompt)) form.push_back({"prompt", std::move(*fields.prompt), std::nullopt, std::nullopt});

  net::HttpRequest request;
  request.method = "POST";
  // The version segment is added here for OpenAI only; the Groq base is joined without one.
  request.url = provider == CloudProvider::Groq ? fmt::format("{}/audio/transcriptions", kGroqApiBase)
                                                : fmt::format("{}/v1/audio/transcriptions", kOpenAiApiBase);
  request.headers = bearer_authorization(key->api_key);
  request.body = std::move(form);
  auto reply = co_await send_provider_request(std::move(client), std::move(request));
  // Past this check the status is from 200 to 299 and the body is still unread. Reading it can
  // fail on its own, and that is reported as a ParseError, not as a NetworkError.
  if (!reply) co_return cloud::cloud_fail(std::move(reply).error());
  auto body = co_await reply->text();
  if (!body)
    co_return cloud::cloud_fail(
        cloud::CloudError::parse(fmt::format("error decoding response body: {}", body.error().message)));
  co_return transcript_text(*body);
}

UploadFields groq_fields(GroqTranscriptionOptions options) {
  // Filled by position, in the order of UploadFields. Language and prompt have the same type, so
  // swapping them would still compile.
  return {std::move(options.model), options.temperature, std::move(options.language), std::move(options.prompt)};
}

UploadFields openai_fields(OpenAiTranscriptionOptions options) {
  return {std::move(options.model), std::nullopt, std::move(options.language), std::move(options.prompt)};
}

}  // namespace

std::string openai_audio_content_type(const std::filesystem::path& file) {
  auto ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // tolower needs a value in the range of unsigned char, hence the parameter type. Only ASCII is
  // lowered, so the locale cannot change other bytes: ".MP3" becomes "mp3" and then "audio/mpeg".
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  if (ext == "m4a" || ext == "mp4") return "audio/mp4";
  if (ext == "mp3" || ext == "mpeg" || ext == "mpga") return "audio/mpeg";
  if (ext == "webm") return "audio/webm";
  return "audio/wav";
}

std::string transcription_upload_name(const std::filesystem::path& file) {
  auto name = file.filename().string();
  // A path that ends in a slash has an empty last component and also gets the substitute name.
  return !name.empty() && text::is_valid_utf8(name) ? name : std::string("audio.wav");
}

Task<cloud::CloudResult<std::string>> openai_transcribe_audio(const ProviderServices& providers, net::HttpClient client,
                                                              std::string audio, std::string file_name,
                                                              std::string mime_type,
                                                              OpenAiTranscriptionOptions options) {
  co_return co_await upload_audio(providers, std::move(client), CloudProvider::OpenAi,
                                  {"file", std::move(audio), std::move(file_name), std::move(mime_type)},
                                  openai_fields(std::move(options)));
}

Task<cloud::CloudResult<std::string>> groq_transcribe_audio(const ProviderServices& providers, net::HttpClient client,
                                                            std::string audio, std::string file_name,
                                                            GroqTranscriptionOptions options) {
  co_return co_await upload_audio(providers, std::move(client), CloudProvider::Groq,
                                  {"file", std::move(audio), std::move(file_name), std::string("audio/wav")},
                                  groq_fields(std::move(options)));
}

Task<cloud::CloudResult<std::string>> groq_transcribe_file(const ProviderServices& providers, net::HttpClient client,
                                                           std::filesystem::path file,
                                                           GroqTranscriptionOptions options) {
  // The size is not used further; the call is made for its check that the file opens.
  auto size = co_await readable_size(providers.runtime, file);
  if (!size) co_return cloud::cloud_fail(size.error());
  co_return co_await upload_audio(providers, std::move(client), CloudProvider::Groq,
                                  {"file", net::FileBody{file}, transcription_upload_name(file), "audio/wav"},
                                  groq_fields(std::move(options)));
}

Task<cloud::CloudResult<std::string>> openai_transcribe_file(const ProviderServices& providers, net::HttpClient client,
                                                             std::filesystem::path file,
                                                             OpenAiTranscriptionOptions options) {
  auto size = co_await readable_size(providers.runtime, file);
  if (!size) co_return cloud::cloud_fail(size.error());
  // The comparison is strict, so 26,214,400 bytes pass. The message divides by 1,048,576: a file
  // of 31,457,280 bytes reads "30.0 MB".
  if (*size > kOpenAiMaxUploadBytes)
    co_return cloud::cloud_fail(
        cloud::CloudError::api(fmt::format("OpenAI audio uploads are limited to 25 MB; this file is {:.1f} MB",
                                           static_cast<double>(*size) / 1'048'576.0)));
  co_return co_await upload_audio(
      providers, std::move(client), CloudProvider::OpenAi,
      {"file", net::FileBody{file}, transcription_upload_name(file), openai_audio_content_type(file)},
      openai_fields(std::move(options)));
}

}  // namespace ql::providers
