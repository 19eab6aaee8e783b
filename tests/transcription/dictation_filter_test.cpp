// The dictation filter: the energy gate, the quiet-clip gain, the label
// stripping and the text filter with its two fixed patterns.

#include "transcription/dictation_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/log_capture.hpp"

namespace ql::transcription {
namespace {

constexpr std::uint32_t kRate = 16000;

// One second of silence at 16 kHz with `active` samples set to `level`.
std::vector<float> clip_with(std::size_t active, float level, std::size_t total = kRate) {
  // The active samples come first and alternate in sign, so each has the same magnitude. That
  // makes the peak equal to level and the RMS equal to level times the square root of active /
  // total, from which the gate cases below can be worked out by hand.
  std::vector<float> samples(total, 0.0f);
  for (std::size_t i = 0; i < active && i < total; ++i) samples[i] = (i % 2 == 0) ? level : -level;
  return samples;
}

// Speech as far as the gate is concerned: 0.2 s at 0.1.
const std::vector<float> kSpeech = clip_with(kRate / 5, 0.1f);

TEST(DictationNoisePatternsTest, TheNoiseTagPatternMatchesExactlyTheListedTagsInEitherBracket) {
  struct Case {
    const char* text;
    bool matches;
  };
  // White space is free next to the brackets but fixed within the tag, so "[music  playing]" with
  // two blanks fails. "Blank audio" may be joined by an underscore, a blank or nothing, but not by
  // a hyphen, and a tag must fill its brackets: "[musics]" is no match.
  const Case cases[] = {
      // Every tag form of the list, in the bracket pairs a recogniser writes.
      {"[music]", true}, {"[Music Playing]", true}, {"(upbeat music)", true}, {"[APPLAUSE]", true},
      {"(laughter)", true}, {"[laugh]", true}, {"(laughs)", true}, {"[chuckle]", true}, {"[chuckles]", true},
      {"[silence]", true}, {"[inaudible]", true}, {"[crosstalk]", true}, {"(background noise)", true},
      {"[noise]", true}, {"[static]", true}, {"[wind]", true}, {"(cough)", true}, {"(coughs)", true},
      {"[coughing]", true}, {"[sigh]", true}, {"[sighs]", true}, {"(sniff)", true}, {"(sniffs)", true},
      {"[gasp]", true}, {"[gasps]", true}, {"[groan]", true}, {"[groans]", true}, {"(breathing)", true},
      {"[beep]", true}, {"[beeping]", true}, {"[ringing]", true}, {"[no audio]", true}, {"[no speech]", true},
      {"[blank_audio]", true}, {"[blank audio]", true}, {"(BLANKAUDIO)", true},
      {"[speaking foreign language]", true}, {"[speaking in foreign language]", true},
      {"(foreign language)", true}, {"[non-english]", true},
      // Brackets need not be partners; white space inside is any Unicode space.
      {"(laughs]", true}, {"[music)", true}, {"[ \t music \n]", true}, {"[\u00a0music\u00a0]", true},
      // Unicode simple case folding: the long s folds to s.
      {"[\u017fighs]", true},
      // Near misses.
      {"{music}", false}, {"<music>", false}, {"[musics]", false}, {"[music  playing]", false},
      {"[blank-audio]", false}, {"[no-speech]", false}, {"music", false}, {"[music", false}, {"[]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(noise_tag_regex().search(c.text), c.matches);
  }
  // Comparing addresses shows that both calls return the same object, so callers do not pay for
  // compiling the pattern again.
  EXPECT_EQ(&noise_tag_regex(), &noise_tag_regex()) << "compiled once and shared";
}

TEST(DictationNoisePatternsTest, TheColourPatternRemovesOnlySelectGraphicRendition) {
  struct Case {
    std::string text;
    std::string removed;
  };
  // What goes is ESC, an opening bracket, any run of digits and semicolons, possibly empty, and a
  // small m. Anything else stays whole, so other terminal codes pass through unchanged.
  const Case cases[] = {
      {"\x1b[38;5;208mhot\x1b[0m", "hot"},
      {"\x1b[mplain", "plain"},
      {"\x1b[?25hcursor", "\x1b[?25hcursor"},   // another parameter character
      {"\x1b[2Jclear", "\x1b[2Jclear"},         // another final character
      {"\x1b[1 mspaced", "\x1b[1 mspaced"},     // a blank is no parameter
      {"\x1b[1Mupper", "\x1b[1Mupper"},         // case-sensitive
      {"no escape", "no escape"},
  };
  for (const auto& c : cases) EXPECT_EQ(ansi_colour_regex().remove_all(c.text), c.removed);
}

TEST(DictationFilterTest, TheFilterKeepsOnlyTheSpokenWords) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // A text made of one phrase said twice is cut to its first half, which keeps its own
  // punctuation. The halves must have the same words, punctuation aside, and be long enough: "see
  // you later" with three words is folded, "good night" with two is left as it is. Line breaks and
  // runs of blanks end up as one blank.
  const Case cases[] = {
      {"a leading tag goes with the label rule", "[Music] Hello there", "Hello there"},
      {"an inner tag leaves one blank", "Hello (applause) there", "Hello there"},
      {"speaker labels on every line", "Speaker 1: hello\nSPEAKER - world", "hello world"},
      {"only a blank-audio marker", "[BLANK_AUDIO]", ""},
      {"other blank-audio forms", "one (BLANK_AUDIO) two [blank audio] three", "one two three"},
      {"colour codes first", "\x1b[31mred\x1b[0m words", "red words"},
      {"an unlisted long bracket stays",
       "[this bracket holds far more than thirty-two characters] ok",
       "[this bracket holds far more than thirty-two characters] ok"},
      {"a phrase said twice", "thank you so much thank you so much", "thank you so much"},
      {"a phrase said twice with other punctuation", "Thank you, so much. Thank you so much!", "Thank you, so much."},
      {"six letters are too few", "bye bye", "bye bye"},
      {"ten letters are too few", "ok now ok now", "ok now ok now"},
      {"a half of one word stays", "thanks thanks", "thanks thanks"},
      {"a half of two words stays", "see you later see you later", "see you later"},
      {"two words only", "good night good night", "good night good night"},
      {"unequal halves", "thank you so much thank you so more", "thank you so much thank you so more"},
      {"no-break spaces collapse", "a\u00a0\u00a0b", "a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // kSpeech passes the energy gate, so the result depends on the text rules alone.
    EXPECT_EQ(filter_dictation_transcript(c.text, kSpeech, kRate), c.expected);
  }
}

TEST(DictationFilterTest, WithoutSpeechTheRecognisersTextIsDropped) {
  // Three ways to fail the gate: no samples, a rate of 0 that allows no duration, and ten loud
  // samples, which are under a millisecond of voice. Whatever the recogniser wrote is dropped.
  EXPECT_EQ(filter_dictation_transcript("hello", {}, kRate), "");
  EXPECT_EQ(filter_dictation_transcript("hello", kSpeech, 0), "");
  EXPECT_EQ(filter_dictation_transcript("hello", clip_with(10, 0.9f), kRate), "");
}

TEST(DictationFilterTest, SpeakerLabelsAreStrippedOnlyInTheirOwnShapes) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // The word speaker needs a colon or a dash after it or after its number, so "speaker hello" is
  // ordinary speech. A bracket counts as a label when it holds 1 to 32 characters and no second
  // opening bracket: 32 digits are stripped, 33 stay.
  const Case cases[] = {
      {"  Speaker 1: hello ", "hello"},
      {"SPEAKER - hello", "hello"},
      {"speaker 12 :hello", "hello"},
      {"Speakers: hello", "Speakers: hello"},
      {"speaker hello", "speaker hello"},
      {"[00:01] hello", "hello"},
      {"[a[b] hello", "[a[b] hello"},
      {"[] hello", "[] hello"},
      {"[123456789012345678901234567890123] hello", "[123456789012345678901234567890123] hello"},
      {"[12345678901234567890123456789012] hello", "hello"},
      // 32 characters of two bytes each are still 32 characters.
      {"[\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9] hi",
       "hi"},
      {"[no close", "[no close"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_speaker_label(c.line), c.expected) << c.line;
}

TEST(DictationEnergyGateTest, SpeechNeedsVoicedTimeAndLevel) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::uint32_t rate;
    bool speech;
  };
  // The gate wants at least 0.05 s of voiced samples, 800 at this rate, so 799 fail however loud
  // they are. It also wants a peak of 0.02 or an RMS of 0.004: 1600 samples at 0.01 have a peak of
  // 0.01 and an RMS of about 0.0032, and miss both.
  const Case cases[] = {
      {"empty", {}, kRate, false},
      {"rate 0", kSpeech, 0, false},
      {"one click at 0.9", clip_with(16, 0.9f), kRate, false},
      {"0.1 s at 0.01 (peak and RMS too low)", clip_with(1600, 0.01f), kRate, false},
      {"0.1 s at 0.03", clip_with(1600, 0.03f), kRate, true},
      {"exactly 0.05 s at 0.02", clip_with(800, 0.02f), kRate, true},
      {"just under 0.05 s", clip_with(799, 0.5f), kRate, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clip_has_speech(c.samples, c.rate), c.speech);
  }
}

TEST(DictationEnergyGateTest, ARefusalIsLoggedWithItsMeasurements) {
  ::ql::test::LogCapture log;
  EXPECT_FALSE(clip_has_speech(clip_with(16, 0.9f), kRate));
  // Sixteen of 16000 samples at 0.9 give an RMS of 0.9 * sqrt(0.001), about 0.0285, and 0.001 s of
  // voice. Peak and RMS are high enough, so the short duration alone refuses the clip.
  EXPECT_TRUE(log.contains("[dictation] clip_has_speech=false peak=0.9000 rms=0.0285 voiced=0.001s samples=16000 "
                           "(need voiced>=0.05s and (peak>=0.020 or rms>=0.0040))"))
      ;
}

TEST(DictationQuietGainTest, QuietClipsAreRaisedTowardsAThirdOfFullScale) {
  struct Case {
    float peak;
    float gain;  // 1: unchanged
  };
  // The gain is 0.3 / peak, at most 12: a peak of 0.1 is tripled, while 0.02 would need 15 and
  // gets 12. Peaks under 0.02 are left alone, so near silence is not blown up, and those at 0.3 or
  // above are never lowered.
  const Case cases[] = {
      {0.3f, 1.0f}, {0.02f, 12.0f}, {0.1f, 3.0f}, {0.019f, 1.0f}, {0.5f, 1.0f}, {0.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peak);
    // The second sample shows that the same factor applies to the whole clip and keeps the sign.
    // The NaN must not upset the peak found from the other two.
    std::vector<float> samples{c.peak, -c.peak / 2, std::numeric_limits<float>::quiet_NaN()};
    auto_gain_quiet_clip(samples);
    EXPECT_NEAR(samples[0], c.peak * c.gain, 1e-5);
    EXPECT_NEAR(samples[1], -c.peak / 2 * c.gain, 1e-5);
  }
}

}  // namespace
}  // namespace ql::transcription
