// Uploads one audio file to the cloud and reads the reply into a record. The steps run in a fixed
// order: resolve the authorisation, probe the file for its size, build the request, send it, then
// sort the outcome into no answer, an error status, an unreadable body or a result. The size is
// needed first because the request's idle limit grows with it. The authorisation context supplies
// the environment, the token, the workspace and the scope against which refused credits are noted.
#define QL_LOG_TARGET "quillory_recorder_lib::cloud::quillory"
#include "cloud/file_transcription.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/credits.hpp"
#include "cloud/endpoints.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "net/form_query.hpp"

namespace ql::cloud {

namespace {

// The part's file name: the path's last component when it is text, else
// a generic one.
std::string part_file_name(const std::filesystem::path& file) {
  // A path ending in a separator has no last component, and a POSIX file name need not be UTF-8.
  // Either way only the name given to the part changes, not the file that is sent.
  const std::string name = file.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return "audio.wav";
  return name;
}

}  // namespace

std::chrono::milliseconds transcribe_file_silence_limit(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // Rounds up to started MiB: 1 byte counts as 1, exactly 1 MiB as 1, and one byte more as 2. A 10
  // MiB file therefore gets 60 + 10 * 6 = 120 s.
  const std::uint64_t started_mib = (bytes + kMiB - 1) / kMiB;
  // The cap of 1048576 MiB holds the product to about 6.3 billion ms, well inside a 64-bit count,
  // however large `bytes` is.
  return std::chrono::duration_cast<std::chrono::milliseconds>(kTranscribeFileReplyBase) +
         std::chrono::duration_cast<std::chrono::milliseconds>(kTranscribeFileReplyPerMiB) *
             static_cast<std::int64_t>(std::min<std::uint64_t>(started_mib, 1024 * 1024));
}

std::string transcribe_file_url(QuilloryEnvironment environment, const std::optional<std::string>& language,
                                const std::optional<std::string>& model) {
  std::string url = api_base_url(environment) + std::string(kRecorderTranscribeFilePath);
  if (language && !language->empty() && *language != "auto") url += "?language=" + net::percent_encode_segment(*language);
  // The separator depends on whether a language already opened the query: "en" with model "m1"
  // ends in ?language=en&model=m1, the model alone in ?model=m1.
  if (model && !text::is_blank(*model))
    url += std::string(url.find('?') == std::string::npos ? "?" : "&") + "model=" + net::percent_encode_segment(*model);
  return url;
}

Task<CloudResult<QuilloryTranscribeFileResponse>> transcribe_file(const CloudServices& cloud,
                                                                  std::filesystem::path file, std::string content_type,
                                                                  std::optional<std::string> language,
                                                                  std::optional<std::string> model, bool use_staging,
                                                                  std::optional<std::string> workspace_override) {
  auto context = co_await resolve_cloud_auth_context(cloud, use_staging, std::move(workspace_override));
  if (!context) co_return cloud_fail(std::move(context.error()));
  const auto scope = credit_scope_of(*context);

  // The file goes out as it is read; one that cannot be opened fails
  // before anything is sent.
  std::uint64_t bytes = 0;
  // The descriptor only proves that the file opens and gives its size. It is closed before the
  // request is built, and the body is given the path instead.
  if (auto probe = open_regular_file_for_reading(file); !probe) {
    co_return cloud_fail(CloudError::network(fmt::format("read audio: {}", regular_file_open_error_text(file, probe.error()))));
  } else {
    struct stat info {};
    // If fstat fails, `bytes` stays 0 and the request goes on with the 60 s base limit.
    if (::fstat(*probe, &info) == 0) bytes = static_cast<std::uint64_t>(info.st_size);
    ::close(*probe);
  }

  net::HttpRequest request;
  request.method = "POST";
  request.url = transcribe_file_url(context->environment, language, model);
  request.headers = net::Headers{{"Authorization", "Bearer " + context->access_token},
                                 {"x-quillory-organization-key", context->workspace_id}};
  // Has to be taken before `file` is moved into the body below.
  const std::string name = part_file_name(file);
  request.body = net::Multipart{{"audio", net::FileBody{std::move(file)}, name, std::move(content_type)}};
  request.idle_read_timeout = std::chrono::duration_cast<net::Millis>(transcribe_file_silence_limit(bytes));
  request.total_timeout = std::chrono::duration_cast<net::Millis>(kTranscribeFileTotalLimit);
  request.fresh_connection = true;

  auto sent = co_await cloud.cloud_client(context->environment).send(std::move(request));
  if (!sent) {
    QL_WARN("[Quillory]", "[Quillory] File transcription got no answer: {}", sent.error().message);
    co_return cloud_fail(CloudError::no_answer(sent.error()));
  }
  const auto status = sent->status();
  // Read before the status is judged, because an error body helps cloud_error_from_status. If this
  // read fails, an error status is still reported as such; only with a 2xx does the failed read
  // become a parse error.
  auto body = co_await sent->text();
  if (status < 200 || status > 299) {
    auto error = cloud_error_from_status(status, body ? *body : "");
    if (error.kind() == CloudError::Kind::InsufficientCredits) {
      bool noted = false;
      note_transcription_credits_rejected(cloud, scope, noted);
    }
    co_return cloud_fail(std::move(error));
  }
  if (!body) co_return cloud_fail(CloudError::parse(body.error().message));
  co_return read_speech_record<QuilloryTranscribeFileResponse>(*body);
}

}  // namespace ql::cloud
