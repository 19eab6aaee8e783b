/*
 * Builds transcripts segment by segment and renders them as plain text, SubRip, WebVTT, joined
 * text and JSON. Appending a segment settles its id, its times and the transcript's running
 * duration, and the renderers then walk the segments in stored order without changing them. Plain
 * text and SubRip share the display line, and WebVTT takes its label from the same helper, so the
 * three agree on who is named. The JSON functions rest on the record declarations in the header.
 */
#include "transcription/transcript_data.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/text.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::transcription::TranscriptSegment);
QL_JSON_INSTANTIATE_RECORD(ql::transcription::TranscriptData);

namespace ql::transcription {

TranscriptData new_transcript_data(std::string recording_id, std::chrono::system_clock::time_point now) {
  TranscriptData t;
  t.recording_id = std::move(recording_id);
  t.created_at = now;
  return t;
}

std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    // decode_utf8 moves `i` past the character it reads, which is why the loop header has no step
    // of its own.
    const bool space = text::is_white_space(text::decode_utf8(text, i));
    // Counts only the step from white space into a word, so "hi  there" gives 2 despite the double
    // space.
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// The returned reference points into the segment vector, so a later append can invalidate it.
const TranscriptSegment& add_transcript_segment(TranscriptData& transcript, std::string text, std::string source,
                                                std::int64_t timestamp,
                                                std::optional<std::pair<double, double>> timing,
                                                std::optional<std::uint32_t> speaker,
                                                std::optional<std::string> speaker_label,
                                                std::optional<double> confidence) {
  TranscriptSegment s;
  s.id = static_cast<std::uint32_t>(transcript.segments.size() + 1);
  // The finite checks matter beyond the comparison: a pair ending at infinity would pass `second
  // >= first`.
  if (timing && std::isfinite(timing->first) && std::isfinite(timing->second) && timing->second >= timing->first) {
    s.start_time = timing->first;
    s.end_time = timing->second;
  } else {
    s.start_time = transcript.segments.empty() ? 0.0 : transcript.segments.back().end_time;
    // Must run before `text` is moved into the segment below. 2 words give 0.8 s, raised to 1; 10
    // words give 4 s; 30 words give 12 s, cut to 10.
    const double length = std::clamp(0.4 * static_cast<double>(count_words(text)), 1.0, 10.0);
    s.end_time = s.start_time + length;
  }
  s.text = std::move(text);
  s.source = std::move(source);
  s.timestamp = timestamp;
  s.speaker = speaker;
  s.speaker_label = std::move(speaker_label);
  s.confidence = confidence;
  // Takes the maximum because given times may end before an earlier segment does; the duration
  // never shrinks.
  transcript.duration = std::max(transcript.duration.value_or(0.0), s.end_time);
  transcript.segments.push_back(std::move(s));
  return transcript.segments.back();
}

std::optional<std::string> segment_label(const TranscriptSegment& segment) {
  if (segment.speaker_label) return *segment.speaker_label;
  if (segment.source == kMixedSource) return std::nullopt;
  return text::unicode_upper(segment.source);
}

std::string segment_display_line(const TranscriptSegment& segment) {
  if (auto label = segment_label(segment)) return fmt::format("[{}] {}", *label, segment.text);
  return segment.text;
}

std::string transcript_to_plain_text(const TranscriptData& transcript) {
  std::string out;
  for (const auto& segment : transcript.segments) {
    out += segment_display_line(segment);
    out += "\n\n";
  }
  return out;
}

namespace {

// A part of a cue time: cut to the range of an unsigned 32-bit number
// (not-a-number gives 0), then truncated.
std::uint32_t cue_part(double value) {
  // Both range checks come before the cast, since converting a double outside the target's range
  // is undefined behaviour.
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// 3661.5 s gives 1 hour, 1 minute (61.5 / 60 truncated), 1 second and 500 ms: "01:01:01,500".
// Truncating each part keeps carries out: 59.9996 s gives 59 and 999, never a 60th second.
std::string cue_time(double seconds, char millis_separator) {
  // The remainders keep the sign of the time, so a negative time gives
  // negative parts, which the cut makes zeros.
  const std::uint32_t hours = cue_part(seconds / 3600.0);
  const std::uint32_t minutes = cue_part(std::fmod(seconds, 3600.0) / 60.0);
  const std::uint32_t secs = cue_part(std::fmod(seconds, 60.0));
  const std::uint32_t millis = cue_part(std::fmod(seconds, 1.0) * 1000.0);
  return fmt::format("{:02}:{:02}:{:02}{}{:03}", hours, minutes, secs, millis_separator, millis);
}

std::string transcript_to_srt(const TranscriptData& transcript) {
  std::string out;
  for (const auto& segment : transcript.segments) {
    out += fmt::format("{}\n{} --> {}\n{}\n\n", segment.id, cue_time(segment.start_time, ','),
                       cue_time(segment.end_time, ','), segment_display_line(segment));
  }
  return out;
}

std::string transcript_to_vtt(const TranscriptData& transcript) {
  std::string out = "WEBVTT\n\n";
  for (const auto& segment : transcript.segments) {
    out += fmt::format("{} --> {}\n", cue_time(segment.start_time, '.'), cue_time(segment.end_time, '.'));
    if (auto label = segment_label(segment)) {
      out += fmt::format("<v {}>: {}", *label, segment.text);
    } else {
      out += segment.text;
    }
    out += "\n\n";
  }
  return out;
}

std::string joined_segment_text(const TranscriptData& transcript) {
  std::string out;
  for (const auto& segment : transcript.segments) {
    const std::string_view text = text::trim_white_space(segment.text);
    if (text.empty()) continue;
    // The space depends on what has been written, not on the segment's position, so skipped blank
    // segments leave no leading or double space.
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

std::string transcript_to_json(const TranscriptData& transcript) { return json::write(transcript); }

std::string transcript_to_pretty_json(const TranscriptData& transcript) { return json::write_pretty(transcript); }

Result<TranscriptData> transcript_from_json(std::string_view text) { return json::read<TranscriptData>(text); }

}  // namespace ql::transcription
