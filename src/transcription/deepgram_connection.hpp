#pragma once
// The Deepgram live socket: opening it (connect_deepgram_stream), the
// operations that write to it, and its receiver task.
//
// Every Deepgram stream of the program goes through here: a recording's
// live loop (deepgram_stream.hpp), dictation streaming and the front end's
// own Deepgram session. A connection is a shared handle; copies refer to one
// socket. Its owner writes to it with the operations below, from any task;
// the `sender` lock keeps every frame whole and in lock order. Its receiver
// task reads the other direction, turns the service's messages into
// "deepgram-*" events (deepgram_messages.hpp) stamped with the connection's
// `stream_id`, and records the stream's first failure in `stream_error`.
//
// A connection ends when its owner closes it (close_deepgram_socket) or the
// service ends it. A close is bounded: the receiver gets a limited time to
// see the service's answer, then it is stopped and the transport dropped,
// so a silent peer never keeps a socket or a task alive.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async_mutex.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "net/websocket.hpp"
#include "transcription/deepgram_error.hpp"
#include "transcription/deepgram_options.hpp"
#include "transcription/stream_error_slot.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::transcription {

// How long a closed connection's receiver may run on, waiting for the
// service's answering close, before it is stopped and the transport dropped.
inline constexpr std::chrono::seconds kDeepgramReceiverCloseLimit{10};

// The process-wide counter of live stream ids, shared by Deepgram and cloud
// connections: each connect attempt takes the next id (the first is 1),
// failed attempts included, so no two live connections share an id.
std::uint64_t take_next_live_stream_id();

namespace detail {
// What a connection keeps so that its end can be bounded.
struct DeepgramTransport {
  net::WebSocket socket;
  JoinHandle<void> receiver;
  std::shared_ptr<Clock> clock;
  Executor executor;
};
}  // namespace detail

struct DeepgramConnection {
  // As opened (the configured model and "multi" are not written back).
  DeepgramOptions options;
  // The socket's sending side; every outgoing frame is written under it.
  std::shared_ptr<AsyncMutexed<net::WebSocket>> sender;
  // Audio bytes sent on this socket. Lock order: `sender` first.
  std::shared_ptr<AsyncMutexed<std::uint64_t>> bytes_sent;
  // The stream's first failure, as its receiver recorded it.
  SharedStreamError stream_error;
  // Set before a requested close, so the service's answering close is not
  // recorded as a failure.
  std::shared_ptr<std::atomic<bool>> closing;
  std::uint64_t stream_id = 0;
  std::shared_ptr<detail::DeepgramTransport> transport;
};

// The front end's name for a connection.
using DeepgramSession = DeepgramConnection;

// The front end's one Deepgram session (start_deepgram_session and the
// commands that feed and close it).
struct DeepgramSessionSlot {
  AsyncMutexed<std::optional<DeepgramSession>> session;
};

// Opens a live socket to the Deepgram service of `services` (deepgram_service.hpp)
// with `options` (the defaults when none): takes a stream id, loads the
// stored key (none: NoApiKey, nothing logged or emitted), sends the model
// configured for Deepgram when the options ask for "nova-3", connects and
// upgrades with "Authorization: Token <key>" (never logged), emits
// "deepgram-metadata" {"type":"Connected","message":"WebSocket connection
// established"} and starts the receiver. Any other failure is a
// WebSocketError with the WebSocket client's description, logged at error
// level. Bounded by the WebSocket client's connect and handshake limits.
// Safe to call from any task; what `services` refers to must outlive the
// connection's tasks (a copy of the record is kept while it connects).
Task<DeepgramResult<DeepgramConnection>> connect_deepgram_stream(TranscriptionServices services,
                                                                 std::optional<DeepgramOptions> options);

// The front end's name for the same operation.
inline Task<DeepgramResult<DeepgramConnection>> run_deepgram_session(const TranscriptionServices& services,
                                                                     std::optional<DeepgramStreamConfig> config) {
  return connect_deepgram_stream(services, std::move(config));
}

// The receiver task's body: reads until a close frame, a read error or the
// end of the stream. Spawned by connect_deepgram_stream.
Task<void> run_deepgram_receiver(EventBus& events, net::WebSocket socket, SharedStreamError stream_error,
                                 std::shared_ptr<std::atomic<bool>> closing, std::uint64_t stream_id);

// ---- socket operations. None has a time limit of its own: callers bound
// them; one abandoned at its caller's deadline releases its locks. ----

// Sends `bytes` as one binary frame; on success adds their number to
// `bytes_sent`. A failure leaves the count unchanged.
Task<DeepgramResult<void>> send_deepgram_audio(DeepgramConnection connection, std::vector<std::uint8_t> bytes);
// Sends the text frame {"type":"Finalize"}.
Task<DeepgramResult<void>> send_deepgram_finalize(DeepgramConnection connection);
// Sends the text frame {"type":"KeepAlive"}.
Task<DeepgramResult<void>> send_deepgram_keepalive_message(DeepgramConnection connection);
// Sets `closing` (first, whatever follows), then starts the close handshake
// (no status code) and waits until the service answers it. Also bounds the
// receiver's life to kDeepgramReceiverCloseLimit from now.
Task<DeepgramResult<void>> close_deepgram_socket(DeepgramConnection connection);
// Seconds of audio sent: bytes_sent / (sample_rate * 2); not finite when the
// sample rate is 0.
Task<double> deepgram_audio_seconds_sent(DeepgramConnection connection);

// The front end's names for the session close.
inline Task<DeepgramResult<void>> close_deepgram_socket_session(DeepgramSession session) {
  return close_deepgram_socket(std::move(session));
}
inline Task<DeepgramResult<void>> close_existing_deepgram_socket(DeepgramSession session) {
  return close_deepgram_socket(std::move(session));
}

// Ends a connection its owner no longer uses, in the background: the close
// runs under the live step limit and the receiver's life is bounded as for
// any close. Returns at once.
void retire_deepgram_connection(DeepgramConnection connection);

}  // namespace ql::transcription
