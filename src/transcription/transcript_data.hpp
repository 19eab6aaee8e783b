#pragma once
// A recording's transcript: `TranscriptData` made of `TranscriptSegment`
// lines; the two operations every producer uses to build one; its JSON
// form; and the text renderings the program stores and returns (the
// display line, plain text, SubRip, WebVTT and the joined text of a
// dictation clip). The Markdown rendering of the transcript files is
// transcript_files.hpp's.
//
// Plain values and pure functions (new_transcript_data reads no clock: the
// caller passes the time). Safe to use from any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "json/codec.hpp"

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

// The source of segments made from the whole mixed recording; a segment of
// this source carries no label unless it has a speaker label.
inline constexpr std::string_view kMixedSource = "mixed";

// The JSON form. Written: keys in the member order above; a segment leaves
// out "speaker", "speakerLabel" and "confidence" when absent; "duration" is
// null when absent; numbers in their shortest form that reads back (5.0, not
// 5), a non-finite one as null; created_at as RFC 3339 in UTC with 0, 3, 6
// or 9 fraction digits and "Z". Read strictly: "recording_id", "segments",
// "created_at" and "language" are required, "duration" may be absent or
// null; a segment needs "id" (0 to 4294967295), "start_time", "end_time",
// "text", "source" and "timestamp" (a JSON integer); the label is read from
// "speakerLabel" or "speaker_label", and one segment holding both is a
// repeated field; keys not listed are skipped; a key given twice fails;
// created_at takes any offset. Either record may also be an array of its
// values in this order (a segment's last three may be left off).
inline auto json_declaration(std::type_identity<TranscriptSegment>) {
  using namespace json::decl;
  using json::Field;
  using S = TranscriptSegment;
  return record<S>(
      "TranscriptSegment", field("id", &S::id), field("start_time", &S::start_time), field("end_time", &S::end_time),
      field("text", &S::text), field("source", &S::source), field("timestamp", &S::timestamp),
      Field<S, std::optional<std::uint32_t>>{"speaker", &S::speaker, defaulted, omit_when_none},
      Field<S, std::optional<std::string>>{"speakerLabel", &S::speaker_label, defaulted, omit_when_none,
                                           "speaker_label"},
      Field<S, std::optional<double>>{"confidence", &S::confidence, defaulted, omit_when_none});
}
inline auto json_declaration(std::type_identity<TranscriptData>) {
  using namespace json::decl;
  using D = TranscriptData;
  return record<D>("TranscriptData", field("recording_id", &D::recording_id), field("segments", &D::segments),
                   field("created_at", &D::created_at), field("duration", &D::duration),
                   field("language", &D::language));
}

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

// ---- text renderings ----

// The segment's label: its speaker label when it has one (even empty);
// otherwise its source in full Unicode upper case, except that the source
// "mixed" (exactly) has no label.
std::optional<std::string> segment_label(const TranscriptSegment& segment);
// "[<label>] <text>", or the text alone without a label.
std::string segment_display_line(const TranscriptSegment& segment);
// Every segment's display line followed by an empty line.
std::string transcript_to_plain_text(const TranscriptData& transcript);
// SubRip: per segment its stored id, "HH:MM:SS,mmm --> HH:MM:SS,mmm", its
// display line and an empty line. Hours are not wrapped and grow past two
// digits; a negative time is all zeros.
std::string transcript_to_srt(const TranscriptData& transcript);
// WebVTT: "WEBVTT" and an empty line, then per segment the two times with a
// full stop before the milliseconds, the text (as "<v label>: text" when the
// segment has a label) and an empty line.
std::string transcript_to_vtt(const TranscriptData& transcript);
// The segments' texts trimmed, empty ones dropped, joined by one space.
std::string joined_segment_text(const TranscriptData& transcript);
// A cue time: "{:02}:{:02}:{:02}<sep>{:03}" (hours, minutes, seconds,
// milliseconds), each part cut to 0..4294967295 and then truncated.
std::string cue_time(double seconds, char millis_separator);

// ---- JSON ----

// The compact JSON text (no white space).
std::string transcript_to_json(const TranscriptData& transcript);
// Indented by two spaces per level, no line ending after the last brace.
std::string transcript_to_pretty_json(const TranscriptData& transcript);
// The strict reader above; errors name the field or the problem and end
// with " at line L column C".
Result<TranscriptData> transcript_from_json(std::string_view text);

}  // namespace ql::transcription

QL_JSON_EXTERN_RECORD(ql::transcription::TranscriptSegment);
QL_JSON_EXTERN_RECORD(ql::transcription::TranscriptData);
