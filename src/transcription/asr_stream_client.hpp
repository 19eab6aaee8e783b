#pragma once
// The live loop that streams one recording (or dictation snippet) to a
// speech-recognition WebSocket server: the microphone and system-audio live
// queues are resampled to 16 kHz, mixed and sent in 0.5 s frames; every
// transcript the server sends back goes to handle_asr_transcript_message.
// It reconnects by itself, runs until the recording's audio has ended, then
// sends the tail and the end of stream and waits a bounded time for the
// last transcripts. Failures only reach the log ("[ASR]").

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "audio/live_queues.hpp"
#include "audio/pipeline_channels.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "net/websocket.hpp"
#include "transcription/live_transcription_outcome.hpp"

namespace ql::transcription {

inline constexpr const char* kDefaultAsrUrl = "ws://127.0.0.1:8765/transcribe";
inline constexpr std::size_t kAsrFrameSamples = 8000;  // 0.5 s at 16 kHz
inline constexpr std::size_t kAsrOneSidedSamples = 32000;  // 2 s
inline constexpr std::chrono::milliseconds kAsrPingPeriod{10'000};
// The longest wait of a pass with nothing ready: to the next point of the
// mixer's 40 ms grid.
inline constexpr std::chrono::milliseconds kAsrPassTimer{40};
inline constexpr std::chrono::milliseconds kAsrFirstBackoff{250};
inline constexpr std::chrono::milliseconds kAsrMaxBackoff{5'000};
inline constexpr std::chrono::milliseconds kAsrBackoffStep{500};
// A connection that ended sooner than this does not reset the back-off, so
// a server that accepts and drops every connection is not hammered.
inline constexpr std::chrono::milliseconds kAsrStableConnection{5'000};
inline constexpr std::chrono::seconds kAsrSnippetTrailingWait{3};

// The buffering limits of one backend.
struct AsrAudioPolicy {
  audio::LiveQueuePolicy queue;
  std::size_t buffer_cap_frames = 12;
  std::chrono::milliseconds tail_wait_cap{15'000};
};
// By exact backend name: "deepgram" and "ql_transcription" 80/20/12, 8
// frames, 10 s; "apple_speech" 80/20/8, 12 frames, 10 s; "parakeet"
// 80/20/8, 8 frames, 35 s; any other name 120/40/12, 12 frames, 15 s.
AsrAudioPolicy asr_audio_policy(std::string_view backend);

// The trailing wait after the end of stream: 3 s for a snippet id (at
// least 8 characters, beginning "snippet_"), else the policy's cap.
std::chrono::milliseconds asr_trailing_wait(const std::optional<std::string>& session_id,
                                            const AsrAudioPolicy& policy);

using AsrConnector = std::function<Task<net::NetResult<net::WebSocket>>(std::string url, net::Headers headers)>;
// Answers false once the recording has stopped (its session slot is empty).
using AsrRecordingActive = std::function<Task<bool>()>;

struct AsrStreamOptions {
  std::string backend = "whisper";
  std::string url = kDefaultAsrUrl;
  // Extra upgrade headers (the local server's per-launch secret).
  net::Headers headers;
  std::optional<std::string> session_id;
  std::optional<db::Database> database;
  std::filesystem::path folder;
  // Absent: the loop stops only when both queues have closed.
  AsrRecordingActive recording_active;
  // Absent: net::connect_websocket on the caller's executor.
  AsrConnector connect;
  // The recording's live transcription report; its line gate decides
  // whether a final line is still stored. May be null.
  SharedLiveOutcome outcome;
};

// Runs the loop to its end. `mic` and `speaker` carry 48 kHz mono blocks;
// both receivers are dropped when it ends. Never fails towards the caller.
Task<void> run_asr_stream(EventBus& events, Clock& clock, AsrStreamOptions options, Receiver<audio::AudioBlock> mic,
                          Receiver<audio::AudioBlock> speaker);

// The URL the loop connects to: `TRANSCRIBE_WS_URL` when set (used as
// given), else the local server's.
std::string asr_stream_url_from_environment();

// The socket steps of the loop, each one send: success or the error text
// "ws start send failed: {}", "ws eos send failed: {}", "ws ping failed: {}"
// or "ws send text failed: {}".
Task<Result<void>> send_asr_start(net::WebSocket ws, std::string message);
Task<Result<void>> send_asr_eos(net::WebSocket ws, std::string message);
Task<Result<void>> send_asr_ping(net::WebSocket ws);
Task<Result<void>> send_asr_audio_frame(net::WebSocket ws, std::vector<float> samples, std::string source,
                                        std::uint64_t seq, std::uint64_t samples_before,
                                        std::optional<std::string> session_id);

}  // namespace ql::transcription
