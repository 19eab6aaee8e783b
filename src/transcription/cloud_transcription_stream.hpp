#pragma once
// The Quillory cloud's live transcription socket: opening it
// (connect_transcription_stream), the operations that write to it, and its
// reader task, which hands transcripts to a dictation stream registered for
// the connection (dictation_stream_registry.hpp) and otherwise publishes
// them as "deepgram-transcript" stamped with the connection's stream id.
//
// The access token and workspace come from the signed-in user's cloud
// authorisation context (CloudSpeechAccess). The address is
// the real one of the chosen environment (cloud::ws_base_url); tests point
// its host at a loopback fake.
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
#include "cloud/environment.hpp"
#include "core/async_mutex.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "net/tls.hpp"
#include "net/websocket.hpp"
#include "platform/app_handle.hpp"
#include "transcription/stream_error_slot.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::transcription {

inline constexpr const char* kCloudTranscribePath = "/v3/rest/recorder/transcribe";
inline constexpr std::string_view kTranscriptionErrorEvent = "transcription-error";
// How long a closed stream's reader may wait for the service's answer.
inline constexpr std::chrono::seconds kCloudReaderCloseLimit{10};

// How the live socket, which is opened without the shared HTTP clients,
// reaches the service.
struct CloudSpeechService {
  // Extra certificate authorities (a test CA); the system's are always trusted.
  net::TlsTrust trust;
};

// The signed-in user's way into the cloud's speech service: which
// environment the settings choose, and the token and workspace of the
// chosen one. Implementations are safe for concurrent use.
class CloudSpeechAccess {
 public:
  virtual ~CloudSpeechAccess() = default;
  // True when the settings (or the sign-in's tokens) choose staging and not
  // the local environment.
  virtual bool use_staging() = 0;
  // The environment (local when chosen, else staging when `use_staging`,
  // else production), a valid token there and the selected workspace; the
  // cloud's error otherwise (NotAuthenticated without a signed-in user).
  virtual Task<cloud::CloudResult<cloud::CloudAuthContext>> authorize(bool use_staging) = 0;
};

// The access of the program's sign-in (src/cloud/, src/auth/). It keeps a
// copy of `app`: the cloud's environment and token functions take the
// handle, whose parts live for the program.
std::shared_ptr<CloudSpeechAccess> make_signed_in_cloud_access(platform::AppHandle app);

// What every call to the speech service starts from: the environment it
// goes to (the local one when the program runs against it), the service and
// the signed-in user's token and workspace there.
struct CloudSpeechCall {
  cloud::QuilloryEnvironment environment;
  std::shared_ptr<const CloudSpeechService> service;
  cloud::CloudAuthContext auth;
};

// The call's environment, service and credentials, or the error of the
// services' cloud access (for the selected workspace).
Task<cloud::CloudResult<CloudSpeechCall>> begin_cloud_speech_call(const TranscriptionServices& services,
                                                                  bool use_staging);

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
// staging when `use_staging`, else production), connects to
// ws_base_url + "/v3/rest/recorder/transcribe?sessionId=<new uuid>" with
// "&language=" (when not empty and not exactly "auto") and "&model=" (when
// not blank), both percent-encoded, and starts the reader. A refused
// upgrade maps like a REST answer (401 NotAuthenticated, 402
// InsufficientCredits, ...); other failures are WebSocketError. Bounded by
// the WebSocket client's connect and handshake limits.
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
// registered dictation stream, else out as "deepgram-transcript"; "error"
// messages as "deepgram-error" and "transcription-error"; a close or
// failure while the owner is not closing is recorded in `first_error`.
Task<void> run_cloud_transcription_reader(EventBus& events, net::WebSocket socket, SharedStreamError first_error,
                                          std::shared_ptr<std::atomic<bool>> close_requested,
                                          std::uint64_t sequence);

}  // namespace ql::transcription
