// Opens a live WebSocket to the speech service and runs the task that reads from it. The connect
// coroutine loads the credentials, builds the request, upgrades, announces the connection on the
// event bus and then spawns the receiver. The receiver loops over incoming frames and passes text
// frames through JSON parsing to the message handler, until a close frame or a read error ends it.
// Connection and receiver share the error slot and the closing flag through shared pointers, so
// either may outlive the other.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::deepgram"
#include "transcription/deepgram_connection.hpp"

#include <variant>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "json/codec.hpp"
#include "net/endpoint.hpp"
#include "transcription/deepgram_messages.hpp"
#include "transcription/deepgram_service.hpp"

namespace ql::transcription {

namespace {
std::atomic<std::uint64_t> g_next_live_stream_id{1};
}  // namespace

// fetch_add returns the value before the increment, so the first caller gets 1 and the next 2, and
// concurrent connects cannot draw the same id.
std::uint64_t take_next_live_stream_id() { return g_next_live_stream_id.fetch_add(1); }

namespace {

// Removes every trailing slash, not just one, because the path appended later starts with its own:
// "host//" becomes "host". A string of slashes alone becomes empty.
std::string strip_trailing_slash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The client's failure text. A name that resolves to nothing reads as the
// service's other clients put it.
std::string connect_failure_text(const net::NetError& error, std::string_view host) {
  // Depends on the wording of the network layer's message: if that prefix changes, resolution
  // failures fall through to the raw text below. Other connect failures keep their own message.
  if (error.kind == net::NetErrorKind::Connect && error.message.starts_with("cannot resolve"))
    return fmt::format("{}: could not resolve to any address", host);
  return error.message;
}

}  // namespace

Task<DeepgramResult<DeepgramConnection>> connect_deepgram_stream(TranscriptionServices services,
                                                                 std::optional<DeepgramOptions> given) {
  DeepgramOptions options = given ? std::move(*given) : default_deepgram_options();
  const std::uint64_t stream_id = take_next_live_stream_id();
  const auto service = services.deepgram;
  auto credentials = co_await load_deepgram_credentials(services.runtime, service, options.model);
  if (!credentials) co_return deepgram_no_api_key();
  // Refers into `credentials`, which lives in the coroutine frame, so it stays valid across the
  // awaits below and after `options` is moved.
  const std::string& model = credentials->model;

  const std::string query = deepgram_listen_query(options, model);
  if (!options.keywords.empty())
    QL_INFO("[Deepgram]", "Using keyterms: {}", deepgram_keyterms_for_log(options.keywords));
  const std::string base = strip_trailing_slash(service->base_url);
  const std::string url = base + "/v1/listen?" + query;
  // Logs the address without its query, so the options and keyterms stay out of this line.
  QL_INFO("[Deepgram]", "Connecting to: {}", base + "/v1/listen");

  // Resolved before connecting because the Host header and the failure text both need the host. A
  // URL that cannot be resolved ends the attempt here, with no log line.
  auto endpoint = net::resolve_endpoint(url);
  if (!endpoint) co_return deepgram_websocket_error(endpoint.error().message);
  net::WsConnectOptions connect;
  connect.url = url;
  connect.headers = net::Headers{{"Authorization", "Token " + credentials->api_key},
                                 {"Host", endpoint->host_header()},
                                 {"Connection", "Upgrade"},
                                 {"Upgrade", "websocket"},
                                 {"Sec-WebSocket-Version", "13"},
                                 {"Sec-WebSocket-Key", ""}};
  connect.trust = service->trust;
  auto executor = services.runtime.executor();
  auto socket = co_await net::connect_websocket(executor, std::move(connect));
  if (!socket) {
    // A request that could not be built never left the program: not logged.
    if (socket.error().kind == net::NetErrorKind::InvalidRequest)
      co_return deepgram_websocket_error(socket.error().message);
    const std::string text = connect_failure_text(socket.error(), endpoint->host);
    QL_ERROR("[Deepgram]", "Connection failed: {}", text);
    co_return deepgram_websocket_error(text);
  }
  QL_INFO("[Deepgram]", "Connected successfully");
  // Emitted before the receiver is spawned, so listeners get this status ahead of anything the
  // receiver publishes.
  EventBus::Payload connected;
  connected["type"] = "Connected";
  connected["message"] = "WebSocket connection established";
  (void)services.events.emit(kDeepgramMetadataEvent, connected);

  DeepgramConnection connection;
  connection.options = std::move(options);
  connection.sender = std::make_shared<AsyncMutexed<net::WebSocket>>(*socket);
  connection.bytes_sent = std::make_shared<AsyncMutexed<std::uint64_t>>(0);
  connection.stream_error = std::make_shared<StreamErrorSlot>();
  connection.closing = std::make_shared<std::atomic<bool>>(false);
  connection.stream_id = stream_id;
  auto transport = std::make_shared<detail::DeepgramTransport>();
  transport->socket = *socket;
  transport->clock = services.runtime.clock_ptr();
  transport->executor = executor;
  // The slot and flag must exist before this point, since the receiver takes its own shared
  // references to them. The event bus is passed by plain reference.
  transport->receiver = spawn<void>(executor, run_deepgram_receiver(services.events, *socket, connection.stream_error,
                                                                    connection.closing, stream_id));
  connection.transport = std::move(transport);
  co_return connection;
}

// ---- the receiver ----

namespace {

// 1005 is the WebSocket protocol's marker for a close frame without a status code. Otherwise the
// reason is quoted and escaped: code 1000 with reason bye gives: code 1000, reason "bye".
std::string close_description(const net::WsClose& close) {
  if (close.code == 1005) return "none";
  return fmt::format("code {}, reason {:?}", close.code, close.reason);
}

void handle_text_frame(EventBus& events, std::string_view text, const SharedStreamError& stream_error,
                       std::uint64_t stream_id) {
  QL_DEBUG("[Deepgram]", "Received message (len={}): {}", text.size(), cut_at_char_boundary(text, 200));
  auto parsed = json::parse(text);
  if (!parsed) {
    // The frame may hold what the user said: its text stays at debug level.
    QL_ERROR("[Deepgram]", "Failed to parse message: {}", parsed.error().message);
    QL_DEBUG("[Deepgram]", "Failed to parse message: {} - text: {}", parsed.error().message,
             cut_at_char_boundary(text, 500));
    // An unparseable frame is dropped without recording a stream error, and the receiver keeps
    // reading.
    return;
  }
  const auto& message = *parsed;
  // Only an object can be searched by key; other JSON values skip this check and still reach the
  // handler.
  if (message.is_object()) {
    auto type = message.find("type");
    if (type != message.end() && type->is_string() && type->get_ref<const std::string&>() == "Error") {
      auto text_of = message.find("message");
      record_first_stream_error(stream_error, text_of != message.end() && text_of->is_string()
                                                  ? text_of->get<std::string>()
                                                  : std::string("Deepgram server error"));
    }
  }
  // Error messages are passed on too, after their text has been recorded.
  handle_deepgram_message(events, message, stream_id);
}

}  // namespace

Task<void> run_deepgram_receiver(EventBus& events, net::WebSocket socket, SharedStreamError stream_error,
                                 std::shared_ptr<std::atomic<bool>> closing, std::uint64_t stream_id) {
  QL_INFO("[Deepgram]", "Receiver task started, waiting for messages...");
  bool first_message_seen = false;
  for (;;) {
    auto event = co_await socket.receive();
    if (!event) {
      // The WebSocket ended without a close frame having been read.
      if (event.error().kind == net::NetErrorKind::Closed) co_return;
      QL_ERROR("[Deepgram]", "WebSocket error: {}", event.error().message);
      // Recorded before the event goes out, so a listener reacting to it already finds the failure
      // in the slot.
      record_first_stream_error(stream_error, event.error().message);
      (void)events.emit(kDeepgramErrorEvent, event.error().message);
      co_return;
    }
    if (auto* close = std::get_if<net::WsClose>(&*event)) {
      QL_INFO("[Deepgram]", "Connection closed: {}", close_description(*close));
      // A close the owner asked for is not a failure. Otherwise the peer's reason is recorded, or
      // the fixed text when the code is 1005. The closed event follows in both cases.
      if (!closing->load())
        record_first_stream_error(stream_error,
                                  close->code != 1005 ? close->reason : std::string("Deepgram connection closed"));
      (void)events.emit(kDeepgramClosedEvent, nullptr);
      co_return;
    }
    auto& message = std::get<net::WsMessage>(*event);
    if (message.kind == net::WsMessageKind::Binary) {
      QL_INFO("[Deepgram]", "Received binary message ({} bytes)", message.data.size());
      continue;
    }
    // Binary frames never get this far, so the first text frame triggers the status, even one that
    // then fails to parse.
    if (!first_message_seen) {
      first_message_seen = true;
      QL_INFO("[Deepgram]", "First message received, emitting connected status");
      EventBus::Payload status;
      status["type"] = "Connected";
      status["message"] = "Deepgram streaming active";
      (void)events.emit(kDeepgramMetadataEvent, status);
    }
    handle_text_frame(events, message.data, stream_error, stream_id);
  }
}

}  // namespace ql::transcription
