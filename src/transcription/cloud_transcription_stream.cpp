// Opens one authenticated live stream to the cloud, reads it in a task of its own and offers the
// sends and closes that the live loop uses. A connect checks sign-in and credits, upgrades a
// websocket and then starts the reader, which turns service messages into events. Sender and
// reader share two things: the slot for the first error, by which the loop learns that the stream
// has died, and the close_requested flag, which tells the reader that an end is expected. Sends go
// through the locked sink one at a time. A finished stream is handed to the retire function, which
// ends the reader within fixed limits.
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
#include "net/form_query.hpp"
#include "transcription/deepgram_connection.hpp"
#include "transcription/deepgram_messages.hpp"
#include "transcription/deepgram_options.hpp"
#include "transcription/dictation_stream_registry.hpp"
#include "transcription/step_timeout.hpp"

namespace ql::transcription {

// The session id is inserted as it is, so it must need no encoding; connect_transcription_stream
// passes a fresh UUID. Language "en" with a blank model adds just "&language=en".
std::string cloud_transcription_url(cloud::QuilloryEnvironment environment, const std::string& session_id,
                                    const std::optional<std::string>& language,
                                    const std::optional<std::string>& model) {
  std::string url = cloud::ws_base_url(environment) + kCloudTranscribePath + "?sessionId=" + session_id;
  // Both values come from settings: encoded, they cannot add parameters.
  if (language && !language->empty() && *language != "auto") url += "&language=" + net::percent_encode_segment(*language);
  if (model && !text::is_blank(*model)) url += "&model=" + net::percent_encode_segment(*model);
  return url;
}

namespace {

// Built anew for each handshake because the token may have been refreshed in between; everything
// else comes out the same.
net::WsConnectOptions upgrade_request(const std::string& url, const net::Endpoint& endpoint,
                                      const cloud::CloudAuthContext& auth, const net::TlsTrust& trust,
                                      const std::string& token) {
  net::WsConnectOptions connect;
  connect.url = url;
  connect.headers = net::Headers{{"Host", endpoint.host_header()},
                                 {"Authorization", "Bearer " + token},
                                 {"x-quillory-organization-key", auth.workspace_id},
                                 {"Connection", "Upgrade"},
                                 {"Upgrade", "websocket"},
                                 {"Sec-WebSocket-Version", "13"},
                                 {"Sec-WebSocket-Key", ""}};
  connect.trust = trust;
  connect.connect_timeout = std::chrono::duration_cast<net::WsMillis>(kCloudHandshakeLimit);
  connect.handshake_timeout = std::chrono::duration_cast<net::WsMillis>(kCloudHandshakeLimit);
  // The service's pings are shown to the front end as the stream's
  // heartbeat, as the Deepgram session's are.
  connect.options.report_pings = true;
  return connect;
}

// One handshake: a refused upgrade maps like a REST answer.
Task<cloud::CloudResult<net::WebSocket>> handshake(Executor executor, net::WsConnectOptions connect) {
  // The mapped error kind matters to the caller: NotAuthenticated leads to a token refresh and
  // InsufficientCredits to a credit note, while a timeout gets a text of its own.
  auto socket = co_await net::connect_websocket(executor, std::move(connect));
  if (socket) co_return std::move(*socket);
  if (socket.error().kind == net::NetErrorKind::Timeout)
    co_return cloud::cloud_fail(cloud::CloudError::websocket(
        fmt::format("Quillory transcription WS handshake timed out after {}s", kCloudHandshakeLimit.count())));
  co_return cloud::cloud_fail(cloud::cloud_error_from_ws_connect(socket.error()));
}

}  // namespace

// Gives back a stream whose reader is already running. Parameters are taken by value because the
// task may be spawned and cancelled apart from its caller. Failures before the handshake (sign-in,
// credits, a bad address) return without a socket having been opened.
Task<cloud::CloudResult<CloudTranscriptionStream>> connect_transcription_stream(TranscriptionServices services,
                                                                                bool use_staging,
                                                                                std::optional<std::string> language,
                                                                                std::optional<std::string> model) {
  // Taken first, so a failed attempt uses up a number too; ids tell streams apart but need not be
  // consecutive.
  const std::uint64_t sequence = take_next_live_stream_id();
  const auto cloud = services.cloud;
  auto auth = co_await cloud::resolve_cloud_auth_context(*cloud, use_staging, std::nullopt);
  if (!auth) co_return cloud::cloud_fail(std::move(auth.error()));
  const auto scope = cloud::credit_scope_of(*auth);
  if (auto gate = co_await cloud::pass_credits_gate(*cloud, *auth, scope); !gate)
    co_return cloud::cloud_fail(std::move(gate.error()));

  // The environment comes from the resolved sign-in, so address and token belong together. The
  // address is built once, and the retry after a token refresh keeps the same session id.
  const std::string url = cloud_transcription_url(auth->environment, db::new_uuid_v4(), language, model);
  auto endpoint = net::resolve_endpoint(url);
  if (!endpoint) co_return cloud::cloud_fail(cloud::CloudError::websocket(fmt::format("invalid ws_url: {}", url)));
  const auto& trust = services.cloud_speech->trust;
  auto executor = services.runtime.executor();
  auto socket = co_await handshake(executor, upgrade_request(url, *endpoint, *auth, trust, auth->access_token));
  // One refresh and one more handshake, no loop. If the refresh fails, the caller gets the
  // original rejection, not the refresh error; if the second handshake fails, its error takes the
  // common path below.
  if (!socket && socket.error().kind() == cloud::CloudError::Kind::NotAuthenticated) {
    auto refreshed = co_await cloud::refresh_rejected_access_token(*cloud, auth->access_token);
    if (!refreshed) {
      QL_WARN("[DIRirireduzorev]", "token refresh after WS auth rejection failed: {}", refreshed.error().message);
      co_return cloud::cloud_fail(std::move(socket.error()));
    }
    QL_INFO("[DIRirireduzorev]", "WS auth rejected; refreshed token and retrying");
    auth->access_token = std::move(*refreshed);
    socket = co_await handshake(executor, upgrade_request(url, *endpoint, *auth, trust, auth->access_token));
  }
  if (!socket) {
    // The flag is new for each connect, so a refusal at the handshake is noted even though no
    // reader exists yet to do it.
    if (socket.error().kind() == cloud::CloudError::Kind::InsufficientCredits) {
      bool noted = false;
      cloud::note_transcription_credits_rejected(*cloud, scope, noted);
    }
    QL_WARN("[CloudTranscription]", "Live transcription connect failed: {}", socket.error().message());
    co_return cloud::cloud_fail(std::move(socket.error()));
  }

  CloudTranscriptionStream stream;
  // The sink, the transport and the reader hold handles to the same connection. The lock orders
  // the senders among themselves; the reader receives without taking it.
  stream.sink = std::make_shared<AsyncMutexed<net::WebSocket>>(*socket);
  stream.bytes_sent = std::make_shared<AsyncMutexed<std::uint64_t>>(0);
  // The error slot and the close flag must exist before the reader is spawned below, as it
  // receives both.
  stream.first_error = std::make_shared<StreamErrorSlot>();
  stream.close_requested = std::make_shared<std::atomic<bool>>(false);
  stream.sequence = sequence;
  auto transport = std::make_shared<detail::CloudStreamTransport>();
  // An unlocked handle, so that the retire step can abort the connection even while a stuck send
  // holds the sink's lock.
  transport->socket = *socket;
  transport->clock = services.runtime.clock_ptr();
  transport->executor = executor;
  transport->reader = spawn<void>(executor, run_cloud_transcription_reader(cloud, scope, *socket, stream.first_error,
                                                                           stream.close_requested, sequence));
  stream.transport = std::move(transport);
  co_return stream;
}

namespace {

// The stream is taken by value, so its shared parts live as long as the send. `text` is a bare
// pointer read after the lock has been awaited, so it must be a literal or otherwise outlive the
// task.
Task<cloud::CloudResult<void>> send_text(CloudTranscriptionStream stream, const char* text) {
  auto socket = co_await stream.sink->lock();
  auto sent = co_await socket->send(net::WsMessage::text(text));
  if (!sent) co_return cloud::cloud_fail(cloud::CloudError::websocket(sent.error().message));
  co_return cloud::CloudResult<void>{};
}

// A missing key, a value that is not a number and a non-finite number all give none, so one bad
// field costs that field and not the whole transcript.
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
  // Blank text stops here, before either receiver sees it.
  if (text::is_blank(text)) return;
  auto final_it = message.find("is_final");
  // A missing or non-boolean "is_final" counts as interim.
  const bool is_final = final_it != message.end() && final_it->is_boolean() && final_it->get<bool>();
  // A dictation stream registered under this sequence takes the text for itself, and no transcript
  // event goes out then.
  if (forward_to_dictation_stream(sequence, is_final, text)) return;
  TranscriptResult result;
  result.stream_id = sequence;
  result.is_final = is_final;
  result.text = text;
  result.confidence = finite_number(message, "confidence");
  result.start = finite_number(message, "start");
  result.duration = finite_number(message, "duration");
  auto speaker = message.find("speaker");
  // Checked before narrowing to 32 bits: -1 is not unsigned and 4294967296 is above the maximum,
  // so both leave the speaker unset instead of wrapping to another number.
  if (speaker != message.end() && speaker->is_number_unsigned() &&
      speaker->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    result.speaker = static_cast<std::uint32_t>(speaker->get<std::uint64_t>());
  (void)events.emit(kDeepgramTranscriptEvent, transcript_result_payload(result));
}

// What the reader keeps for one connection.
struct ReaderState {
  // Shared ownership keeps the event bus alive for the reader, since events() returns a reference
  // into these services.
  std::shared_ptr<const cloud::CloudServices> cloud;
  cloud::CreditScope scope;
  std::uint64_t sequence = 0;
  // One refusal noted per connection, whichever way the service says it.
  bool credits_noted = false;

