// Turns one saved audio file into transcript results with a single HTTP request.
// deepgram_transcribe_file drives the work: it loads the key and model, reads the whole file into
// memory, posts it and passes the answer's body to deepgram_file_results. A failing step ends the
// run with an error that tells which kind of step failed. Query, content type and answer parsing
// are separate functions that need no network, and deepgram_file_options prepares the options from
// the settings store. No state is kept between calls.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::deepgram"
#include "transcription/deepgram_file.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "cloud/http_clients.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "json/outside.hpp"
#include "net/reason_phrase.hpp"
#include "platform/app_settings.hpp"
#include "recordings/path_safety.hpp"
#include "transcription/deepgram_service.hpp"
#include "transcription/word_fields.hpp"

namespace ql::transcription {

namespace {

// Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay intact. The unsigned char
// parameter matters: std::tolower is undefined for the negative values a plain char can hold.
std::string ascii_lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  return text;
}

// "wss://host" -> "https://host", "ws://" -> "http://".
std::string rest_base(std::string base) {
  if (base.starts_with("wss://")) return "https://" + base.substr(6);
  if (base.starts_with("ws://")) return "http://" + base.substr(5);
  return base;
}

// All or nothing: one entry that is not an object, or whose fields cannot be read, discards the
// whole list. An empty array is still a list, with no words in it.
std::optional<std::vector<WordResult>> read_words(const nlohmann::json& words) {
  if (!words.is_array()) return std::nullopt;
  std::vector<WordResult> out;
  for (const auto& w : words) {
    if (!w.is_object()) return std::nullopt;
    WordResult word;
    if (!read_word_fields(w, word)) return std::nullopt;
    // Missing and null both mean that there is no punctuated form; a value of another type rejects
    // the list.
    if (auto p = w.find("punctuated_word"); p != w.end() && !p->is_null()) {
      if (!p->is_string()) return std::nullopt;
      word.punctuated_word = p->get<std::string>();
    }
    if (!read_word_speaker(w, word.speaker)) return std::nullopt;
    out.push_back(std::move(word));
  }
  return out;
}

}  // namespace

DeepgramOptions deepgram_file_options(SettingsStores& settings) {
  std::optional<std::string> setting;
  // A store that does not open, a missing key and a value that is not text all leave `setting`
  // empty, which ends in language detection below.
  if (auto store = platform::open_app_settings_file(settings, "settings.json")) {
    auto value = (*store)->get("transcription_language");
    if (value && value->is_string()) {
      auto trimmed = std::string(text::trim_white_space(value->get<std::string>()));
      if (!trimmed.empty()) setting = std::move(trimmed);
    }
  }
  auto options = default_deepgram_options();
  if (!setting || *setting == "auto") {
    options.auto_detect_language = true;
  } else {
    // Without a separator `cut` is npos and substr keeps the whole text: "DE" gives "de", while
    // "pt_BR" is cut at 2 and gives "pt".
    const auto cut = setting->find_first_of("_-");
    options.language = ascii_lower(std::string(text::trim_white_space(std::string_view(*setting).substr(0, cut))));
  }
  return options;
}

std::string deepgram_file_query(const DeepgramOptions& options, std::string_view model) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  // The `model` argument is sent and options.model is ignored. Default options with "nova-3" give
  // "model=nova-3&punctuate=true&smart_format=true&diarize=true&language=en".
  return fmt::format("model={}&punctuate={}&smart_format={}&diarize={}&language={}", percent_encode_unreserved(model),
                     flag(options.punctuate), flag(options.smart_format), flag(options.diarize),
                     options.auto_detect_language ? std::string("multi") : percent_encode_unreserved(options.language));
}

std::string deepgram_file_content_type(const std::filesystem::path& file) {
  // extension() keeps the dot and takes just the last part, so "talk.final.MP3" compares as
  // ".mp3". A name without an extension falls through to the WAV type.
  auto ext = ascii_lower(file.extension().string());
  if (ext == ".m4a") return "audio/mp4";
  if (ext == ".mp3") return "audio/mpeg";
  if (ext == ".aac") return "audio/aac";
  return "audio/wav";
}

