/*
 * Reshapes transcripts: cuts one in two, joins several on one time line, and builds segments from
 * stored live lines or from timed words. Split and stitch copy existing segments with a new id and
 * shifted times, and work out the duration themselves. The other two have no finished segments to
 * copy, so they go through add_transcript_segment, which numbers and times them.
 */
#include "transcription/transcript_edits.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/text.hpp"

namespace ql::transcription {

namespace {

// `shift` is signed: the split passes 0 or minus the cut, the stitch passes the part's offset.
// Everything else, including `timestamp`, is copied unchanged.
TranscriptSegment renumbered(const TranscriptSegment& from, std::uint32_t id, double shift) {
  TranscriptSegment s = from;
  s.id = id;
  s.start_time = from.start_time + shift;
  s.end_time = from.end_time + shift;
  return s;
}

}  // namespace

std::pair<TranscriptData, TranscriptData> split_transcript(const TranscriptData& source, double split_seconds,
                                                           std::string first_id, std::string second_id,
                                                           std::chrono::system_clock::time_point now) {
  auto first = new_transcript_data(std::move(first_id), now);
  auto second = new_transcript_data(std::move(second_id), now);
  first.language = source.language;
  second.language = source.language;
  double first_duration = 0;
  double second_duration = 0;
  for (const auto& segment : source.segments) {
    // With a cut at 10, a segment from 8 to 12 stays in the first part with its end at 12 but
    // counts only 10 towards the duration. One starting exactly at 10 opens the second part at 0.
    if (segment.start_time < split_seconds) {
      first.segments.push_back(renumbered(segment, static_cast<std::uint32_t>(first.segments.size() + 1), 0));
      first_duration = std::max(first_duration, std::min(segment.end_time, split_seconds));
    } else {
      second.segments.push_back(
          renumbered(segment, static_cast<std::uint32_t>(second.segments.size() + 1), -split_seconds));
      second_duration = std::max(second_duration, segment.end_time - split_seconds);
    }
  }
  first.duration = first_duration;
  second.duration = second_duration;
  return {std::move(first), std::move(second)};
}

TranscriptData stitch_transcripts(std::span<const OffsetTranscript> parts, std::string recording_id,
                                  std::chrono::system_clock::time_point now) {
  auto out = new_transcript_data(std::move(recording_id), now);
  // The first part decides the language even if it has no segments. Each part's pointer is
  // dereferenced unchecked, so it must not be null.
  if (!parts.empty()) out.language = parts.front().transcript->language;
  double duration = 0;
  for (const auto& part : parts) {
    for (const auto& segment : part.transcript->segments) {
      auto& moved = out.segments.emplace_back(
          renumbered(segment, static_cast<std::uint32_t>(out.segments.size() + 1), part.offset_seconds));
      // The last segment need not end last, since offsets may make parts overlap.
      duration = std::max(duration, moved.end_time);
    }
  }
  out.duration = duration;
  return out;
}

TranscriptData transcript_from_live_lines(std::string_view lines, double duration_seconds, std::string recording_id,
                                          std::chrono::system_clock::time_point now) {
  struct Line {
    std::optional<std::string> label;
    std::string text;
    std::size_t words = 0;
  };
  std::vector<Line> kept;
  std::size_t total_words = 0;
  // `<=` lets `pos` equal the size, where substr still gives a valid empty view. After the last
  // line `end` is the size, so `pos` goes one past it and the loop stops.
  for (std::size_t pos = 0; pos <= lines.size();) {
    const std::size_t end = std::min(lines.find('\n', pos), lines.size());
    std::string_view line = text::trim_white_space(lines.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    Line l;
    // In "[Speaker 1] hi" `close` is 10, so the label is the 9 characters after the bracket and
    // the text starts at 12. A line that is just "[Anna]" has no "] " and is kept whole as text.
    if (const auto close = line.find("] "); line.front() == '[' && close != std::string_view::npos) {
      l.label = std::string(line.substr(1, close - 1));
      line = text::trim_white_space(line.substr(close + 2));
      if (line.empty()) continue;
    }
    l.text = std::string(line);
    // At least 1 per line, so the total that divides the times below cannot be 0.
    l.words = std::max<std::size_t>(count_words(l.text), 1);
    total_words += l.words;
    kept.push_back(std::move(l));
  }
  auto out = new_transcript_data(std::move(recording_id), now);
  if (kept.empty()) return out;
  const double duration = std::isfinite(duration_seconds) && duration_seconds > 0 ? duration_seconds : 0.0;
  const std::int64_t stamp =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::size_t before = 0;
  for (auto& l : kept) {
    // Two lines of 1 and 3 words sharing 12 s get 0 to 3 and 3 to 12. Working from the running
    // word count makes each segment start where the one before ended.
    const double start = duration * static_cast<double>(before) / static_cast<double>(total_words);
    before += l.words;
    const double end = duration * static_cast<double>(before) / static_cast<double>(total_words);
    // A duration of 0 gives the pair 0, 0, which is still accepted as given timing, so no length
    // is estimated from the words.
    add_transcript_segment(out, std::move(l.text), std::string(kMixedSource), stamp, std::pair{start, end},
                           std::nullopt, std::move(l.label), std::nullopt);
  }
  out.duration = duration;
  return out;
}

void append_speaker_run_segment(std::span<const TimedWord> run, std::optional<std::uint32_t> speaker,
                                TranscriptData& transcript, std::int64_t timestamp_ms) {
  if (run.empty()) return;
  std::string text;
  double confidence = 0;
  for (const auto& word : run) {
    // Compares addresses, not texts, so a later word equal to the first still gets its space.
    if (&word != &run.front()) text += ' ';
    text += word.text;
    confidence += word.confidence;
  }
  if (text::is_blank(text)) return;
  std::optional<std::string> label;
  // Widened to 64 bits before adding 1, so speaker 4294967295 becomes "Speaker 4294967296" instead
  // of wrapping to 0.
  if (speaker) label = fmt::format("Speaker {}", static_cast<std::uint64_t>(*speaker) + 1);
  // If the last word ends before the first one starts, the pair is refused and the segment gets an
  // estimated time after the previous one. The division is sound because an empty run has already
  // returned.
  add_transcript_segment(transcript, std::move(text), std::string(kMixedSource), timestamp_ms,
                         std::pair{run.front().start, run.back().end}, speaker, std::move(label),
                         confidence / static_cast<double>(run.size()));
}

}  // namespace ql::transcription
