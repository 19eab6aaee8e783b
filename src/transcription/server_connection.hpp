#pragma once
// One accepted live transcription connection of the local server, from the
// completed upgrade to its end: two live buffers (mic and speaker), a
// 3-second tick that cuts 4-second chunks (until speech is first heard, as
// soon as a chunk's 4 s arrive), the speech gate, the backend, the
// hallucination filter, and the end-of-stream flush.

#include <atomic>
#include <deque>
#include <span>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "net/websocket.hpp"
#include "transcription/remote_transcriber.hpp"
#include "transcription/server_protocol.hpp"
#include "transcription/speech_engine.hpp"

namespace ql::transcription {

inline constexpr std::size_t kServerChunkSamples = 64000;  // 4 s
inline constexpr std::chrono::seconds kServerTickPeriod{3};
inline constexpr float kServerSilenceRms = 0.0005f;
// Consecutive receive errors after which the connection ends instead of
// reading on.
inline constexpr int kServerMaxReceiveErrors = 3;
// Messages handed from the socket's reader to the connection's loop ahead
// of it.
inline constexpr std::size_t kServerInboxMessages = 4;

// What a connection shares with its server.
struct ServerConnectionContext {
  Clock& clock;
  EventBus* events = nullptr;
  SettingReader read_setting;
  std::shared_ptr<SpeechInferencePool> inference;
  std::shared_ptr<RemoteTranscriber> remote;
  std::function<std::optional<std::filesystem::path>()> find_model;
  // Loads a model through the server's cache (blocking: run on `inference`).
  std::function<Result<std::shared_ptr<SpeechModel>>(const std::filesystem::path&)> load_model;
  std::shared_ptr<std::atomic<std::uint64_t>> sequence;
};

// Appends `samples` to `buffer`; beyond `cap` drops the oldest surplus and
// warns "[TranscriptServer] Dropped {:.2}s of stale {label} live audio".
void push_live_audio(std::deque<float>& buffer, std::span<const float> samples, std::size_t cap,
                     std::string_view label);

// Runs the connection; returns when it has ended.
Task<void> handle_transcript_socket(net::WebSocket ws, ServerConnectionContext ctx, TranscriptionBackend backend,
                                    std::optional<std::filesystem::path> model_path);

}  // namespace ql::transcription
