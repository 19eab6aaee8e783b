/*
 * Judges decoded windows by plain comparisons of words and frames: text repeated from earlier
 * segments, speech timed beyond the recording, and two hearings that disagree. Each function works
 * from its arguments alone and keeps no state between calls, so no call order is needed. Words are
 * compared by exact equality, so both sides must have been split by comparable_words for a match
 * to mean anything.
 */
#include "transcription/whisper_windows.hpp"

#include <algorithm>
#include <cctype>

namespace ql::transcription {

// gap starts true so that the first letter opens a word and words.back() is never reached on an
// empty list. An apostrophe splits too: "Don't stop" gives don, t, stop.
SegmentWords comparable_words(std::string_view text) {
  SegmentWords words;
  bool gap = true;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c >= 0x80) {
      if (gap) words.emplace_back();
      gap = false;
      words.back() += static_cast<char>(std::tolower(c));
    } else {
      gap = true;
    }
  }
  return words;
}

namespace {
constexpr std::size_t kRepeatedRun = 5;
constexpr double kRepeatedShare = 0.8;
}  // namespace

bool repeats_recent(const SegmentWords& words, const std::vector<SegmentWords>& recent) {
  if (words.empty()) return false;
  if (words.size() < kRepeatedRun) {
    for (std::size_t k = recent.size() >= 2 ? recent.size() - 2 : 0; k < recent.size(); ++k)
      if (recent[k] == words) return true;
    return false;
  }
  // Joined into one list, so a run may begin in one recent segment and end in the next.
  SegmentWords before;
  for (const auto& r : recent) before.insert(before.end(), r.begin(), r.end());
  std::vector<bool> covered(words.size(), false);
  for (std::size_t i = 0; i + kRepeatedRun <= words.size(); ++i) {
    const auto run = words.begin() + static_cast<std::ptrdiff_t>(i);
    for (std::size_t j = 0; j + kRepeatedRun <= before.size(); ++j) {
      if (!std::equal(run, run + kRepeatedRun, before.begin() + static_cast<std::ptrdiff_t>(j))) continue;
      // Overlapping runs count a word once: of 10 words, runs matching at 0 to 3 cover words 0 to
      // 7, and those 8 just reach the 0.8 share.
      std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(i), kRepeatedRun, true);
      break;
    }
  }
  const auto shared = static_cast<double>(std::count(covered.begin(), covered.end(), true));
  return shared >= kRepeatedShare * static_cast<double>(words.size());
}

bool runs_past_audio(std::span<const WindowSegment> segments, std::int64_t audio_frames) {
  return std::ranges::any_of(segments, [&](const WindowSegment& s) {
    // Punctuation alone holds no words, so it does not count wherever it is timed.
    if (comparable_words(s.text).empty()) return false;
    return s.start_frame >= audio_frames || s.end_frame > audio_frames + kPastAudioFrames;
  });
}

std::vector<WindowSegment> within_audio(std::vector<WindowSegment> segments, std::int64_t audio_frames) {
  std::erase_if(segments, [&](const WindowSegment& s) { return s.start_frame >= audio_frames; });
  return segments;
}

bool hearings_differ(const WindowHearing& first, const WindowHearing& second) {
  const SegmentWords& a = first.words;
  const SegmentWords& b = second.words;
  // The longest common subsequence's table, then one walk back through it
  // marking the words each side has matched.
  const std::size_t n = a.size(), m = b.size();
  // at(i, j) is the length of the longest match between a from i on and b from j on. The extra row
  // and column stay zero as the base, so the table is filled from the end backwards.
  std::vector<std::uint16_t> table((n + 1) * (m + 1), 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return table[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      at(i, j) = a[i] == b[j] ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
  std::vector<bool> matched_a(n, false), matched_b(m, false);
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (a[i] == b[j]) {
      matched_a[i++] = true;
      matched_b[j++] = true;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  // The longest run of unmatched words; the trailing run left out where
  // this hearing was timed further than the other.
  const auto longest_unmatched = [](const std::vector<bool>& matched, bool further) {
    std::size_t run = 0, longest = 0;
    for (const bool m : matched) {
      if (!m) {
        ++run;
        continue;
      }
      longest = std::max(longest, run);
      run = 0;
    }
    // A run still open here has not been through the max above. For 7 unmatched words at the end,
    // the hearing timed further gives 0, the other gives 7.
    return further ? longest : std::max(longest, run);
  };
  const bool a_further = first.heard_to > second.heard_to;
  const bool b_further = second.heard_to > first.heard_to;
  return longest_unmatched(matched_a, a_further) >= kDifferingRun ||
         longest_unmatched(matched_b, b_further) >= kDifferingRun;
}

}  // namespace ql::transcription
