// The plain transcript files: which one a load reads, appends, and the two
// safety nets for the lines shown live.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fs_util.hpp"
#include "support/temp_dir.hpp"
#include "transcription/plain_transcript_files.hpp"
#include "transcription/transcript_files.hpp"

namespace ql::transcription {
namespace {

namespace fs = std::filesystem;
using Segments = std::vector<db::LiveTranscriptSegment>;

// ASSERT_TRUE needs a void function and returns only from this helper, so after a failed write the
// calling test still goes on.
void put(const fs::path& p, const std::string& text) { ASSERT_TRUE(write_file_atomically(p, text)); }
using ql::test::file_text;

TEST(PlainTranscriptFiles, ReadOrder) {
  struct Case {
    const char* what;
    std::optional<std::string> canonical, plain, srt;
    std::string expected;
  };
  // The canonical file comes first, then the text file, then the SRT. A blank canonical file is
  // passed over, but an empty text file ends the search with "". Text is returned untrimmed.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}, ""},
      {"blank sidecar falls to txt", " \n\n ", "hello", "1\n", "hello"},
      {"sidecar kept as read", " hello \n", "txt", {}, " hello \n"},
      {"empty txt beats srt", {}, "", "1\n00:00:00,000 --> 00:00:01,000\nx\n\n", ""},
      {"srt as it is", {}, {}, "1\n00:00:00,000 --> 00:00:01,000\nx\n\n", "1\n00:00:00,000 --> 00:00:01,000\nx\n\n"},
  };
  for (const auto& c : cases) {
    ql::test::TempDir dir;
    // An unset optional leaves the file absent, while an empty string creates an empty file; the
    // table relies on that difference.
    if (c.canonical) put(dir / kCanonicalTranscriptFile, *c.canonical);
    if (c.plain) put(dir / kTranscriptTextFile, *c.plain);
    if (c.srt) put(dir / kTranscriptSrtFile, *c.srt);
    auto text = read_recording_transcript_file(dir.path());
    ASSERT_TRUE(text) << c.what << ": " << text.error().message;
    EXPECT_EQ(*text, c.expected) << c.what;
  }
}

TEST(PlainTranscriptFiles, APresentFileThatCannotBeReadEndsTheSearch) {
  ql::test::TempDir dir;
  put(dir / kTranscriptTextFile, "hello");
  // A directory in the canonical file's place exists but cannot be read. The load must report that
  // instead of quietly returning the "hello" from the text file.
  fs::create_directory(dir / kCanonicalTranscriptFile);
  EXPECT_EQ(read_recording_transcript_file(dir.path()).error().message,
            "Failed to read transcript file: Is a directory (os error 21)");
  fs::remove(dir / kCanonicalTranscriptFile);
  // The byte c3 opens a two-byte UTF-8 sequence that the text ends without completing.
  put(dir / kCanonicalTranscriptFile, "bad \xc3");
  EXPECT_EQ(read_recording_transcript_file(dir.path()).error().message,
            "Failed to read transcript file: stream did not contain valid UTF-8");
}

TEST(PlainTranscriptFiles, SaveAndAppend) {
  ql::test::TempDir dir;
  // Neither "new" nor "rec" exists yet, so the first append has to create both levels as well as
  // the file.
  const auto folder = dir / "new" / "rec";
  ASSERT_TRUE(append_recording_transcript_text(folder, "a"));
  ASSERT_TRUE(append_recording_transcript_text(folder, "b"));
  EXPECT_EQ(file_text(folder / kTranscriptTextFile), "ab");
  ASSERT_TRUE(save_recording_transcript_text(folder, ""));
  EXPECT_EQ(file_text(folder / kTranscriptTextFile), "");
  fs::remove(folder / kTranscriptTextFile);
  fs::create_directory(folder / kTranscriptTextFile);
  EXPECT_EQ(append_recording_transcript_text(folder, "x").error().message,
            "Failed to open transcript file for append: Is a directory (os error 21)");
  EXPECT_EQ(save_recording_transcript_text(folder, "x").error().message,
            "Failed to write transcript file: Is a directory (os error 21)");
  // A regular file used as a parent folder makes creating the directory fail, a step before any
  // transcript is opened.
  put(dir / "file", "");
  EXPECT_EQ(save_recording_transcript_text(dir / "file" / "rec", "x").error().message,
            "Failed to create recording directory: Not a directory (os error 20)");
}

TEST(PlainTranscriptFiles, CountsNonBlankLines) {
  EXPECT_EQ(count_nonblank_lines(""), 0u);
  EXPECT_EQ(count_nonblank_lines("one two\nthree\n   \n"), 2u);
  // The middle line holds only a carriage return, which counts as white space, leaving "a" and
  // "b".
  EXPECT_EQ(count_nonblank_lines("a\r\n\r\nb"), 2u);
  EXPECT_EQ(count_nonblank_lines("\n\n"), 0u);
}

TEST(PlainTranscriptFiles, LiveSidecarIsWrittenOnce) {
  ql::test::TempDir dir;
  const auto folder = dir / "rec";
  using Outcome = SidecarFlush::Outcome;
  // With no line left after trimming, nothing is written and not even the folder is created.
  EXPECT_EQ(flush_live_sidecar(folder, Segments{{"  ", "mic", {}}}).value().outcome, Outcome::empty);
  EXPECT_FALSE(fs::exists(folder));
  // Text and names are trimmed. A name that is missing or blank falls back on the source: "mic"
  // gives Speaker 1 and "speaker" gives Speaker 2, so the fourth line's "  " becomes [Speaker 2].
  const Segments lines = {{" hello ", "speaker", {}}, {"hello", "mic", {}}, {"x", "mic", " Host "}, {"y", "speaker", "  "}};
  auto first = flush_live_sidecar(folder, lines);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->outcome, Outcome::written);
  const std::string expected = "[Speaker 2] hello\n[Speaker 1] hello\n[Host] x\n[Speaker 2] y\n";
  EXPECT_EQ(first->content, expected);
  EXPECT_EQ(file_text(folder / kTranscriptTextFile), expected);
  // Any readable, non-blank text already in the file wins, even when the new lines differ from it.
  EXPECT_EQ(flush_live_sidecar(folder, Segments{{"later", "mic", {}}}).value().outcome, Outcome::covered);
  EXPECT_EQ(file_text(folder / kTranscriptTextFile), expected);
  // A sidecar of only white space is written over.
  put(folder / kTranscriptTextFile, " \n ");
  EXPECT_EQ(flush_live_sidecar(folder, Segments{{"later", "mic", {}}}).value().outcome, Outcome::written);
  // One that cannot be read is kept, and the flush says why.
  put(folder / kTranscriptTextFile, "\xff");
  EXPECT_EQ(flush_live_sidecar(folder, lines).error().message,
            "Failed to read transcript.txt: stream did not contain valid UTF-8");
  EXPECT_EQ(file_text(folder / kTranscriptTextFile), "\xff");
}

