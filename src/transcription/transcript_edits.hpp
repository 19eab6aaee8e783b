#pragma once
// Transcripts cut and joined with their recordings' audio (the split and
// merge of recordings), and timed words grouped into segments (the chunked
// transcription of saved audio). Pure functions.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transcription/transcript_data.hpp"

namespace ql::transcription {

// The two parts of a transcript cut at `split_seconds`. A segment that
// starts before the cut goes to the first part unchanged (one that
// straddles it keeps its full end); every other segment goes to the second
// part moved earlier by the cut. Each part is new (created at `now`), keeps
// the source's language and numbers its segments from 1. The first part's
// duration is the largest min(end, cut), the second's the largest
// end - cut; 0 for a part without segments.
std::pair<TranscriptData, TranscriptData> split_transcript(const TranscriptData& source, double split_seconds,
                                                           std::string first_id, std::string second_id,
                                                           std::chrono::system_clock::time_point now);

// One transcript and where it starts in the joined recording, in seconds.
struct OffsetTranscript {
  const TranscriptData* transcript = nullptr;
  double offset_seconds = 0;
};

// The transcripts one after the other under `recording_id`: every segment
// moved later by its transcript's offset, numbered from 1 across the whole;
// the language of the first; the duration the largest moved end (0 when
// there is no segment).
TranscriptData stitch_transcripts(std::span<const OffsetTranscript> parts, std::string recording_id,
                                  std::chrono::system_clock::time_point now);

// A transcript made of the lines a live transcription stored (the row's
// `transcript` column or "transcript.txt": "[label] text" per line, a line
// without a leading "[label] " being text alone), under `recording_id`:
// one segment per line that holds more than white space, source "mixed",
// the label as its speaker label (so its display line is the stored line
// again). Live lines carry no times: the segments share
// `duration_seconds` (a negative or non-finite one counts as 0) in order,
// each in proportion to its words. Its duration is `duration_seconds`
// when there is a segment, else none.
TranscriptData transcript_from_live_lines(std::string_view lines, double duration_seconds, std::string recording_id,
                                          std::chrono::system_clock::time_point now);

// One recognised word with its time, in seconds.
struct TimedWord {
  std::string text;
  std::optional<std::uint32_t> speaker;
  double start = 0;
  double end = 0;
  double confidence = 0;
};

// Appends one segment for a run of words of one speaker: their texts joined
// by single spaces, source "mixed", from the first word's start to the last
// word's end, the mean confidence, and for a speaker s the speaker s
// labelled "Speaker <s + 1>". An empty run, or one whose joined text is
// blank, adds nothing.
void append_speaker_run_segment(std::span<const TimedWord> run, std::optional<std::uint32_t> speaker,
                                TranscriptData& transcript, std::int64_t timestamp_ms);

}  // namespace ql::transcription
