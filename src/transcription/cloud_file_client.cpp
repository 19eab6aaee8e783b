#define QL_LOG_TARGET "quillory_recorder_lib::cloud::transcribe_file"
#include "transcription/cloud_file_client.hpp"

#include <fmt/format.h>

#include "cloud/endpoints.hpp"
#include "cloud/environment.hpp"
#include "cloud/http_clients.hpp"
#include "json/outside.hpp"
#include "net/endpoint.hpp"
#include "transcription/cloud_transcription_stream.hpp"

namespace ql::transcription {

namespace {

cloud::CloudError bad_answer(std::string_view what) {
  return cloud::CloudError::parse(fmt::format("error decoding response body: {}", what));
}

}  // namespace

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
  if (auto words = value->find("words"); words != value->end() && !words->is_null()) {
    if (!words->is_array()) return cloud::cloud_fail(bad_answer("`words` is not a list"));
    for (const auto& w : *words) {
      if (!w.is_object()) return cloud::cloud_fail(bad_answer("a word is not an object"));
      QuilloryTranscribeFileWord word;
      auto text = w.find("word");
      auto start = w.find("start");
      auto end = w.find("end");
      auto confidence = w.find("confidence");
      if (text == w.end() || !text->is_string() || start == w.end() || !start->is_number() || end == w.end() ||
          !end->is_number() || confidence == w.end() || !confidence->is_number())
        return cloud::cloud_fail(bad_answer("a word lacks `word`, `start`, `end` or `confidence`"));
      word.word = text->get<std::string>();
      word.start = start->get<double>();
      word.end = end->get<double>();
      word.confidence = confidence->get<double>();
      if (auto speaker = w.find("speaker"); speaker != w.end() && !speaker->is_null()) {
        if (!speaker->is_number_unsigned() || speaker->get<std::uint64_t>() > 0xFFFFFFFFull)
          return cloud::cloud_fail(bad_answer("`speaker` is not an unsigned number"));
        word.speaker = static_cast<std::uint32_t>(speaker->get<std::uint64_t>());
      }
      out.words.push_back(std::move(word));
    }
  }
  return out;
}

Task<cloud::CloudResult<QuilloryTranscribeFileResponse>> transcribe_file(
    platform::AppHandle& app, std::filesystem::path file, std::string content_type,
    std::optional<std::string> language, std::optional<std::string> model, bool use_staging) {
  const auto environment = cloud::use_local_environment(app) ? cloud::QuilloryEnvironment::Local
                           : use_staging                     ? cloud::QuilloryEnvironment::Staging
                                                             : cloud::QuilloryEnvironment::Production;
  const auto service = cloud_speech_service(app);
  if (!service->access) co_return cloud::cloud_fail(cloud::CloudError::not_authenticated());
  auto access = co_await service->access->resolve(app, environment);
  if (!access) co_return cloud::cloud_fail(access.error());

  net::UrlBuilder builder(cloud::api_base_url(environment));
  builder.path(kCloudTranscribeFilePath);
  if (language && !language->empty() && *language != "auto") builder.query("language", *language);
  if (model) builder.query("model", *model);
  auto url = builder.build();
  if (!url) co_return cloud::cloud_fail(cloud::CloudError::network(url.error().message));

  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(*url);
  request.headers.add("Authorization", fmt::format("Bearer {}", access->access_token));
  request.headers.add("x-quillory-organization-key", access->workspace_id);
  net::Multipart form;
  form.push_back({"audio", net::FileBody{std::move(file)}, std::string("audio.wav"), std::move(content_type)});
  request.body = std::move(form);
  request.idle_read_timeout = std::chrono::duration_cast<net::Millis>(kCloudTranscribeFileIdleLimit);
  request.total_timeout = std::chrono::duration_cast<net::Millis>(kCloudTranscribeFileTotalLimit);

  auto sent = co_await cloud::shared_http_client(environment).send(std::move(request));
  if (!sent) co_return cloud::cloud_fail(cloud::CloudError::network(sent.error().message));
  const auto status = sent->status();
  auto body = co_await sent->text();
  if (status < 200 || status > 299) co_return cloud::cloud_fail(cloud::cloud_error_from_status(status, body ? *body : ""));
  if (!body) co_return cloud::cloud_fail(bad_answer(body.error().message));
  co_return parse_transcribe_file_response(*body);
}

}  // namespace ql::transcription