TEST(PlainTranscriptFiles, CanonicalSidecarOnlyGrows) {
  ql::test::TempDir dir;
  using Outcome = SidecarFlush::Outcome;
  auto lines = [](int n) {
    Segments s;
    for (int i = 0; i < n; ++i) s.push_back({"line " + std::to_string(i), "speaker", "Bot"});
    return s;
  };
  // Six line feeds but five non-blank lines, and that count is what new lines are measured
  // against.
  put(dir / kCanonicalTranscriptFile, "a\nb\n\nc\nd\ne\n");
  // Five lines against five is a tie, and a tie keeps the file; six against five replaces it.
  EXPECT_EQ(flush_canonical_sidecar(dir.path(), lines(5)).value().outcome, Outcome::covered);
  // Blank segments count as zero lines, so the existing five cover them.
  EXPECT_EQ(flush_canonical_sidecar(dir.path(), Segments{{" ", "mic", {}}}).value().outcome, Outcome::covered);
  auto six = flush_canonical_sidecar(dir.path(), lines(6));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->outcome, Outcome::written);
  EXPECT_EQ(count_nonblank_lines(file_text(dir / kCanonicalTranscriptFile)), 6u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(six->content.rfind("[Bot] line 0\n", 0), 0u);
}

}  // namespace
}  // namespace ql::transcription
