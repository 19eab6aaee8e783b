#pragma once
// How a whole recording's 30 s windows are judged when each is heard with
// the text before it: whether the text led the decoder astray, so that the
// window is heard again without it. The decoder itself (whisper.cpp) is in
// whisper_engine.cpp; these are the plain rules, on words and timestamps.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ql::transcription {

// The words of a segment as the checks compare them: letters and digits in
// lower case (other UTF-8 bytes as they are), punctuation and spaces
// between them dropped.
using SegmentWords = std::vector<std::string>;
SegmentWords comparable_words(std::string_view text);

// The segments a new one is compared with: the last three.
inline constexpr std::size_t kRepeatLookBack = 3;

// Whether `words` says again what `recent` (the last segments, newest last)
// said: nearly all its words (4 in 5) lie in runs of 5 or more words that
// `recent` holds too; a segment of fewer than 5 words, when it is just what
// one of the last two said. Meetings say much the same thing twice, in parts
// of a sentence ("after the last meeting"); a carried text repeating itself
// says all of a sentence again.
bool repeats_recent(const SegmentWords& words, const std::vector<SegmentWords>& recent);

// A segment of one window: its text and its span, in 10 ms frames of the
// recording, as the decoder timed it.
struct WindowSegment {
  std::string text;
  std::int64_t start_frame = 0;
  std::int64_t end_frame = 0;
};

// How far past the recording's end a segment may be timed: the decoder
// closes the last segment at the timestamp it chose, a little after the
// last sound.
inline constexpr std::int64_t kPastAudioFrames = 100;

// Whether a window's segments run past its audio: one starts at or after
// the recording's end (`audio_frames`), or ends more than kPastAudioFrames
// after it. The audio after the end is the decoder's padding, and what it
// says there it says from the text it was given, not from the recording.
bool runs_past_audio(std::span<const WindowSegment> segments, std::int64_t audio_frames);

// The segments of `segments` that start before the recording's end: what
// a window says about the padding after it is no one's.
std::vector<WindowSegment> within_audio(std::vector<WindowSegment> segments, std::int64_t audio_frames);

// A run this long of words one hearing holds and the other lacks is a
// stretch dropped or invented: one hearing says a whole clause the other
// does not. Shorter differences are the words each hears otherwise ("the"
// for "a", a name spelt two ways), which the text before a window decides
// better.
inline constexpr std::size_t kDifferingRun = 6;

// One hearing of a window: its words, and the frame its speech was timed
// to end at (where the next window would start).
struct WindowHearing {
  SegmentWords words;
  std::int64_t heard_to = 0;
};

// Whether two hearings of the same audio tell different things: aligned
// word by word (their longest common subsequence), one holds a run of
// kDifferingRun or more words that the other has no counterpart for. The
// words a hearing timed further than the other says after all of the
// other's are not counted: the other leaves them to its next window.
bool hearings_differ(const WindowHearing& a, const WindowHearing& b);

}  // namespace ql::transcription
