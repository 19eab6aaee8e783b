#pragma once
// The live transcription of one recording on the Quillory cloud:
// run_cloud_transcription_stream opens a live stream with a short,
// announced ladder of first attempts ("transcription-state"), then takes
// the microphone and system-audio blocks from the two live queues, brings
// them to 16 kHz, mixes them and sends 200 ms frames of 16-bit PCM on the
// stream (cloud_transcription_stream.hpp). It keeps the stream alive while
// no audio flows, replaces it when its reader ends, a send or keep-alive
// fails or the transcript falls behind (reconnect_cloud_transcription_stream),
// and at the end sends what is left, tells the cloud the audio is complete,
// waits briefly for the last transcript, closes the stream and stores any
// unfinished interim text.
//
// Transcripts do not pass through the loop: the stream's reader emits them
// and the handler the loop installs (live_transcript_forwarding.hpp) shows
// and stores them. Every network step runs under the 5 s step limit
// (step_timeout.hpp). The loop is one task and starts no threads; its log
// lines begin "[DIRirireduzorev]".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "audio/live_queues.hpp"
#include "audio/pipeline_channels.hpp"
#include "audio/recording_watch.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "transcription/cloud_transcription_stream.hpp"
#include "transcription/live_stream_loop.hpp"
#include "transcription/live_transcription_outcome.hpp"

namespace ql::transcription {

inline constexpr std::uint32_t kCloudFirstConnectAttempts = 3;
inline constexpr std::chrono::seconds kCloudFirstConnectLimit{20};
// The pause after a failed first attempt n (1, 2).
std::chrono::milliseconds cloud_first_connect_pause(std::uint32_t attempt);
inline constexpr std::uint32_t kCloudReconnectAttempts = 5;
inline constexpr std::chrono::milliseconds kCloudFirstBackoff{500};
inline constexpr std::chrono::milliseconds kCloudMaxBackoff{10'000};
inline constexpr std::size_t kCloudFrameSamples = 3200;  // 200 ms at 16 kHz
inline constexpr std::size_t kCloudBufferCapFrames = 8;
inline constexpr std::chrono::seconds kCloudKeepAlivePeriod{8};
inline constexpr std::chrono::seconds kCloudKeepAliveIdle{5};
inline constexpr std::chrono::milliseconds kCloudSingleSourceQuiet{1000};
// How long the end waits for queued transcript lines to be stored.
inline constexpr std::chrono::seconds kCloudLineDrainLimit{5};

inline constexpr const char* kTranscriptionStateEvent = "transcription-state";
inline constexpr const char* kCloudRetryToastTitle = "Quillory transcription is reconnecting";
inline constexpr const char* kCloudRetryToastText =
    "The first connection failed. Recording audio is still being saved while we retry.";
inline constexpr const char* kCloudReconnectToastTitle = "Quillory transcription reconnecting";
inline constexpr const char* kCloudReconnectToastText =
    "The live transcription stream was interrupted; reconnecting now.";
inline constexpr const char* kCloudStoppedToastTitle = "Quillory transcription stopped";
// What the user reads once no new stream could be opened, whatever ended
// the old one (the socket library's text goes to the log).
inline constexpr const char* kCloudStoppedToastText =
    "The connection to Quillory was lost and could not be restored, so live transcription stopped. The recording "
    "goes on and its audio is saved; when it ends, the transcript is made again from the saved audio.";

// The queue limits of the loop: 80 queued blocks trim to 20, 12 blocks
// taken per receive.
audio::LiveQueuePolicy cloud_live_queue_policy();

// The language of a "transcription_language" setting: the trimmed text, or
// none for a value that is not a text or is blank. "auto" stays "auto" (the
// connect leaves it out of its request).
std::optional<std::string> cloud_language_from_setting(const std::optional<nlohmann::json>& value);

using CloudStreamInputs = LiveStreamInputs;

// Runs the recording's stream to its end: until both queues' senders are
// gone, or a billable stream must close. Stores the final lines in the
// inputs' database for the current recording id of their application state
// (when given); reads the staging switch through the services' cloud
// access and "transcription_language" from "settings.json".
// Errors: "Quillory transcription connection failed after {n} attempt(s):
// {text}" when the first connection cannot be made; a reconnect that gives
// up ends the loop at once with the trigger's failure text (after the
// error toast kCloudStoppedToastTitle, kCloudStoppedToastText).
Task<Result<void>> run_cloud_transcription_stream(const TranscriptionServices& services, CloudStreamInputs inputs);

// Up to five attempts to open a replacement stream, pausing 500 ms, 1 s,
// 2 s, 4 s and 8 s before them (doubling, capped at 10 s); unless `quiet`,
// each attempt first emits "transcription-warning" with "Reconnecting
// Quillory transcription (n/5)". Nothing after five failures.
Task<std::optional<CloudTranscriptionStream>> reconnect_cloud_transcription_stream(
    const TranscriptionServices& services, bool use_staging, std::optional<std::string> language, bool quiet);

}  // namespace ql::transcription
