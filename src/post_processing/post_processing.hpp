#pragma once
// What happens to a recording after it has been stopped and torn down: one
// detached task per stopped recording or dictation snippet waits for the
// stored transcript to settle, gives a meeting recording with a usable
// transcript its automatic title and summary, and last finalises the audio
// (compression to M4A when the user asked for it, deletion when the user
// keeps no audio, "recording-audio-ready" whenever the audio is final).
// Nothing waits for it: its failures end in log lines under
// "[post_processing]", and the only message meant for the user is the
// toast of a failed automatic summary.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording.hpp"
#include "post_processing/post_processing_services.hpp"
#include "post_processing/recording_text_steps.hpp"
#include "summaries/summaries_services.hpp"

namespace ql::post_processing {

using namespace std::chrono_literals;

// The transcript settle wait: at most 1.4 s; settled once its length has not
// changed for 0.26 s; polled every 0.12 s.
inline constexpr Duration kSettleLimit = 1400ms;
inline constexpr Duration kSettleQuiet = 260ms;
inline constexpr Duration kSettlePoll = 120ms;
// A transcript shorter than this (trimmed, in bytes) gets no title or summary.
inline constexpr std::size_t kMinTranscriptBytes = 50;
// How long audio finalisation waits for the stop flow's metadata, and how
// often it looks.
inline constexpr Duration kStopMetadataWait = 120s;
inline constexpr Duration kStopMetadataPoll = 500ms;
// The automatic title and summary together may take this long before the
// audio is finalised without them: the backends bound their own requests,
// and this bounds the chain of them (a summary of a long transcript makes
// several requests), so compression never waits on a hung provider.
inline constexpr Duration kTitleAndSummaryLimit = 20min;

inline constexpr const char* kPostProcessingTag = "[post_processing]";
inline constexpr const char* kAudioReadyEvent = "recording-audio-ready";
inline constexpr const char* kMixedWavName = "mixed_audio.wav";
inline constexpr const char* kFloatWavName = "mixed_audio_f32.wav";
inline constexpr const char* kCompressedAudioName = "mixed_audio.m4a";

// The summaries subsystem's title, default summary type and automatic
// summary over its language-model router, and its switches for them.
RecordingTextSteps summaries_recording_text_steps(summaries::SummariesServices summaries);

// The post-processing of one stopped recording or snippet. When `backend`
// is given, ends by emitting "recording-processing-finished" for it (ok
// exactly when no step ended with an error). Never throws.
Task<void> post_processing_task(PostProcessingServices services, std::string recording_id,
                                std::optional<std::string> backend);

// Starts post_processing_task detached on the runtime and returns at once.
void spawn_post_processing(PostProcessingServices services, std::string recording_id,
                           std::optional<std::string> backend);

// The byte length of a row's trimmed transcript (0 when it has none), or
// none when the row could not be loaded or is missing.
using TranscriptLengthProbe = std::function<Task<std::optional<std::size_t>>()>;

// Waits until the probed length has held still for kSettleQuiet, polling
// every kSettlePoll, and at most kSettleLimit in all. Times come from `clock`.
Task<void> wait_for_transcript_to_settle(Clock& clock, TranscriptLengthProbe probe);

// The automatic title, then the automatic summary, of a recording whose
// reloaded row is `row` (each switched by its setting); failures are logged
// and never thrown.
Task<void> auto_title_and_summary(const PostProcessingServices& services, const db::Database& database,
                                  std::string recording_id, db::Recording row);

}  // namespace ql::post_processing
