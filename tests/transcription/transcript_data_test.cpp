// The transcript record: segments timed from their words, the renderings
// against golden files, and the strict JSON reader.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/fs_util.hpp"
#include "json/time.hpp"
#include "support/build_paths.hpp"
#include "transcription/transcript_data.hpp"
#include "transcription/transcript_files.hpp"

namespace ql::transcription {
namespace {

using std::chrono::system_clock;

system_clock::time_point at(std::string_view rfc3339) { return json::parse_rfc3339(rfc3339).value().instant; }

// A file that can't be read is reported here and yields an empty string, so the caller's
// comparison goes on without touching an error value.
std::string golden(const std::string& name) {
  auto text = read_file(std::string(ql::test::beside_test_program(QL_TRANSCRIPT_GOLDEN)) + "/" + name);
  EXPECT_TRUE(text) << name << ": " << (text ? "" : text.error().message);
  return text ? *text : std::string();
}

// The transcript the golden files were written from: a labelled segment, a
// channel without label (upper-cased in the display forms, as it is in
// Markdown), a stored id that is not its position, an empty label, times
// past 99 hours, and a confidence that is not a number.
TranscriptData golden_transcript() {
  auto t = new_transcript_data("rec-1", at("2025-03-04T12:34:56Z"));
  t.segments = {
      {1, 0.0, 5.0, "Hello there", "mixed", 1741091696000, std::nullopt, "Speaker 1", 0.875},
      {2, 3723.5, 3725.25, "Second line", "speaker", 1741091697000, 1u, std::nullopt,
       std::numeric_limits<double>::quiet_NaN()},
      {7, 4503.7, 4510.0, "No label here", "mixed", -5, std::nullopt, std::nullopt, std::nullopt},
      {8, 360000.0, 360001.5, "far away", "mic", 1741091699000, std::nullopt, "", std::nullopt},
  };
  // Set by hand because the segments were assigned directly; add_transcript_segment, which keeps
  // the duration up to date, was not used.
  t.duration = 360001.5;
  return t;
}

TEST(TranscriptRenderings, MatchTheGoldenFiles) {
  const auto t = golden_transcript();
  EXPECT_EQ(transcript_to_pretty_json(t), golden("transcript.json"));
  // 4503.7 s truncates to 699 ms: its remainder is 0.69999...
  EXPECT_EQ(transcript_to_srt(t), golden("transcript.srt"));
  EXPECT_EQ(transcript_to_vtt(t), golden("transcript.vtt"));
  EXPECT_EQ(transcript_to_plain_text(t), golden("transcript.txt"));
  EXPECT_EQ(format_transcript_markdown(t), golden("transcript.md"));
}

TEST(TranscriptRenderings, DisplayLabelIsUpperCasedButMarkdownKeepsTheSource) {
  TranscriptSegment s{1, 0, 1, "hi", "speaker", 0, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(segment_display_line(s), "[SPEAKER] hi");
  auto t = new_transcript_data("r", at("2025-03-04T12:34:56Z"));
  t.segments = {s};
  // Markdown writes the source as it is stored, where the display line above turns it into
  // capitals.
  EXPECT_NE(format_transcript_markdown(t).find("**[00:00]** *speaker:* hi\n\n"), std::string::npos);

  struct Case {
    std::string source;
    std::optional<std::string> label;
    std::string line;
  };
  // Only the exact source "mixed" goes without a tag, so "Mixed" still gets one. A label that is
  // present replaces the source even when empty, which gives "[]". The last case needs full
  // Unicode upper-casing, where one letter becomes two.
  for (const auto& c : std::vector<Case>{{"Mixed", std::nullopt, "[MIXED] hi"},
                                         {"mixed", std::nullopt, "hi"},
                                         {"mixed", "Speaker 1", "[Speaker 1] hi"},
                                         {"mixed", "", "[] hi"},
                                         {"straße", std::nullopt, "[STRASSE] hi"}}) {
    s.source = c.source;
    s.speaker_label = c.label;
    EXPECT_EQ(segment_display_line(s), c.line) << c.source;
  }
}

TEST(TranscriptRenderings, CueTimes) {
  // 3723.5 s is 3600 + 120 + 3.5, so 1 hour, 2 minutes and 3.5 seconds. The second argument is the
  // mark before the milliseconds: a comma for SRT, a point for WebVTT.
  EXPECT_EQ(cue_time(3723.5, ','), "01:02:03,500");
  EXPECT_EQ(cue_time(3723.5, '.'), "01:02:03.500");
  EXPECT_EQ(cue_time(360000, ','), "100:00:00,000");
  // Negative and not-a-number times both become zero, so a cue time can always be written.
  EXPECT_EQ(cue_time(-12.5, ','), "00:00:00,000");
  EXPECT_EQ(cue_time(std::numeric_limits<double>::quiet_NaN(), ','), "00:00:00,000");
  // Hours are cut at the top of their range; the other parts come from remainders.
  EXPECT_EQ(cue_time(2e13, ','), "4294967295:33:20,000");
}

TEST(TranscriptRenderings, EmptyTranscriptAndJoinedText) {
  auto t = new_transcript_data("r", at("2025-03-04T12:34:56Z"));
  EXPECT_EQ(transcript_to_plain_text(t), "");
  EXPECT_EQ(transcript_to_srt(t), "");
  // The WebVTT header is written even with no cues, while the SRT and plain text forms come out
  // empty.
  EXPECT_EQ(transcript_to_vtt(t), "WEBVTT\n\n");
  EXPECT_EQ(joined_segment_text(t), "");
  EXPECT_EQ(format_transcript_markdown(t),
            "# Recording Transcript\n\n**Recording ID:** r\n**Date:** 2025-03-04 12:34:56 UTC\n**Language:** en\n\n"
            "---\n\n");
  // Blank texts still become segments, but the joined text trims each one and leaves out those
  // with nothing in them, so a single space stands between the two words.
  for (const char* text : {" hello ", "", "  ", "world"}) add_transcript_segment(t, text, "mixed", 0, {}, {}, {}, {});
  EXPECT_EQ(joined_segment_text(t), "hello world");
}

TEST(TranscriptRenderings, MarkdownMinutesAndDuration) {
  auto t = new_transcript_data("r", at("2025-03-04T12:34:56.250Z"));
  // 307.9 s is 5 minutes and 7.9 seconds; the fraction is cut, not rounded, which gives 05:07. The
  // created time above loses its quarter second in the same way.
  t.duration = 307.9;
  // Markdown times have no hours: 4503.7 s is 75 minutes and 3.7 seconds, shown as 75:03. A
  // negative start shows as 00:00.
  t.segments = {{1, 4503.7, 4504, "a", "mixed", 0, {}, {}, {}}, {2, -3, 1, "b", "mixed", 0, {}, {}, {}}};
  const auto md = format_transcript_markdown(t);
  EXPECT_NE(md.find("**Date:** 2025-03-04 12:34:56 UTC\n**Duration:** 05:07\n"), std::string::npos);
  EXPECT_NE(md.find("**[75:03]** a\n\n**[00:00]** b\n\n"), std::string::npos);
}

// A segment without usable timing starts where the segment before it ended and lasts 0.4 s per
// word, held between 1 s and 10 s. Timing counts as unusable when the end lies before the start or
// a value is not a number. The cases share one transcript, so their order matters: each expected
// start depends on the row before.
TEST(TranscriptSegments, TimedFromTheirWordsWhenTimingIsMissingOrUnusable) {
  struct Case {
    std::string text;
    std::optional<std::pair<double, double>> timing;
    double start, end;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"one", std::nullopt, 0, 1},                       // 0.4 s raised to 1 s
      {"a b c d e", std::nullopt, 1, 3},                 // 5 words: 2 s
      {std::string(30 * 2, 'x'), std::nullopt, 3, 4},    // one long word
      {"", std::nullopt, 4, 5},                          // no word: 1 s
      {"given", std::pair{5.0, 5.0}, 5, 5},              // zero length is kept
      {"backwards", std::pair{5.0, 4.0}, 5, 6},          // replaced
      {"nan", std::pair{nan, 9.0}, 6, 7},                // replaced
      {"early", std::pair{0.5, 2.0}, 0.5, 2.0},          // used; the duration stays
  };
  auto t = new_transcript_data("r", system_clock::now());
  // There is no duration until a segment is added, which differs from a duration of zero.
  EXPECT_FALSE(t.duration);
  std::uint32_t id = 0;
  for (const auto& c : cases) {
    const auto& s = add_transcript_segment(t, c.text, "mixed", 1, c.timing, {}, {}, {});
    // Ids count up from 1 in the order of adding, whatever the start times are.
    EXPECT_EQ(s.id, ++id);
    EXPECT_DOUBLE_EQ(s.start_time, c.start) << c.text;
    EXPECT_DOUBLE_EQ(s.end_time, c.end) << c.text;
  }
  // The duration is the latest end seen so far. The "early" segment ends at 2.0 and does not pull
  // it back from 7.0.
  EXPECT_EQ(t.duration, 7.0);
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "w ";
  // The start is the end of the last segment added, 2.0 from "early", and not the duration of 7.0;
  // 2.0 plus the longest allowed 10 s gives 12.0.
  EXPECT_DOUBLE_EQ(add_transcript_segment(t, thirty, "mixed", 1, {}, {}, {}, {}).end_time, 12.0);  // 12 s cut to 10
  // The no-break space separates words just as the tab does. The escape takes exactly four hex
  // digits, so the "b" after it is a letter of its own.
  EXPECT_EQ(count_words("  a\u00a0b\tc\n"), 3u);
}

TEST(TranscriptJson, WritesOnlyThePresentOptionalKeys) {
  auto t = new_transcript_data("r", at("2024-05-01T09:30:00.125Z"));
  // An unknown duration is written as null, whereas a segment's absent speaker, label and
  // confidence leave no key at all, as the next check shows.
  EXPECT_EQ(transcript_to_json(t),
            R"({"recording_id":"r","segments":[],"created_at":"2024-05-01T09:30:00.125Z","duration":null,"language":"en"})");
  add_transcript_segment(t, "hi", "mixed", 7, std::pair{1.0, 2.5}, {}, {}, {});
  EXPECT_EQ(transcript_to_json(t),
            R"({"recording_id":"r","segments":[{"id":1,"start_time":1.0,"end_time":2.5,"text":"hi","source":"mixed",)"
            R"("timestamp":7}],"created_at":"2024-05-01T09:30:00.125Z","duration":2.5,"language":"en"})");
  // Even in the indented form an empty list stays on one line, and a time with no fraction is
  // written without one.
  EXPECT_EQ(transcript_to_pretty_json(new_transcript_data("r", at("2024-05-01T09:30:00Z"))),
            "{\n  \"recording_id\": \"r\",\n  \"segments\": [],\n  \"created_at\": \"2024-05-01T09:30:00Z\",\n"
            "  \"duration\": null,\n  \"language\": \"en\"\n}");
}

TEST(TranscriptJson, ReadsTheGoldenFileBack) {
  auto back = transcript_from_json(golden("transcript.json"));
  ASSERT_TRUE(back) << back.error().message;
  auto expected = golden_transcript();
  // The reset is needed for the comparison too: a not-a-number value is unequal even to itself, so
  // two such records would never match.
  expected.segments[1].confidence.reset();  // written as null
  EXPECT_EQ(*back, expected);
}

TEST(TranscriptJson, StrictReader) {
  // Leaves the segments array open; read() puts a segment in, closes the array and adds the tail.
  // Recording id, creation time and language are thus already present in every case.
  const std::string head = R"({"recording_id":"r","created_at":"2024-05-01T11:30:00+02:00","language":"de","segments":[)";
  auto read = [&](const std::string& segment, const std::string& tail = "}") {
    auto r = transcript_from_json(head + segment + "]" + tail);
    return r ? std::string("ok") : r.error().message;
  };
  // Has no braces and no timestamp, so that each case can supply its own ending.
  const std::string base = R"("id":1,"start_time":1,"end_time":2,"text":"t","source":"s")";
  // Whole numbers are accepted for the start and end times, the snake_case label key is accepted
  // as well, and an unknown key is ignored.
  EXPECT_EQ(read("{" + base + R"(,"timestamp":3,"speaker_label":"Ann","extra":[1]})"), "ok");
  // rfind with position 0 matches only at the start, so this checks the beginning of the message
  // and leaves the column open.
  EXPECT_EQ(read("{" + base + R"(,"timestamp":1.5})").rfind("invalid type: floating point `1.5`, expected i64 at line 1", 0), 0u);
  // An exponent makes the number a floating point one, even though 1e3 has a whole value.
  EXPECT_NE(read("{" + base + R"(,"timestamp":1e3})").find("expected i64"), std::string::npos);
  // Both spellings name one field, so giving both is a duplicate, and the message uses the
  // camelCase name whichever key came second.
  EXPECT_EQ(read("{" + base + R"(,"timestamp":3,"speakerLabel":"A","speaker_label":"B"})").rfind("duplicate field `speakerLabel`", 0), 0u);
  EXPECT_EQ(read(R"({"id":1,"start_time":1,"end_time":2,"text":"t","timestamp":3})").rfind("missing field `source`", 0), 0u);
  EXPECT_EQ(read(R"({"id":-1,"start_time":1,"end_time":2,"text":"t","source":"s","timestamp":3})").rfind("invalid value: integer `-1`, expected u32", 0), 0u);
  EXPECT_EQ(read(R"([1,1,2,"t","s",3])"), "ok");  // the array form, last three left off
  EXPECT_EQ(read(""), "ok");
  EXPECT_EQ(read("", R"(,"duration":null})"), "ok");
  // The head already holds a language, so one more after the segments is a repeat and does not
  // override the first.
  EXPECT_EQ(read("", R"(,"language":"x"})").rfind("duplicate field `language`", 0), 0u);

  auto t = transcript_from_json(head + "{" + base + R"(,"timestamp":3,"speaker_label":"Ann"}]})");
  ASSERT_TRUE(t);
  // 11:30 at an offset of two hours is 09:30 UTC; the instant is compared, not the text.
  EXPECT_EQ(t->created_at, at("2024-05-01T09:30:00Z"));
  EXPECT_EQ(t->segments[0].speaker_label, "Ann");
  EXPECT_FALSE(t->duration);
  // Written again, the label takes its camelCase key.
  EXPECT_NE(transcript_to_json(*t).find(R"("speakerLabel":"Ann")"), std::string::npos);
}

}  // namespace
}  // namespace ql::transcription
