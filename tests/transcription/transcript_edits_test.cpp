// Transcripts cut and joined with their recordings, and timed words grouped
// into segments.

#include <gtest/gtest.h>

#include "transcription/transcript_edits.hpp"

namespace ql::transcription {
namespace {

// Odd ids get a speaker number and even ids none. The timestamp is 100 plus the id, so a segment
// can still be recognised after its id has been replaced.
TranscriptSegment seg(std::uint32_t id, double start, double end, std::string text) {
  return {id, start, end, std::move(text), "mixed", 100 + id, id % 2 ? std::optional<std::uint32_t>(1) : std::nullopt,
          "Speaker 2", 0.5};
}

TEST(TranscriptEdits, SplitKeepsAStraddlingSegmentInTheFirstPart) {
  auto t = new_transcript_data("src", {});
  t.language = "de";
  t.segments = {seg(1, 0, 4, "a"), seg(2, 9.5, 10.5, "straddles"), seg(3, 10.0, 12.0, "b"), seg(4, 15, 18.5, "c")};
  // The start time alone decides the part. The segment from 9.5 to 10.5 goes to the first part
  // with its end uncut, and the one that starts exactly at 10.0 goes to the second.
  auto [first, second] = split_transcript(t, 10.0, "one", "two", {});
  EXPECT_EQ(first.recording_id, "one");
  EXPECT_EQ(second.language, "de");
  ASSERT_EQ(first.segments.size(), 2u);
  EXPECT_EQ(first.segments[1].end_time, 10.5);
  // The first part's duration is the cut itself, although its last segment runs on to 10.5.
  EXPECT_EQ(first.duration, 10.0);
  ASSERT_EQ(second.segments.size(), 2u);
  EXPECT_EQ(second.segments[0].id, 1u);
  EXPECT_EQ(second.segments[1].id, 2u);
  // Times in the second part count from the cut: 15 - 10 is 5, and 18.5 - 10 is 8.5. Ids restart
  // at 1, but the timestamp stays 104, as it is not a position in the recording.
  EXPECT_EQ(second.segments[1].start_time, 5.0);
  EXPECT_EQ(second.segments[1].end_time, 8.5);
  EXPECT_EQ(second.segments[1].timestamp, 104);
  EXPECT_EQ(second.segments[1].speaker_label, "Speaker 2");
  EXPECT_EQ(second.duration, 8.5);

  // With no segments and no duration both parts get 0, so the cut at 5 does not make up a length.
  auto [none, all] = split_transcript(new_transcript_data("x", {}), 5, "a", "b", {});
  EXPECT_EQ(none.duration, 0.0);
  EXPECT_EQ(all.duration, 0.0);
}

TEST(TranscriptEdits, StitchMovesEachTranscriptByItsOffset) {
  auto a = new_transcript_data("a", {});
  a.language = "fr";
  a.segments = {seg(1, 0, 1.5, "a1")};
  auto b = new_transcript_data("b", {});
  b.segments = {seg(1, 2.0, 3.5, "b1"), seg(2, 4, 5, "b2")};
  // The parts hold pointers, so both transcripts must outlive the call.
  const OffsetTranscript parts[] = {{&a, 0}, {&b, 60.0}};
  auto t = stitch_transcripts(parts, "merged", {});
  EXPECT_EQ(t.recording_id, "merged");
  EXPECT_EQ(t.language, "fr");
  ASSERT_EQ(t.segments.size(), 3u);
  EXPECT_EQ(t.segments[1].id, 2u);
  // 2.0 moved by 60 is 62.0. Ids run on across the parts, so the first segment of b becomes 2, and
  // the language is that of the first part.
  EXPECT_EQ(t.segments[1].start_time, 62.0);
  EXPECT_EQ(t.segments[1].end_time, 63.5);
  EXPECT_EQ(t.segments[2].id, 3u);
  // The last segment ends at 5 + 60. No part had a stored duration, so the total follows from the
  // segments.
  EXPECT_EQ(t.duration, 65.0);
  EXPECT_EQ(stitch_transcripts({}, "m", {}).duration, 0.0);
}

TEST(TranscriptEdits, SpeakerRunBecomesOneSegment) {
  auto t = new_transcript_data("r", {});
  const TimedWord run[] = {{"one", 0u, 1.0, 1.5, 0.9}, {"two", 0u, 1.5, 2.0, 0.6}, {"three", 0u, 2.0, 3.25, 0.3}};
  append_speaker_run_segment(run, 0u, t, 77);
  ASSERT_EQ(t.segments.size(), 1u);
  const auto& s = t.segments[0];
  EXPECT_EQ(s.text, "one two three");
  // Speaker numbers start at 0, while the labels people read start at 1.
  EXPECT_EQ(s.speaker_label, "Speaker 1");
  EXPECT_EQ(s.speaker, 0u);
  EXPECT_EQ(s.source, "mixed");
  EXPECT_EQ(s.start_time, 1.0);
  EXPECT_EQ(s.end_time, 3.25);
  // The mean of 0.9, 0.6 and 0.3, compared with a tolerance because the sum is not exact in
  // binary.
  EXPECT_NEAR(*s.confidence, 0.6, 1e-12);
  EXPECT_EQ(s.timestamp, 77);
  // A run with no visible text adds no segment, and neither does an empty run, so the count below
  // grows only by the unlabelled word.
  const TimedWord blank[] = {{" ", {}, 4, 5, 1}, {"", {}, 5, 6, 1}};
  append_speaker_run_segment(blank, std::nullopt, t, 1);
  append_speaker_run_segment({}, std::nullopt, t, 1);
  const TimedWord unlabelled[] = {{"x", {}, 4, 5, 1}};
  append_speaker_run_segment(unlabelled, std::nullopt, t, 1);
  ASSERT_EQ(t.segments.size(), 2u);
  EXPECT_FALSE(t.segments[1].speaker_label);
  EXPECT_EQ(t.duration, 5.0);
}

}  // namespace
}  // namespace ql::transcription
