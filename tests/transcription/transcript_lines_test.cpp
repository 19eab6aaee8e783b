/*
 * Checks how a finished transcript line reaches two stores: the recording's row in the database
 * and a transcript.txt sidecar in its folder. The stores fail independently, and the returned bool
 * follows the database, with false for blank text as well. Most tests use the fixture's append,
 * which passes no list of pending lines. The last test passes one to every call, so that lines a
 * store refused are kept for that store and written, in order, before newer ones.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/log_capture.hpp"
#include "transcription/transcript_lines.hpp"
#include "transcription_test_support.hpp"

namespace ql::transcription {
namespace {

class TranscriptLinesTest : public test::TranscriptDbTest {
 protected:
  bool append(const std::string& id, const std::string& label, const std::string& text,
              const std::filesystem::path& folder) {
    return rt->block_on(append_final_transcript_line(id, label, text, *db, folder));
  }
};

TEST_F(TranscriptLinesTest, LinesJoinInTheColumnAndEndWithLfInTheSidecar) {
  add_recording("recording_20250101_100000");
  const auto folder = dir.path() / "recordings" / "recording_20250101_100000";  // not created yet
  EXPECT_TRUE(append("recording_20250101_100000", "Speaker 1", "a", folder));
  EXPECT_TRUE(append("recording_20250101_100000", "Speaker 2", "  b\n", folder));
  EXPECT_TRUE(append("recording_20250101_100000", "Speaker 1", "c", folder));
  // The text is trimmed before the label is added, so "  b\n" becomes one clean line. The column
  // puts a newline between lines only, whereas the sidecar ends every line with one, so it can be
  // extended by plain appending.
  EXPECT_EQ(transcript_of("recording_20250101_100000"), "[Speaker 1] a\n[Speaker 2] b\n[Speaker 1] c");
  EXPECT_EQ(read_file(folder / "transcript.txt"), "[Speaker 1] a\n[Speaker 2] b\n[Speaker 1] c\n");
}

TEST_F(TranscriptLinesTest, EmptyColumnTakesTheLineAlone) {
  // The column holds an empty string here, and no separator may come before the first line.
  add_recording("r1", std::string());
  EXPECT_TRUE(append("r1", "mic", "first", dir.path() / "r1"));
  EXPECT_EQ(transcript_of("r1"), "[mic] first");
}

TEST_F(TranscriptLinesTest, BlankTextStoresNothing) {
  add_recording("r1", std::string("[Speaker 1] kept"));
  // The no-break space counts as blank too. The call ends before it touches either store, so not
  // even the folder is created.
  EXPECT_FALSE(append("r1", "Speaker 1", " \u00a0\t\n", dir.path() / "r1"));
  EXPECT_EQ(transcript_of("r1"), "[Speaker 1] kept");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "r1"));
}

TEST_F(TranscriptLinesTest, MissingRowStillWritesTheSidecar) {
  // An update that matches no row is not a database error, so the result is still true.
  EXPECT_TRUE(append("no_such_row", "Speaker 1", "hello", dir.path() / "x"));
  EXPECT_EQ(transcript_of("no_such_row"), std::nullopt);
  EXPECT_EQ(read_file(dir.path() / "x" / "transcript.txt"), "[Speaker 1] hello\n");
}

TEST_F(TranscriptLinesTest, SidecarFailureIsLoggedAndKeepsTheDatabaseResult) {
  add_recording("r1");
  // A regular file where the folder's parent should be: the folder cannot
  // be created, as on a missing or read-only drive.
  const auto blocker = dir.path() / "not-a-folder";
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // append runs.
  std::ofstream(blocker) << "x";
  ql::test::LogCapture log;
  // The database took the line, and that decides the result; the sidecar's failure shows only in
  // the log.
  EXPECT_TRUE(append("r1", "Speaker 1", "hello", blocker / "rec"));
  EXPECT_EQ(transcript_of("r1"), "[Speaker 1] hello");
  EXPECT_EQ(log.lines_with("[Transcription] Failed to append transcript sidecar for r1:").size(), 1u);
}

TEST_F(TranscriptLinesTest, DatabaseFailureGivesFalseButWritesTheSidecar) {
  add_recording("r1");
  auto drop = [](db::Connection& c) { return c.execute_script("DROP TABLE recordings"); };
  // Other objects may refer to the table; a failing drop is replaced by a
  // rename, which makes the UPDATE fail just the same.
  if (!rt->block_on(db->run(std::move(drop)))) {
    auto rename = [](db::Connection& c) { return c.execute_script("ALTER TABLE recordings RENAME TO gone"); };
    ASSERT_TRUE(rt->block_on(db->run(std::move(rename))));
  }
  ql::test::LogCapture log;
  // The sidecar is written although the database refused the line, so the text is still on disk.
  EXPECT_FALSE(append("r1", "Speaker 1", "hello", dir.path() / "r1"));
  EXPECT_EQ(log.lines_with("[Transcription] Failed to append transcript line for r1:").size(), 1u);
  EXPECT_EQ(read_file(dir.path() / "r1" / "transcript.txt"), "[Speaker 1] hello\n");
}

TEST_F(TranscriptLinesTest, LinesAStoreRefusedGoFirstOnceItTakesLinesAgain) {
  add_recording("r1");
  const auto folder = dir.path() / "r1";
  // Lives across all the calls below and keeps a separate queue for each store, since one can fail
  // while the other works.
  PendingTranscriptLines pending;
  const auto line = [&](const std::string& text) {
    return rt->block_on(append_final_transcript_line("r1", "Speaker 1", text, *db, folder, &pending));
  };
  const auto sql = [&](std::string script) {
    auto run = [script = std::move(script)](db::Connection& c) { return c.execute_script(script); };
    ASSERT_TRUE(rt->block_on(db->run(std::move(run))));
  };
  ql::test::LogCapture log;
  EXPECT_TRUE(line("a"));
  // The database's disk is full; the sidecar still takes its short lines.
  sql("CREATE TRIGGER full BEFORE UPDATE ON recordings BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  // The trigger aborts each update, so "b" and then "c" are queued for the row in the order they
  // were spoken.
  EXPECT_FALSE(line("b"));
  EXPECT_FALSE(line("c"));
  EXPECT_EQ(transcript_of("r1"), "[Speaker 1] a");
  // Queued lines already carry their label, so they can be written later without knowing the
  // speaker.
  EXPECT_EQ(pending.row, (std::vector<std::string>{"[Speaker 1] b", "[Speaker 1] c"}));
  sql("DROP TRIGGER full;");
  // The waiting lines go in before "d"; writing "d" first would put the column out of order.
  EXPECT_TRUE(line("d"));
  EXPECT_EQ(transcript_of("r1"), "[Speaker 1] a\n[Speaker 1] b\n[Speaker 1] c\n[Speaker 1] d");
  // The sidecar took every line so far and had nothing waiting, so both queues are empty now.
  EXPECT_TRUE(pending.empty());

  // Now the sidecar's folder cannot be written, then can again.
  const auto moved = dir.path() / "r1-away";
  // Moving the folder keeps the four lines already written, while the regular file put at its path
  // blocks new writes.
  std::filesystem::rename(folder, moved);
  std::ofstream(folder) << "in the way";
  // True because the row took the line; only the sidecar's queue holds "e".
  EXPECT_TRUE(line("e"));
  EXPECT_EQ(pending.sidecar, std::vector<std::string>{"[Speaker 1] e"});
  // The blocking file has to go first, since a directory cannot be renamed over a regular file.
  std::filesystem::remove(folder);
  std::filesystem::rename(moved, folder);
  // Writes what is waiting without needing a new line, as is needed when no more speech follows.
  EXPECT_TRUE(rt->block_on(write_pending_transcript_lines("r1", *db, folder, pending)));
  EXPECT_EQ(read_file(folder / "transcript.txt"),
            "[Speaker 1] a\n[Speaker 1] b\n[Speaker 1] c\n[Speaker 1] d\n[Speaker 1] e\n");
  // The row already had "e" and does not get it twice, because the flush gives each store only its
  // own queue.
  EXPECT_EQ(transcript_of("r1"), "[Speaker 1] a\n[Speaker 1] b\n[Speaker 1] c\n[Speaker 1] d\n[Speaker 1] e");
}

}  // namespace
}  // namespace ql::transcription
