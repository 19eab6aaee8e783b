/*
 * Pins down how a recording's transcript becomes the text for a language model. One test feeds
 * literal subtitles to srt_to_text; the others set up rows and files through the fixture and run
 * load_transcript_for_llm on them. Together they fix the order of sources: transcript.srt, then
 * the longer of transcript.txt and the stored text, then an error naming the recording.
 */
#include <gtest/gtest.h>

#include <string>

#include "summaries/transcript_input.hpp"
#include "summaries_fixture.hpp"

namespace ql::summaries::test {
namespace {

TEST(SrtToText, DropsCueNumbersAndTimingKeepsOtherCaptions) {
  struct Case {
    std::string srt;
    std::string text;
  };
  // Kept lines are joined by single spaces, however many lines were dropped between them. In the
  // number case 4294967295 is the largest unsigned 32-bit value and goes; 4294967296 is one past
  // it and stays.
  const Case cases[] = {
      {"1\n00:00:01,000 --> 00:00:02,000\nHello there\n\n2\n00:00:03,000 --> 00:00:04,000\nGeneral\n\n3\n"
       "00:00:05,000 --> 00:00:06,000\n<i>Kenobi</i>\n",
       "Hello there General <i>Kenobi</i>"},
      // CRLF line ends read like LF.
      {"1\r\n00:00:01,000 --> 00:00:02,000\r\nHello there\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nGeneral\r\n",
       "Hello there General"},
      // Numbers that are no 32-bit cue number stay; a bare 7 or +7 goes.
      {"1\n-->\n-1\n4294967296\n4294967295\n7\n+7\n+\n-\nlast", "-1 4294967296 + - last"},
      // Bare carriage returns make one line, which holds "-->".
      {"1\r00:00:01,000 --> 00:00:02,000\rHello\r", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(srt_to_text(c.srt), c.text) << c.srt;
}

class TranscriptInputTest : public SummariesTest {};

TEST_F(TranscriptInputTest, LongerTextWinsAndTheFileWinsATie) {
  const std::string eighty(80, 'f');
  const std::string hundred_file(100, 'f');
  const std::string hundred_db(100, 'd');
  // Both sources carry 3 characters of padding, so getting the bare 100 letters back also shows
  // that the winner is trimmed.
  add_recording("r80", "  " + hundred_db + "\n");
  write_bytes(folder_of("r80") / "transcript.txt", "\n" + eighty + "  ");
  EXPECT_EQ(run(load_transcript_for_llm(record(), "r80")).value(), hundred_db);

  add_recording("r100", hundred_db);
  write_bytes(folder_of("r100") / "transcript.txt", hundred_file);
  EXPECT_EQ(run(load_transcript_for_llm(record(), "r100")).value(), hundred_file);
}

TEST_F(TranscriptInputTest, SubtitleFileIsPreferredAndAnUnreadableOneFails) {
  add_recording("srt");
  write_bytes(folder_of("srt") / "transcript.srt", "1\n00:00:01,000 --> 00:00:02,000\nFrom subtitles\n");
  write_bytes(folder_of("srt") / "transcript.txt", "From the plain file, which is longer");
  // 14 characters win over 36: length does not count against a subtitle file.
  EXPECT_EQ(run(load_transcript_for_llm(record(), "srt")).value(), "From subtitles");

  write_bytes(folder_of("srt") / "transcript.srt", "bad \xff bytes");
  // transcript.txt is still readable here, so the error shows that a bad subtitle file is not
  // passed over for the next source.
  auto broken = run(load_transcript_for_llm(record(), "srt"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "Failed to read transcript: stream did not contain valid UTF-8");
}

TEST_F(TranscriptInputTest, BlankEverywhereIsNoTranscript) {
  add_recording("blank", "    ");
  auto none = run(load_transcript_for_llm(record(), "blank"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "No transcript found for recording blank");
}

TEST_F(TranscriptInputTest, RecordingWithoutRowIsFoundUnderTheDataFolder) {
  write_bytes(home.app_data() / "recordings" / "orphan" / "transcript.txt", "  orphan text ");
  EXPECT_EQ(run(load_transcript_for_llm(record(), "orphan")).value(), "orphan text");
  // An id that is no plain folder name never reaches a file outside.
  write_bytes(home.app_data() / "transcript.txt", "outside");
  // "recordings/.." is the data folder itself, where the file just written lies, so a plain path
  // join would return "outside".
  auto climbing = run(load_transcript_for_llm(record(), ".."));
  ASSERT_FALSE(climbing);
  EXPECT_EQ(climbing.error().message, "No transcript found for recording ..");
}

}  // namespace
}  // namespace ql::summaries::test
