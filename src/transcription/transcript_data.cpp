#include "transcription/transcript_data.hpp"

#include <algorithm>
#include <cmath>

#include "json/text.hpp"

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
    const bool space = json::is_white_space(json::decode_utf8(text, i));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

const TranscriptSegment& add_transcript_segment(TranscriptData& transcript, std::string text, std::string source,
                                                std::int64_t timestamp,
                                                std::optional<std::pair<double, double>> timing,
                                                std::optional<std::uint32_t> speaker,
                                                std::optional<std::string> speaker_label,
                                                std::optional<double> confidence) {
  TranscriptSegment s;
  s.id = static_cast<std::uint32_t>(transcript.segments.size() + 1);
  if (timing && std::isfinite(timing->first) && std::isfinite(timing->second) && timing->second >= timing->first) {
    s.start_time = timing->first;
    s.end_time = timing->second;
  } else {
    s.start_time = transcript.segments.empty() ? 0.0 : transcript.segments.back().end_time;
    const double length = std::clamp(0.4 * static_cast<double>(count_words(text)), 1.0, 10.0);
    s.end_time = s.start_time + length;
  }
  s.text = std::move(text);
  s.source = std::move(source);
  s.timestamp = timestamp;
  s.speaker = speaker;
  s.speaker_label = std::move(speaker_label);
  s.confidence = confidence;
  transcript.duration = std::max(transcript.duration.value_or(0.0), s.end_time);
  transcript.segments.push_back(std::move(s));
  return transcript.segments.back();
}

}  // namespace ql::transcription
