#pragma once
// The live transcription of one recording on Deepgram: run_deepgram_stream
// takes the microphone and system-audio blocks from the two live queues,
// brings them to 16 kHz, mixes them and sends 200 ms frames of 16-bit PCM
// on one Deepgram connection (deepgram_connection.hpp). It keeps the socket
// alive while no audio flows, replaces the connection when a send fails or
// the transcript falls behind (reconnect_deepgram_stream), and at the end
// sends what is left, asks Deepgram to finalize, waits for the last
// transcript, closes the socket and stores any unfinished interim text.
//
// Transcripts do not pass through the loop: the connection's receiver emits
// them and the handler the loop installs (live_transcript_forwarding.hpp)
// shows and stores them. Dictation snippets (ids beginning "snippet_") run
// the same loop with shorter waits at the end.
//
// Every network step runs under the 5 s step limit (step_timeout.hpp). The
// loop is one task and starts no threads; its log lines begin "[Deepgram]".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "audio/live_queues.hpp"
#include "audio/pipeline_channels.hpp"
#include "audio/recording_watch.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "transcription/deepgram_connection.hpp"
#include "transcription/live_stream_loop.hpp"
#include "transcription/live_transcription_outcome.hpp"

namespace ql::transcription {

inline constexpr std::size_t kDeepgramFrameSamples = 3200;      // 200 ms at 16 kHz
inline constexpr std::size_t kDeepgramBufferCapFrames = 8;      // 1.6 s per buffer
inline constexpr std::chrono::milliseconds kDeepgramPassWait{30};
inline constexpr std::chrono::seconds kDeepgramKeepAlivePeriod{8};
inline constexpr std::chrono::seconds kDeepgramKeepAliveIdle{5};
inline constexpr std::chrono::milliseconds kDeepgramSingleSourceQuiet{1000};
inline constexpr std::uint32_t kDeepgramReconnectAttempts = 5;
inline constexpr std::chrono::milliseconds kDeepgramFirstBackoff{500};
inline constexpr std::chrono::milliseconds kDeepgramMaxBackoff{10'000};
// How long the end waits for queued transcript lines to be stored.
inline constexpr std::chrono::seconds kDeepgramLineDrainLimit{5};

inline constexpr const char* kDeepgramConnectFailed = "Deepgram connection failed";
inline constexpr const char* kDeepgramReconnectGaveUp = "Deepgram reconnect exhausted after 5 attempts";

// The queue limits of the loop: 80 queued blocks trim to 20, 12 blocks
// taken per receive.
audio::LiveQueuePolicy deepgram_live_queue_policy();

using DeepgramStreamInputs = LiveStreamInputs;

// The language a "transcription_language" setting asks for: nothing (detect
// the language) for a value that is not a text, blank, or exactly "auto";
// otherwise the trimmed text cut before its first "_" or "-", trimmed
// again and lower-cased in ASCII ("en-US" gives "en", "pt_BR" gives "pt").
std::optional<std::string> deepgram_language_from_setting(const std::optional<nlohmann::json>& value);

// The options of a recording's stream: the defaults with the language of
// the setting, or language detection on.
DeepgramOptions deepgram_options_for_language(const std::optional<std::string>& language);

// Runs the recording's stream to its end: until both queues' senders are
// gone, or a billable stream must close. Stores the final lines in the
// inputs' database for the current recording id of their application state
// (when given) and reads "transcription_language" from "settings.json".
// Errors: "Deepgram connection failed" when the first connection cannot be
// made (after emitting "transcription-error" with that text); "Deepgram
// reconnect exhausted after 5 attempts" when the stream was lost and could
// not be replaced (the orderly end still runs, and the outcome's
// live_transcript_incomplete and task_failed are set first).
Task<Result<void>> run_deepgram_stream(const TranscriptionServices& services, DeepgramStreamInputs inputs);

// Up to five attempts to open a replacement connection, pausing 500 ms,
// 1 s, 2 s, 4 s and 8 s before them (doubling, capped at 10 s); unless
// `quiet`, each attempt first emits "transcription-warning" with
// "Reconnecting Deepgram transcription (n/5)". Nothing after five failures.
Task<std::optional<DeepgramConnection>> reconnect_deepgram_stream(const TranscriptionServices& services,
                                                                  DeepgramOptions options, bool quiet);

}  // namespace ql::transcription
