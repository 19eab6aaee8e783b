#pragma once
// Small routines the re-transcription pipeline and a few other callers
// share: the guard against two re-transcriptions of one recording, linear
// resampling, transcripts made from plain text or from timed words, the
// transcription language setting, and the message for a recording without
// audio. (The process-wide HTTP client they use is the
// cloud clients' shared one.)

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/settings_store.hpp"
#include "transcription/transcript_data.hpp"
#include "transcription/transcript_records.hpp"

namespace ql::transcription {

// ---- the set of running re-transcriptions (one per process) ----
// Safe for concurrent use by multiple threads; the lock is held for one
// insertion, removal or copy.

// Adds the id: answers it, or "Transcription is already running for this
// recording" when it is there already (the set is unchanged).
Result<std::string> mark_retranscription_active(const std::string& recording_id);
// Removes the id when a re-transcription ends (nothing when absent).
void unmark_retranscription_active(const std::string& recording_id);
inline void mark_retranscription_inactive(const std::string& recording_id) {
  unmark_retranscription_active(recording_id);
}
// The ids now running, in no particular order.
std::vector<std::string> active_retranscription_ids();

// ---- resampling ----
// resample_to_rate's rule (audio_loading.hpp): ratio = source / target;
// output length = input length / ratio, rounded down; output i blends
// input[k] and input[k + 1] (clamped to the last sample) at fraction f,
// where k + f = ratio * i. Equal rates give a copy. A rate of 0 gives an
// empty output, and so does a conversion whose output would exceed
// kMaxResampledSamples. The blend here is
// input[k] + (input[k1] - input[k]) * f.
std::vector<float> resample_linear(std::span<const float> samples, std::uint32_t source_rate,
                                   std::uint32_t target_rate);

// A transcript for the recording with the whole text as one segment of
// `source`, stamped `now`, placed from 0 by its word count.
transcription::TranscriptData single_segment_transcript(const std::string& recording_id, std::string text,
                                                        std::string source, SystemTime now);

// The `transcription_language` setting as a code ("en-US" gives "en"); none
// when the store, the key or a text value is missing, or it is "auto".
std::optional<std::string> read_transcription_language(SettingsStores& settings);

// "Audio file not found. Recording may have been deleted or audio storage is
// disabled." for none; the path otherwise.
Result<std::filesystem::path> audio_file_or_not_found(const std::optional<std::filesystem::path>& audio_path);

// One item of timed recognition results (the Deepgram client's transcript
// result), by the members the transcript builder reads.
struct TimedResultView {
  std::string_view text;
  std::optional<double> start;     // seconds
  std::optional<double> duration;  // seconds
  std::optional<std::uint32_t> speaker;
  std::optional<double> confidence;
  const std::vector<transcription::WordResult>* words = nullptr;  // none: no words
};

// Builds a transcript of source "mixed" from timed results: words grouped
// into runs of one speaker (joined with blanks, punctuation attached,
// "Speaker {n+1}" labels), or the item's own text when it has no usable
// words. Time stamps start at `now` and grow by 1 ms per segment.
transcription::TranscriptData build_transcript_from_words(const std::string& recording_id,
                                                          std::span<const TimedResultView> items, SystemTime now);

// The same for any list of result records with the members `text`, `start`,
// `duration`, `speaker`, `confidence` and `words` (an optional list of
// WordResult), such as the Deepgram client's.
template <class Item>
transcription::TranscriptData build_transcript_from_words(const std::string& recording_id,
                                                          const std::vector<Item>& items, SystemTime now) {
  std::vector<TimedResultView> views;
  views.reserve(items.size());
  for (const auto& item : items)
    views.push_back({item.text, item.start, item.duration, item.speaker, item.confidence,
                     item.words ? &*item.words : nullptr});
  return build_transcript_from_words(recording_id, std::span<const TimedResultView>(views), now);
}

}  // namespace ql::transcription
