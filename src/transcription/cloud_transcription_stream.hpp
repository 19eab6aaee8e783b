#pragma once
// The Quillory cloud's live transcription socket: opening it
// (connect_transcription_stream), the operations that write to it, and its
// reader task, which hands transcripts to a dictation stream registered for
// the connection (dictation_stream_registry.hpp) and otherwise publishes
// them as "deepgram-transcript" stamped with the connection's stream id.
//
// The access token and workspace come from the signed-in user's cloud
// authorisation context (the services' cloud record). The address is the
// real one of the chosen environment (cloud::ws_base_url); tests point its
// host at a loopback fake. A refused upgrade is retried once after a 401
// with a refreshed token, and a 402 (or the service's credits refusal on
// the socket) is recorded in the scope's credit memory, so the next connect
// there rechecks the credits first (cloud/credits.hpp).
//
// A stream is a shared handle; copies refer to one socket. Every writer
// goes through `sink`, so frames never interleave.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_error.hpp"
#include "cloud/credits.hpp"
#include "cloud/environment.hpp"
#include "core/async_mutex.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "net/tls.hpp"
#include "net/websocket.hpp"
#include "transcription/stream_error_slot.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::transcription {

inline constexpr const char* kCloudTranscribePath = "/v3/rest/recorder/transcribe";
inline constexpr std::string_view kTranscriptionErrorEvent = "transcription-error";
inline constexpr const char* kTranscriptionWarningEvent = "transcription-warning";
// What the reader reports when the service refuses the credits.
inline constexpr std::string_view kCloudCreditsUnavailableText = "Quillory transcription credits are unavailable.";
// How long a closed stream's reader may wait for the service's answer.
inline constexpr std::chrono::seconds kCloudReaderCloseLimit{10};

// How the live socket, which is opened without the shared HTTP clients,
// reaches the service.
struct CloudSpeechService {
  // Extra certificate authorities (a test CA); the system's are always trusted.
  net::TlsTrust trust;
};

// Each handshake's bound (connect, TLS and upgrade).
inline constexpr std::chrono::seconds kCloudHandshakeLimit{15};

namespace detail {
struct CloudStreamTransport {
  net::WebSocket socket;
  JoinHandle<void> reader;
  std::shared_ptr<Clock> clock;
  Executor executor;
};
}  // namespace detail

struct CloudTranscriptionStream {
  std::shared_ptr<AsyncMutexed<net::WebSocket>> sink;
  std::shared_ptr<AsyncMutexed<std::uint64_t>> bytes_sent;
  // The stream's first failure, as its reader recorded it.
  SharedStreamError first_error;
  // Set before the owner closes, so the service's answer is no failure.
  std::shared_ptr<std::atomic<bool>> close_requested;
  // The connection's stream id (the process-wide live stream counter).
  std::uint64_t sequence = 0;
  std::shared_ptr<detail::CloudStreamTransport> transport;
};

// Opens one live transcription socket as the signed-in user: takes a
// stream id, resolves the access (local environment when chosen, else
// staging when `use_staging`, else production), passes the credits gate
// of the workspace's credit memory, connects to
// ws_base_url + "/v3/rest/recorder/transcribe?sessionId=<new uuid>" with
// "&language=" (when not empty and not exactly "auto") and "&model=" (when
// not blank), both percent-encoded, and starts the reader. A refused upgrade
// maps like a REST answer (401 NotAuthenticated, 402 InsufficientCredits,
// ...); the first 401 is answered by one token refresh and a second
// handshake with the same session id. Other failures are WebSocketError.
// Each handshake is bounded by kCloudHandshakeLimit.
Task<cloud::CloudResult<CloudTranscriptionStream>> connect_transcription_stream(TranscriptionServices services,
                                                                                bool use_staging,
                                                                                std::optional<std::string> language,
                                                                                std::optional<std::string> model);

// The URL of one connection (no credentials in it).
std::string cloud_transcription_url(cloud::QuilloryEnvironment environment, const std::string& session_id,
                                    const std::optional<std::string>& language,
                                    const std::optional<std::string>& model);

// One binary frame of audio; on success adds its length to `bytes_sent`.
Task<cloud::CloudResult<void>> send_ws_message(CloudTranscriptionStream stream, std::vector<std::uint8_t> bytes);
// Sets `close_requested`, then sends {"type":"close"}: the service flushes
// its last results and closes.
Task<cloud::CloudResult<void>> send_stream_close_message(CloudTranscriptionStream stream);
// The keep-alive {"type":"ping"}, while no audio flows.
Task<cloud::CloudResult<void>> send_stream_ping(CloudTranscriptionStream stream);
// Sets `close_requested` and starts the WebSocket close (no code).
Task<cloud::CloudResult<void>> close_stream_socket(CloudTranscriptionStream stream);
// Closes a stream its owner no longer uses, in the background and bounded:
// the close gets 5 s, the reader kCloudReaderCloseLimit, then the
// transport is dropped. Returns at once.
void retire_cloud_transcription_stream(CloudTranscriptionStream stream);

// The reader task: "transcript" messages that are not blank go to a
// registered dictation stream, else out as "deepgram-transcript"; "warning"
// messages as "deepgram-warning" (and "transcription-warning" for low
// credits); "error" messages as "deepgram-error" and
// "transcription-error"; a close or failure while the owner is not closing
// is recorded in `first_error`. The service's credits refusal (an error
// "credits_exhausted", close code 4003) is recorded once per connection in
// `scope`'s credit memory.
Task<void> run_cloud_transcription_reader(std::shared_ptr<const cloud::CloudServices> cloud, cloud::CreditScope scope,
                                          net::WebSocket socket, SharedStreamError first_error,
                                          std::shared_ptr<std::atomic<bool>> close_requested,
                                          std::uint64_t sequence);

}  // namespace ql::transcription
