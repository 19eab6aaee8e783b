// Sends audio and control messages over an open connection, and closes or retires it. Writers take
// the connection's sender lock first, so frames from concurrent tasks go out one at a time.
// Closing also starts a detached task that limits how long the receiver may wait for the service's
// answer, and retiring runs that same close in the background under a timeout. The count of sent
// bytes has its own lock and yields the audio length in seconds.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::deepgram"
// The operations that write to an open Deepgram socket.
#include "core/logger.hpp"
#include "transcription/deepgram_connection.hpp"
#include "transcription/step_timeout.hpp"

namespace ql::transcription {

namespace {

// `text` is a bare pointer that is read after a suspension, so it must outlive the task; the
// callers here pass string literals. The connection is taken by value to keep its shared parts
// alive meanwhile.
Task<DeepgramResult<void>> send_control(DeepgramConnection connection, const char* text) {
  auto socket = co_await connection.sender->lock();
  auto sent = co_await socket->send(net::WsMessage::text(text));
  if (!sent) co_return deepgram_websocket_error(sent.error().message);
  co_return DeepgramResult<void>{};
}

// After a close, the receiver has until the limit to read the service's
// answer; then it is stopped and the transport dropped. Detached.
void bound_receiver_after_close(const std::shared_ptr<detail::DeepgramTransport>& transport) {
  if (!transport || !transport->receiver) return;
  // The captured pointer keeps the transport alive until this task ends, even if every other
  // holder has let go.
  auto body = [transport]() -> Task<void> {
    auto& clock = *transport->clock;
    auto outcome = co_await transport->receiver.join_until(clock, clock.now() + kDeepgramReceiverCloseLimit);
    // Anything but a timeout means there is no longer a receiver to wait for.
    if (outcome.status != JoinStatus::TimedOut) co_return;
    QL_INFO("[Deepgram]", "No close answer within {}s; dropping the connection", kDeepgramReceiverCloseLimit.count());
    // Cancelling comes first and gives the receiver one more second to finish; the socket is
    // aborted only after that.
    transport->receiver.cancel();
    (void)co_await transport->receiver.join_until(clock, clock.now() + std::chrono::seconds(1));
    transport->socket.abort();
  };
  spawn_detached(transport->executor, std::move(body), "deepgram-receiver-bound");
}

}  // namespace

Task<DeepgramResult<void>> send_deepgram_audio(DeepgramConnection connection, std::vector<std::uint8_t> bytes) {
  auto socket = co_await connection.sender->lock();
  const std::uint64_t n = bytes.size();
  auto sent = co_await socket->send(net::WsMessage::binary(std::string(bytes.begin(), bytes.end())));
  if (!sent) co_return deepgram_websocket_error(sent.error().message);
  // Reached only after a successful send, so failed audio is not counted. The sender lock is still
  // held here: the order is sender, then bytes_sent, and new code taking both must keep it to
  // avoid a deadlock.
  auto count = co_await connection.bytes_sent->lock();
  *count += n;
  co_return DeepgramResult<void>{};
}

Task<DeepgramResult<void>> send_deepgram_finalize(DeepgramConnection connection) {
  return send_control(std::move(connection), R"({"type":"Finalize"})");
}

Task<DeepgramResult<void>> send_deepgram_keepalive_message(DeepgramConnection connection) {
  return send_control(std::move(connection), R"({"type":"KeepAlive"})");
}

Task<DeepgramResult<void>> close_deepgram_socket(DeepgramConnection connection) {
  // Set before the close frame goes out, so whoever checks the flag when the connection ends
  // already sees that the close was intended.
  connection.closing->store(true);
  // Started before waiting for the sender lock, so the limit also runs while another send holds
  // that lock or the close itself stalls.
  bound_receiver_after_close(connection.transport);
  auto socket = co_await connection.sender->lock();
  // Status code 0 sends a close frame without a code or reason.
  auto closed = co_await socket->close(0);
  if (!closed) co_return deepgram_websocket_error(closed.error().message);
  co_return DeepgramResult<void>{};
}

Task<double> deepgram_audio_seconds_sent(DeepgramConnection connection) {
  std::uint64_t bytes = 0;
  {
    // The inner block releases the lock as soon as the count is copied.
    auto count = co_await connection.bytes_sent->lock();
    bytes = *count;
  }
  // Assumes 2 bytes per sample and one channel, as with 16-bit mono: 64000 bytes at 16000 Hz are
  // 64000 / 32000 = 2.0 seconds.
  co_return static_cast<double>(bytes) / (static_cast<double>(connection.options.sample_rate) * 2.0);
}

// Returns at once; the outcome of the close reaches only the debug log. Executor and clock are
// copied out first because the connection is moved into the task.
void retire_deepgram_connection(DeepgramConnection connection) {
  if (!connection.transport) return;
  auto executor = connection.transport->executor;
  auto clock = connection.transport->clock;
  auto body = [connection = std::move(connection), clock]() mutable -> Task<void> {
    auto closed = co_await run_with_timeout(*clock, "Deepgram retired stream close",
                                            [](DeepgramConnection c) -> Task<Result<void>> {
                                              // The connection arrives as a parameter, not a
                                              // capture, so it lives in the coroutine's own frame
                                              // and does not depend on the temporary lambda.
                                              auto r = co_await close_deepgram_socket(std::move(c));
                                              if (!r) co_return fail(r.error().message());
                                              co_return Result<void>{};
                                            }(std::move(connection)));
    if (!closed) QL_DEBUG("[Deepgram]", "{}", closed.error().message);
  };
  spawn_detached(executor, std::move(body), "deepgram-retire");
}

}  // namespace ql::transcription