cloud::CloudResult<std::vector<TranscriptResult>> deepgram_file_results(std::string_view body) {
  auto value = json::parse_outside(body);
  // Text that does not parse is the one error here. Valid JSON of an unexpected shape gives an
  // empty list instead, so a caller cannot tell it from a recording without speech.
  if (!value) return cloud::cloud_fail(cloud::CloudError::parse("the answer is not JSON"));
  QL_DEBUG("[Deepgram]", "[Deepgram] Response: {}", value->dump());
  std::vector<TranscriptResult> out;
  if (!value->is_object()) return out;
  auto results = value->find("results");
  if (results == value->end() || !results->is_object()) return out;
  auto channels = results->find("channels");
  if (channels == results->end() || !channels->is_array()) return out;
  for (const auto& channel : *channels) {
    if (!channel.is_object()) continue;
    auto alternatives = channel.find("alternatives");
    if (alternatives == channel.end() || !alternatives->is_array()) continue;
    for (const auto& alt : *alternatives) {
      if (!alt.is_object()) continue;
      auto t = alt.find("transcript");
      // A transcript that is missing or not text counts as blank. The outer std::string takes its
      // own copy before the conditional's temporary ends with the statement.
      auto text = std::string(text::trim_white_space(t != alt.end() && t->is_string() ? t->get_ref<const std::string&>()
                                                                                       : std::string()));
      if (text.empty()) continue;
      TranscriptResult r;
      r.type = "transcript";
      r.is_final = true;
      r.text = std::move(text);
      if (auto c = alt.find("confidence"); c != alt.end() && c->is_number()) r.confidence = c->get<double>();
      // A malformed word list leaves `words` empty but keeps the transcript itself.
      if (auto w = alt.find("words"); w != alt.end()) r.words = read_words(*w);
      // The first word decides the speaker of the whole result: words by speakers 0, 0 and 1 give
      // 0. The later changes remain visible only in `words`.
      if (r.words && !r.words->empty()) r.speaker = r.words->front().speaker;
      out.push_back(std::move(r));
    }
  }
  return out;
}

Task<cloud::CloudResult<std::vector<TranscriptResult>>> deepgram_transcribe_file(const TranscriptionServices& services,
                                                                                 std::filesystem::path file,
                                                                                 DeepgramOptions options) {
  // Holding the service here keeps its address usable after the suspensions below. `services`
  // itself is a reference that is read again after the first co_await, so the caller must keep it
  // alive until the task ends.
  const auto service = services.deepgram;
  auto credentials = co_await load_deepgram_credentials(services.runtime, service, options.model);
  if (!credentials) co_return cloud::cloud_fail(cloud::CloudError::no_api_key());
  const std::string& model = credentials->model;

  // Two layers: the optional lets the value be declared outside the try block, and the Result
  // inside carries a read failure. Both a thrown exception and a failed Result become an IoError.
  std::optional<Result<std::string>> bytes;
  try {
    // The lambda copies the path because `file` is needed again for the log line and the content
    // type.
    bytes = co_await run_blocking(services.runtime, [file] { return read_file(file); });
  } catch (const std::exception& e) {
    co_return cloud::cloud_fail(cloud::CloudError::io(e.what()));
  }
  if (!*bytes) co_return cloud::cloud_fail(cloud::CloudError::io((*bytes).error().message));
  QL_INFO("[Deepgram]", "[Deepgram] Transcribing file: {} ({} bytes)", recordings::path_text(file), (*bytes)->size());

  net::HttpRequest request;
  request.method = "POST";
  // `model` comes from the credentials, where the default may already have been replaced by the
  // user's configured model.
  request.url = fmt::format("{}/v1/listen?{}", rest_base(service->base_url), deepgram_file_query(options, model));
  request.headers.add("Authorization", fmt::format("Token {}", credentials->api_key));
  request.headers.add("Content-Type", deepgram_file_content_type(file));
  // Moves the audio out instead of copying it, so its size had to be logged before this point.
  request.body = std::move(**bytes);
  request.idle_read_timeout = std::chrono::duration_cast<net::Millis>(kDeepgramFileIdleLimit);
  request.total_timeout = std::chrono::duration_cast<net::Millis>(kDeepgramFileTotalLimit);
  auto sent = co_await cloud::provider_http_client().send(std::move(request));
  if (!sent) co_return cloud::cloud_fail(cloud::CloudError::network(sent.error().message));
  const auto status = sent->status();
  // The body is read before the status is judged, because a refusal's text goes into the error
  // message. If that read fails too, the API error is still reported, with empty text.
  auto body = co_await sent->text();
  if (status < 200 || status > 299) {
    const std::string text = body ? *body : std::string();
    const auto described = net::status_text(status);
    QL_ERROR("[Deepgram]", "[Deepgram] API error {}: {}", described, text);
    co_return cloud::cloud_fail(cloud::CloudError::api(fmt::format("Deepgram API error {}: {}", described, text)));
  }
  // Reached with a 2xx status only: an answer that was accepted but could not be read is reported
  // as a ParseError, not a NetworkError.
  if (!body) co_return cloud::cloud_fail(cloud::CloudError::parse(body.error().message));
  auto results = deepgram_file_results(*body);
  if (results) QL_INFO("[Deepgram]", "[Deepgram] Transcription complete: {} segments", results->size());
  co_return results;
}

}  // namespace ql::transcription
