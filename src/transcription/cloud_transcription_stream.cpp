#define QL_LOG_TARGET "quillory_recorder_lib::transcription::transcription_stream"
#include "transcription/cloud_transcription_stream.hpp"

#include <cmath>

#include <fmt/format.h>

#include "cloud/cloud_services.hpp"
#include "cloud/endpoints.hpp"
#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/recording_queries.hpp"
#include "json/codec.hpp"
#include "net/endpoint.hpp"
#include "transcription/deepgram_connection.hpp"
#include "transcription/deepgram_messages.hpp"
#include "transcription/deepgram_options.hpp"
#include "transcription/dictation_stream_registry.hpp"
#include "transcription/step_timeout.hpp"

namespace ql::transcription {

namespace {

class SignedInCloudAccess final : public CloudSpeechAccess {
 public:
  explicit SignedInCloudAccess(platform::AppHandle app) : app_(app) {}
  // The cloud's record the program wires, looked up at each use: it is
  // built after this one.
  bool use_staging() override {
    return cloud::use_staging_environment(cloud::wired_cloud_services(app_)->environment);
  }
  Task<cloud::CloudResult<cloud::CloudAuthContext>> authorize(bool use_staging) override {
    co_return co_await cloud::resolve_cloud_auth_context(*cloud::wired_cloud_services(app_), use_staging,
                                                         std::nullopt);
  }

