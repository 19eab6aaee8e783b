#pragma once
// The local transcription server: HTTP and WebSocket on 127.0.0.1 only.
// "/transcribe" upgrades into a live transcription connection (the server
// side of the protocol in asr_messages.hpp), "/health" answers "OK".
//
// Meeting audio must not reach whoever can open a socket to the port, so:
// - it binds 127.0.0.1 and refuses to start when the port is taken (the
//   caller reports that; it never shares the port with another process);
// - an upgrade must carry the per-launch secret in kTranscriptionSecretHeader
//   (created at construction, held only in memory, handed to the stream
//   client in-process);
// - any request with an "Origin" header is refused, so a web page in a
//   browser on the same machine cannot reach it, and so is one addressed
//   to another Host than 127.0.0.1 or localhost with the server's port;
// - all of that, the secret included, is checked on the request's head: no
//   route takes a body, and nothing of one is read;
// - at most `max_connections` live connections run at once, and at most
//   kTranscriptionServerMaxSockets connections are open at all; a socket
//   that sends no request head is closed after a few seconds, and dropped
//   at once for a newcomer while the server is full, so idle sockets never
//   keep the recording's own client out;
// - one message is at most kTranscriptionMessageLimit bytes (a frame of
//   the stream client is about a tenth of it), and the messages read ahead
//   of the connection's loop are bounded in bytes.
//
// Safe for concurrent use by multiple threads.

#include "transcription/local_transcription_server.hpp"
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "net/http_server.hpp"
#include "transcription/remote_transcriber.hpp"
#include "transcription/server_protocol.hpp"
#include "transcription/speech_engine.hpp"

namespace ql::transcription {

inline constexpr const char* kTranscriptionSecretHeader = "X-Transcription-Secret";
inline constexpr std::size_t kTranscriptionServerMaxConnections = 4;
inline constexpr std::size_t kTranscriptionServerMaxSockets = 16;
inline constexpr std::size_t kTranscriptionMessageLimit = 1024 * 1024;

struct TranscriptionServerConfig {
  std::uint16_t port = kLocalTranscriptionPort;
  std::size_t max_connections = kTranscriptionServerMaxConnections;
  // "transcription_backend" and "transcription_language" of "settings.json".
  SettingReader read_setting;
  // The local engine; none in a build without one (Whisper-family
  // connections then send no transcripts).
  std::shared_ptr<SpeechEngine> engine;
  // The Whisper model search; none when no model file is found.
  std::function<std::optional<std::filesystem::path>()> find_model;
  // What to tell the user (which model to download) when a Whisper
  // connection finds no model; emitted as "transcription-error" and a toast.
  std::function<std::string()> missing_model_message;
  // Where inference runs; a 2-thread pool when absent.
  std::shared_ptr<SpeechInferencePool> inference;
  // The Groq and OpenAI backends' uploads; without it their chunks fail.
  std::shared_ptr<RemoteTranscriber> remote;
  // "transcription-error" and "recorder-toast" go here when set.
  EventBus* events = nullptr;
};

class TranscriptionServer {
 public:
  // new_transcription_server: opens no socket yet.
  TranscriptionServer(Runtime& runtime, TranscriptionServerConfig config);
  // Stops accepting and closes every connection.
  ~TranscriptionServer();
  TranscriptionServer(const TranscriptionServer&) = delete;
  TranscriptionServer& operator=(const TranscriptionServer&) = delete;

  // Binds and serves, then logs "Starting transcription server on
  // 127.0.0.1:{port}" with the bound port. Fails (nothing left running)
  // when the port cannot be bound, for example when another process holds
  // it.
  Result<void> start();
  void stop();
  // The bound port (the configured one, or the picked one for port 0).
  std::uint16_t port() const;
  // The per-launch secret the upgrade request must carry.
  const std::string& secret() const;
  // "ws://127.0.0.1:{port}/transcribe"
  std::string transcribe_url() const;
  // Live connections now running.
  std::size_t active_connections() const;
  // Drops the server's cached models; a connection keeps its own until it ends.
  void clear_model_cache();

  struct Shared;

 private:
  Runtime& runtime_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<net::HttpServer> http_;
};

// The handle the recording start keeps in AppState for a server this
// program runs; it also carries what the stream client needs to reach it.
struct RunningTranscriptionServer final : LocalTranscriptionServerHandle {
  explicit RunningTranscriptionServer(std::shared_ptr<TranscriptionServer> s) : server(std::move(s)) {}
  std::string address() const override;
  std::shared_ptr<TranscriptionServer> server;
};

// Where the stream client connects: the URL in `TRANSCRIBE_WS_URL` when it
// is set (without the secret, which belongs to this program's server only),
// else the running local server with its secret. Without either it fails:
// audio is never sent to whatever else holds the local port.
struct AsrTarget {
  std::string url;
  net::Headers headers;
};
Result<AsrTarget> resolve_asr_target(const RunningTranscriptionServer* local);

// Emits "transcription-error" with `description` (a JSON string), then
// "recorder-toast" {"level":"error","title","description"}.
void emit_transcription_setup_error(EventBus& events, std::string_view title, std::string_view description);

inline constexpr const char* kLiveTranscriptionUnavailableTitle = "Live transcription unavailable";

// What a recording whose local server could not start on `port` (0: any
// free port) tells the user: why, and that its saved audio will be
// transcribed afterwards.
std::string live_transcription_unavailable_text(std::uint16_t port);

// The local server could not start for a recording: emits
// "transcription-error" and a toast with the text above, and sets
// `live_transcript_incomplete` (when given) so that the recording's
// finaliser transcribes the saved audio.
void report_live_transcription_unavailable(EventBus& events, std::uint16_t port,
                                           std::atomic<bool>* live_transcript_incomplete);

// Starts a server on `config.port`. When that fails (the port is taken)
// it logs, reports as above and returns the error.
Result<std::shared_ptr<TranscriptionServer>> start_local_transcription_server(
    Runtime& runtime, TranscriptionServerConfig config, EventBus& events,
    std::atomic<bool>* live_transcript_incomplete);

}  // namespace ql::transcription
