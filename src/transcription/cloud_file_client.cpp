// Uploads one audio file to the cloud in a single multipart request and turns the JSON answer into
// a typed result. The call is opened first, since it supplies both the environment and the access
// data used to build the request. Transport failures, refused statuses and malformed answers each
// become a CloudError, so the caller gets either a fully checked response or one error.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::transcribe_file"
#include "transcription/cloud_file_client.hpp"

#include <fmt/format.h>

#include "cloud/endpoints.hpp"
#include "cloud/environment.hpp"
#include "cloud/http_clients.hpp"
#include "json/outside.hpp"
#include "net/endpoint.hpp"
#include "transcription/cloud_transcription_stream.hpp"
#include "transcription/word_fields.hpp"

namespace ql::transcription {

namespace {

cloud::CloudError bad_answer(std::string_view what) {
  return cloud::CloudError::parse(fmt::format("error decoding response body: {}", what));
}

}  // namespace

// Looks up just the fields it needs, so extra ones are ignored. One malformed word rejects the
// whole answer; no partial word list is returned.
cloud::CloudResult<QuilloryTranscribeFileResponse> parse_transcribe_file_response(std::string_view body) {
  auto value = json::parse_outside(body);
  if (!value || !value->is_object()) return cloud::cloud_fail(bad_answer("expected a JSON object"));
  QuilloryTranscribeFileResponse out;
  auto transcript = value->find("transcript");
  if (transcript == value->end() || !transcript->is_string())
    return cloud::cloud_fail(bad_answer("missing field `transcript`"));
  out.transcript = transcript->get<std::string>();
  auto duration = value->find("durationSeconds");
  if (duration == value->end() || !duration->is_number())
    return cloud::cloud_fail(bad_answer("missing field `durationSeconds`"));
  out.duration_seconds = duration->get<double>();
  // Without words the list stays empty and the answer is still valid;
  // transcript_from_cloud_response then falls back to the plain transcript.
  if (auto words = value->find("words"); words != value->end() && !words->is_null()) {
    if (!words->is_array()) return cloud::cloud_fail(bad_answer("`words` is not a list"));
    for (const auto& w : *words) {
      if (!w.is_object()) return cloud::cloud_fail(bad_answer("a word is not an object"));
      QuilloryTranscribeFileWord word;
      if (!read_word_fields(w, word))
        return cloud::cloud_fail(bad_answer("a word lacks `word`, `start`, `end` or `confidence`"));
      if (!read_word_speaker(w, word.speaker))
        return cloud::cloud_fail(bad_answer("`speaker` is not an unsigned number"));
      out.words.push_back(std::move(word));
    }
  }
  return out;
}

Task<cloud::CloudResult<QuilloryTranscribeFileResponse>> transcribe_file(
    const TranscriptionServices& services, std::filesystem::path file, std::string content_type,
    std::optional<std::string> language, std::optional<std::string> model, bool use_staging) {
  auto call = co_await begin_cloud_speech_call(services, use_staging);
  if (!call) co_return cloud::cloud_fail(std::move(call.error()));
  const auto environment = call->environment;

  // Uses the environment the call was opened with, not `use_staging`, so that the token and the
  // host belong together.
  net::UrlBuilder builder(cloud::api_base_url(environment));
  builder.path(kCloudTranscribeFilePath);
  if (language && !language->empty() && *language != "auto") builder.query("language", *language);
  // Unlike the language, an empty model is still passed on; only an absent one is left out.
  if (model) builder.query("model", *model);
  auto url = builder.build();
  if (!url) co_return cloud::cloud_fail(cloud::CloudError::network(url.error().message));

  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(*url);
  request.headers.add("Authorization", fmt::format("Bearer {}", call->auth.access_token));
  request.headers.add("x-quillory-organization-key", call->auth.workspace_id);
  net::Multipart form;
  // The part's file name is fixed whatever the real name is, so the content type has to tell the
  // actual format.
  form.push_back({"audio", net::FileBody{std::move(file)}, std::string("audio.wav"), std::move(content_type)});
  request.body = std::move(form);
  request.idle_read_timeout = std::chrono::duration_cast<net::Millis>(kCloudTranscribeFileIdleLimit);
  request.total_timeout = std::chrono::duration_cast<net::Millis>(kCloudTranscribeFileTotalLimit);

  auto sent = co_await cloud::shared_http_client(environment).send(std::move(request));
  if (!sent) co_return cloud::cloud_fail(cloud::CloudError::network(sent.error().message));
  const auto status = sent->status();
  // The body is read before the status is judged because the error mapping wants its text. If it
  // cannot be read, a 500 is still mapped by its status with an empty text; the read error itself
  // is reported only for a 2xx answer.
  auto body = co_await sent->text();
  if (status < 200 || status > 299) co_return cloud::cloud_fail(cloud::cloud_error_from_status(status, body ? *body : ""));
  if (!body) co_return cloud::cloud_fail(bad_answer(body.error().message));
  co_return parse_transcribe_file_response(*body);
}

}  // namespace ql::transcription
