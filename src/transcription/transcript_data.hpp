#pragma once
// A recording's transcript: `TranscriptData` made of `TranscriptSegment`
// lines, and the two operations every producer uses to build one. The JSON
// form and the text renderings belong beside them; the placement rule for
// lines without usable times is here.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ql::transcription {

struct TranscriptSegment {
  std::uint32_t id = 0;       // 1-based position when it was added
  double start_time = 0;      // seconds from the recording's start
  double end_time = 0;
  std::string text;
  std::string source;         // "mixed" for the whole recording; else the channel
  std::int64_t timestamp = 0; // milliseconds since 1970, as the producer gives it
  std::optional<std::uint32_t> speaker;
  std::optional<std::string> speaker_label;
  std::optional<double> confidence;
  bool operator==(const TranscriptSegment&) const = default;
};

struct TranscriptData {
  std::string recording_id;
  std::vector<TranscriptSegment> segments;
  std::chrono::system_clock::time_point created_at{};
  // The latest end reached by add_transcript_segment; absent in a new record.
  std::optional<double> duration;
  std::string language = "en";
  bool operator==(const TranscriptData&) const = default;
};

// No segments, no duration, language "en", created at `now`.
TranscriptData new_transcript_data(std::string recording_id, std::chrono::system_clock::time_point now);

// Appends a segment and returns it. A timing pair is used as given when both
// are finite and the end is not before the start; otherwise the segment
// starts where the previous one ended (0 for the first) and lasts 0.4 s per
// white-space-separated word, at least 1 s and at most 10 s. Its id is the
// count of segments before it plus 1; the duration becomes the larger of
// its old value and the segment's end.
const TranscriptSegment& add_transcript_segment(TranscriptData& transcript, std::string text, std::string source,
                                                std::int64_t timestamp,
                                                std::optional<std::pair<double, double>> timing,
                                                std::optional<std::uint32_t> speaker,
                                                std::optional<std::string> speaker_label,
                                                std::optional<double> confidence);

// The number of maximal runs of characters that are not Unicode white space.
std::size_t count_words(std::string_view text);

}  // namespace ql::transcription