 private:
  platform::AppHandle app_;
};

}  // namespace

std::shared_ptr<CloudSpeechAccess> make_signed_in_cloud_access(platform::AppHandle app) {
  return std::make_shared<SignedInCloudAccess>(app);
}

Task<cloud::CloudResult<CloudSpeechCall>> begin_cloud_speech_call(const TranscriptionServices& services,
                                                                  bool use_staging) {
  auto auth = co_await services.cloud_access->authorize(use_staging);
  if (!auth) co_return cloud::cloud_fail(std::move(auth.error()));
  const auto environment = auth->environment;
  co_return CloudSpeechCall{environment, services.cloud_speech, std::move(*auth)};
}

std::string cloud_transcription_url(cloud::QuilloryEnvironment environment, const std::string& session_id,
                                    const std::optional<std::string>& language,
                                    const std::optional<std::string>& model) {
  std::string url = cloud::ws_base_url(environment) + kCloudTranscribePath + "?sessionId=" + session_id;
  // Both values come from settings: encoded, they cannot add parameters.
  if (language && !language->empty() && *language != "auto") url += "&language=" + percent_encode_unreserved(*language);
  if (model && !text::is_blank(*model)) url += "&model=" + percent_encode_unreserved(*model);
  return url;
}

Task<cloud::CloudResult<CloudTranscriptionStream>> connect_transcription_stream(TranscriptionServices services,
                                                                                bool use_staging,
                                                                                std::optional<std::string> language,
                                                                                std::optional<std::string> model) {
  const std::uint64_t sequence = take_next_live_stream_id();
  auto call = co_await begin_cloud_speech_call(services, use_staging);
  if (!call) co_return cloud::cloud_fail(std::move(call.error()));
  const auto environment = call->environment;

  const std::string url = cloud_transcription_url(environment, db::new_uuid_v4(), language, model);
  auto endpoint = net::resolve_endpoint(url);
  if (!endpoint) co_return cloud::cloud_fail(cloud::CloudError::websocket(endpoint.error().message));
  net::WsConnectOptions connect;
  connect.url = url;
  connect.headers = net::Headers{{"Host", endpoint->host_header()},
                                 {"Authorization", "Bearer " + call->auth.access_token},
                                 {"x-quillory-organization-key", call->auth.workspace_id},
                                 {"Connection", "Upgrade"},
                                 {"Upgrade", "websocket"},
                                 {"Sec-WebSocket-Version", "13"},
                                 {"Sec-WebSocket-Key", ""}};
  connect.trust = call->service->trust;
  auto executor = services.runtime.executor();
  auto socket = co_await net::connect_websocket(executor, std::move(connect));
  if (!socket) {
    auto error = cloud::cloud_error_from_ws_connect(socket.error());
    QL_WARN("[CloudTranscription]", "Live transcription connect failed: {}", error.message());
    co_return cloud::cloud_fail(std::move(error));
  }

  CloudTranscriptionStream stream;
  stream.sink = std::make_shared<AsyncMutexed<net::WebSocket>>(*socket);
  stream.bytes_sent = std::make_shared<AsyncMutexed<std::uint64_t>>(0);
  stream.first_error = std::make_shared<StreamErrorSlot>();
  stream.close_requested = std::make_shared<std::atomic<bool>>(false);
  stream.sequence = sequence;
  auto transport = std::make_shared<detail::CloudStreamTransport>();
  transport->socket = *socket;
  transport->clock = services.runtime.clock_ptr();
  transport->executor = executor;
  transport->reader = spawn<void>(executor, run_cloud_transcription_reader(services.events, *socket, stream.first_error,
                                                                           stream.close_requested, sequence));
  stream.transport = std::move(transport);
  co_return stream;
}

namespace {

Task<cloud::CloudResult<void>> send_text(CloudTranscriptionStream stream, const char* text) {
  auto socket = co_await stream.sink->lock();
  auto sent = co_await socket->send(net::WsMessage::text(text));
  if (!sent) co_return cloud::cloud_fail(cloud::CloudError::websocket(sent.error().message));
  co_return cloud::CloudResult<void>{};
}

std::optional<double> finite_number(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

void handle_transcript(EventBus& events, const nlohmann::json& message, std::uint64_t sequence) {
  auto text_it = message.find("text");
  const std::string text = text_it != message.end() && text_it->is_string() ? text_it->get<std::string>() : "";
  if (text::is_blank(text)) return;
  auto final_it = message.find("is_final");
  const bool is_final = final_it != message.end() && final_it->is_boolean() && final_it->get<bool>();
  if (forward_to_dictation_stream(sequence, is_final, text)) return;
  TranscriptResult result;
  result.stream_id = sequence;
  result.is_final = is_final;
  result.text = text;
  result.confidence = finite_number(message, "confidence");
  result.start = finite_number(message, "start");
  result.duration = finite_number(message, "duration");
  auto speaker = message.find("speaker");
  if (speaker != message.end() && speaker->is_number_unsigned() &&
      speaker->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    result.speaker = static_cast<std::uint32_t>(speaker->get<std::uint64_t>());
  (void)events.emit(kDeepgramTranscriptEvent, transcript_result_payload(result));
}

void handle_stream_message(EventBus& events, const nlohmann::json& message, std::uint64_t sequence) {
  if (!message.is_object()) return;
  auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return;
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "ready") {
    EventBus::Payload status;
    status["type"] = "Connected";
    status["message"] = "Quillory transcription streaming active";
    (void)events.emit(kDeepgramMetadataEvent, status);
  } else if (kind == "transcript") {
    handle_transcript(events, message, sequence);
  } else if (kind == "error") {
    auto code = message.find("code");
    auto text_of = message.find("message");
    std::string text = code != message.end() && code->is_string() && code->get<std::string>() == "credits_exhausted"
                           ? "Quillory transcription credits are unavailable."
                       : text_of != message.end() && text_of->is_string() ? text_of->get<std::string>()
                                                                            : "Transcription error";
    (void)events.emit(kDeepgramErrorEvent, text);
    (void)events.emit(kTranscriptionErrorEvent, text);
  }
}

}  // namespace

Task<void> run_cloud_transcription_reader(EventBus& events, net::WebSocket socket, SharedStreamError first_error,
                                          std::shared_ptr<std::atomic<bool>> close_requested,
                                          std::uint64_t sequence) {
  bool closed = false;
  for (;;) {
    auto event = co_await socket.receive();
    if (!event) {
      if (event.error().kind == net::NetErrorKind::Closed) break;
      closed = true;
      record_first_stream_error(first_error, event.error().message);
      (void)events.emit(kDeepgramErrorEvent, event.error().message);
      (void)events.emit(kTranscriptionErrorEvent, event.error().message);
      co_return;
    }
    if (auto* close = std::get_if<net::WsClose>(&*event)) {
      closed = true;
      std::string text = close->code == 1005 ? std::string("Quillory transcription closed")
                         : close->code == 4003 ? std::string("Quillory transcription credits are unavailable.")
                                               : close->reason;
      (void)events.emit(kDeepgramClosedEvent, nullptr);
      if (!close_requested->load()) {
        record_first_stream_error(first_error, text);
        (void)events.emit(kTranscriptionErrorEvent, text);
      }
      co_return;
    }
    auto& message = std::get<net::WsMessage>(*event);
    if (message.kind != net::WsMessageKind::Text) continue;
    auto parsed = json::parse(message.data);
    if (!parsed) continue;
    handle_stream_message(events, *parsed, sequence);
  }
  if (!closed && !close_requested->load()) {
    const std::string text = "Quillory transcription stream ended unexpectedly";
    record_first_stream_error(first_error, text);
    (void)events.emit(kDeepgramClosedEvent, nullptr);
    (void)events.emit(kTranscriptionErrorEvent, text);
  }
}

Task<cloud::CloudResult<void>> send_ws_message(CloudTranscriptionStream stream, std::vector<std::uint8_t> bytes) {
  auto socket = co_await stream.sink->lock();
  const std::uint64_t n = bytes.size();
  auto sent = co_await socket->send(net::WsMessage::binary(std::string(bytes.begin(), bytes.end())));
  if (!sent) co_return cloud::cloud_fail(cloud::CloudError::websocket(sent.error().message));
  auto count = co_await stream.bytes_sent->lock();
  *count += n;
  co_return cloud::CloudResult<void>{};
}

Task<cloud::CloudResult<void>> send_stream_close_message(CloudTranscriptionStream stream) {
  stream.close_requested->store(true);
  return send_text(std::move(stream), R"({"type":"close"})");
}

Task<cloud::CloudResult<void>> send_stream_ping(CloudTranscriptionStream stream) {
  return send_text(std::move(stream), R"({"type":"ping"})");
}

Task<cloud::CloudResult<void>> close_stream_socket(CloudTranscriptionStream stream) {
  stream.close_requested->store(true);
  auto socket = co_await stream.sink->lock();
  auto closed = co_await socket->close(0);
  if (!closed) co_return cloud::cloud_fail(cloud::CloudError::websocket(closed.error().message));
  co_return cloud::CloudResult<void>{};
}

void retire_cloud_transcription_stream(CloudTranscriptionStream stream) {
  auto transport = stream.transport;
  if (!transport) return;
  auto body = [stream = std::move(stream), transport]() mutable -> Task<void> {
    auto& clock = *transport->clock;
    auto closed = co_await run_with_timeout(clock, "Quillory stream close",
                                            [](CloudTranscriptionStream s) -> Task<Result<void>> {
                                              auto r = co_await close_stream_socket(std::move(s));
                                              if (!r) co_return fail(r.error().message());
                                              co_return Result<void>{};
                                            }(std::move(stream)));
    if (!closed) QL_DEBUG("[CloudTranscription]", "{}", closed.error().message);
    auto outcome = co_await transport->reader.join_until(clock, clock.now() + kCloudReaderCloseLimit);
    if (outcome.status != JoinStatus::TimedOut) co_return;
    transport->reader.cancel();
    (void)co_await transport->reader.join_until(clock, clock.now() + std::chrono::seconds(1));
    transport->socket.abort();
  };
  spawn_detached(transport->executor, std::move(body), "cloud-stream-retire");
}

}  // namespace ql::transcription