  EventBus& events() const { return cloud->events; }
  void note_credits_refused() { cloud::note_transcription_credits_rejected(*cloud, scope, credits_noted); }
};

std::optional<std::string> string_field(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Turns one parsed message into events. `raw` is the same message as text, needed where the key
// order must survive. Messages without a text "type", or with a kind not handled here, are passed
// over, so a new kind does not end the stream.
void handle_stream_message(ReaderState& reader, const nlohmann::json& message, std::string_view raw) {
  EventBus& events = reader.events();
  const std::uint64_t sequence = reader.sequence;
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
  } else if (kind == "warning") {
    // As received, keys in the service's order.
    (void)events.emit(kDeepgramWarningEvent, EventBus::Payload::parse(raw, nullptr, false));
    // A missing code gives none, which compares unequal to the text, so a plain warning sends just
    // the first event.
    if (string_field(message, "code") == "low_credits")
      (void)events.emit(kTranscriptionWarningEvent,
                        EventBus::Payload(string_field(message, "message").value_or("Low credits remaining")));
  } else if (kind == "error") {
    // For exhausted credits the service's wording gives way to a fixed text. The message does not
    // end the reader, which goes on until the socket closes.
    const bool credits = string_field(message, "code") == "credits_exhausted";
    const std::string text = credits ? std::string(kCloudCreditsUnavailableText)
                                     : string_field(message, "message").value_or("Transcription error");
    (void)events.emit(kDeepgramErrorEvent, text);
    (void)events.emit(kTranscriptionErrorEvent, text);
    if (credits) reader.note_credits_refused();
  }
}

}  // namespace

// Receives until the connection ends. An end that nobody asked for is written to first_error,
// which the live loop looks at before each round of sends; after a requested close the slot stays
// empty and no reconnect follows.
Task<void> run_cloud_transcription_reader(std::shared_ptr<const cloud::CloudServices> cloud, cloud::CreditScope scope,
                                          net::WebSocket socket, SharedStreamError first_error,
                                          std::shared_ptr<std::atomic<bool>> close_requested,
                                          std::uint64_t sequence) {
  ReaderState reader{std::move(cloud), std::move(scope), sequence};
  EventBus& events = reader.events();
  bool closed = false;
  for (;;) {
    auto event = co_await socket.receive();
    if (!event) {
      // A closed connection without a close frame leaves the loop for the check at the bottom;
      // other receive errors are reported here and return directly.
      if (event.error().kind == net::NetErrorKind::Closed) break;
      closed = true;
      record_first_stream_error(first_error, event.error().message);
      (void)events.emit(kDeepgramErrorEvent, event.error().message);
      (void)events.emit(kTranscriptionErrorEvent, event.error().message);
      co_return;
    }
    if (auto* close = std::get_if<net::WsClose>(&*event)) {
      closed = true;
      // 1005 is the code for a close frame that carried no status, so there is no reason to show.
      // 4003 is shown as the credits text, and any other code passes on the service's own reason.
      std::string text = close->code == 1005 ? std::string("Quillory transcription closed")
                         : close->code == 4003 ? std::string(kCloudCreditsUnavailableText)
                                               : close->reason;
      // An "error" message about credits may have come just before; the shared flag then keeps the
      // refusal from being noted twice.
      if (close->code == 4003) reader.note_credits_refused();
      (void)events.emit(kDeepgramClosedEvent, nullptr);
      // The closed event goes out either way; the error text and the slot are reserved for closes
      // this side did not ask for.
      if (!close_requested->load()) {
        record_first_stream_error(first_error, text);
        (void)events.emit(kTranscriptionErrorEvent, text);
      }
      co_return;
    }
    if (std::holds_alternative<net::WsPing>(*event)) {
      EventBus::Payload ping;
      ping["type"] = "Ping";
      (void)events.emit(kDeepgramMetadataEvent, ping);
      continue;
    }
    auto& message = std::get<net::WsMessage>(*event);
    // Binary messages are skipped, and so is text that does not parse: a single odd message is no
    // reason to drop a working stream.
    if (message.kind != net::WsMessageKind::Text) continue;
    auto parsed = json::parse(message.data);
    if (!parsed) continue;
    handle_stream_message(reader, *parsed, message.data);
  }
  // Reached when the connection vanished without a close frame. If this side had asked for the
  // close, the reader ends without an event.
  if (!closed && !close_requested->load()) {
    const std::string text = "Quillory transcription stream ended unexpectedly";
    record_first_stream_error(first_error, text);
    (void)events.emit(kDeepgramClosedEvent, nullptr);
    (void)events.emit(kTranscriptionErrorEvent, text);
  }
}

// Bytes are counted after the send succeeded, while the sink is still locked, so failed frames do
// not add to the session's logged length. The locks are taken sink first, counter second; code
// that needs both must keep that order.
Task<cloud::CloudResult<void>> send_ws_message(CloudTranscriptionStream stream, std::vector<std::uint8_t> bytes) {
  auto socket = co_await stream.sink->lock();
  const std::uint64_t n = bytes.size();
  auto sent = co_await socket->send(net::WsMessage::binary(std::string(bytes.begin(), bytes.end())));
  if (!sent) co_return cloud::cloud_fail(cloud::CloudError::websocket(sent.error().message));
  auto count = co_await stream.bytes_sent->lock();
  *count += n;
  co_return cloud::CloudResult<void>{};
}

// Not a coroutine itself: the flag is set during the call, before the returned task is awaited, so
// a service that closes at once is not reported as an error. It stays set even if the send fails.
Task<cloud::CloudResult<void>> send_stream_close_message(CloudTranscriptionStream stream) {
  stream.close_requested->store(true);
  return send_text(std::move(stream), R"({"type":"close"})");
}

// Leaves close_requested alone, so a stream that dies around a ping still counts as an unexpected
// end.
Task<cloud::CloudResult<void>> send_stream_ping(CloudTranscriptionStream stream) {
  return send_text(std::move(stream), R"({"type":"ping"})");
}

// The flag is set before waiting for the lock, so a connection that ends while another send holds
// the sink already counts as closed on request.
Task<cloud::CloudResult<void>> close_stream_socket(CloudTranscriptionStream stream) {
  stream.close_requested->store(true);
  auto socket = co_await stream.sink->lock();
  auto closed = co_await socket->close(0);
  if (!closed) co_return cloud::cloud_fail(cloud::CloudError::websocket(closed.error().message));
  co_return cloud::CloudResult<void>{};
}

// Returns at once and leaves the work to a detached task. It may follow an earlier close of the
// same stream, as at the end of a recording: a second close that fails merely leaves a debug line.
// A stream without a transport needs nothing.
void retire_cloud_transcription_stream(CloudTranscriptionStream stream) {
  auto transport = stream.transport;
  if (!transport) return;
  // `transport` was copied out first because `stream` is moved on. The captures live in the
  // closure, not in the coroutine, so the closure itself is handed to spawn_detached. The inner
  // lambda captures nothing and takes the stream as a parameter, which its own frame keeps alive.
  auto body = [stream = std::move(stream), transport]() mutable -> Task<void> {
    auto& clock = *transport->clock;
    auto closed = co_await run_with_timeout(clock, "Quillory stream close",
                                            [](CloudTranscriptionStream s) -> Task<Result<void>> {
                                              auto r = co_await close_stream_socket(std::move(s));
                                              if (!r) co_return fail(r.error().message());
                                              co_return Result<void>{};
                                            }(std::move(stream)));
    if (!closed) QL_DEBUG("[CloudTranscription]", "{}", closed.error().message);
    // A reader that ends in time finishes the job. Otherwise it is cancelled, given one more
    // second, and the connection is then aborted, whatever the second wait returned.
    auto outcome = co_await transport->reader.join_until(clock, clock.now() + kCloudReaderCloseLimit);
    if (outcome.status != JoinStatus::TimedOut) co_return;
    transport->reader.cancel();
    (void)co_await transport->reader.join_until(clock, clock.now() + std::chrono::seconds(1));
    transport->socket.abort();
  };
  spawn_detached(transport->executor, std::move(body), "cloud-stream-retire");
}

}  // namespace ql::transcription
