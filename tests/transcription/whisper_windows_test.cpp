// The rules that judge a whole recording's window heard with the text
// before it: what repeats that text, what runs past the recording, and when
// two hearings of the same audio tell different things.

#include "transcription/whisper_windows.hpp"

#include <gtest/gtest.h>

namespace ql::transcription {
namespace {

SegmentWords words(std::string_view text) { return comparable_words(text); }

TEST(WhisperWindows, ASegmentRepeatsTheLastOnesOnlyWhenNearlyAllOfItWasSaidJustBefore) {
  const std::vector<SegmentWords> recent = {
      words("The next meeting is on Tuesday, 20th of March at 10 o'clock."),
      words("Thank you all for coming."),
  };
  struct Case {
    const char* text;
    bool repeats;
  };
  const Case cases[] = {
      // The same sentence with another day: 11 of its 13 words in shared runs.
      {"The next meeting is on Tuesday, 21st of March at 10 o'clock.", true},
      {"thank you all for coming", true},  // case and punctuation aside
      {"Thank you.", false},               // short, and not what one of them said
      // A part of a sentence said again, in a sentence of its own.
      {"The next meeting is on Friday, when the new gates are finished and tested.", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(repeats_recent(words(c.text), recent), c.repeats) << c.text;
  EXPECT_FALSE(repeats_recent(words("Thank you all for coming."), {}));
}

TEST(WhisperWindows, WhatIsTimedPastTheRecordingsEndRunsPastItsAudioAndIsDropped) {
  const std::int64_t audio = 10'000;  // 100 s
  struct Case {
    const char* what;
    std::vector<WindowSegment> segments;
    bool runs_past;
    std::size_t kept;
  };
  const Case cases[] = {
      {"within", {{"one two", 9000, 9600}, {"three", 9600, 9990}}, false, 2},
      {"closed a little after the last sound", {{"one two", 9000, 10'080}}, false, 1},
      {"ends well after the end", {{"one two", 9000, 10'500}}, true, 1},
      {"a sentence in the padding", {{"one two", 9000, 9900}, {"That is the end.", 10'000, 10'300}}, true, 1},
      {"a blank in the padding says nothing", {{"one two", 9000, 9900}, {" ", 10'000, 10'300}}, false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runs_past_audio(c.segments, audio), c.runs_past) << c.what;
    EXPECT_EQ(within_audio(c.segments, audio).size(), c.kept) << c.what;
  }
}

TEST(WhisperWindows, TwoHearingsDifferByAStretchOneHoldsAndTheOtherLacks) {
  const auto said = words(
      "That sounds good, but the test team still needs two more weeks for the safety checks. "
      "I can move three people from the booking team to help.");
  const auto dropped = words("I can move three people from the booking team to help.");
  const auto misheard = words(
      "At Sond's good, but the testing still needs two more weeks for the safety checks. "
      "I can move three people from the working team to help.");
  struct Case {
    const char* what;
    WindowHearing a, b;
    bool differ;
  };
  const Case cases[] = {
      {"the same words", {said, 3000}, {said, 3000}, false},
      {"a few words heard otherwise", {said, 3000}, {misheard, 3000}, false},
      {"a clause dropped at the start", {said, 3000}, {dropped, 3000}, true},
      {"either way round", {dropped, 3000}, {said, 3000}, true},
      // What one hearing says after all of the other's, timed further, the
      // other leaves to its next window.
      {"more said, timed further", {said, 3400}, {{said.begin(), said.begin() + 14}, 2600}, false},
      {"more said, timed the same", {said, 3000}, {{said.begin(), said.begin() + 14}, 3000}, true},
      {"nothing heard against words", {said, 3000}, {{}, 3000}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(hearings_differ(c.a, c.b), c.differ) << c.what;
}

}  // namespace
}  // namespace ql::transcription
