// The transcript and notes files: the five files written atomically, the
// strict read back, a save that fails half-way, the notes file's place and
// the ids that may not become a folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/fs_util.hpp"
#include "json/time.hpp"
#include "support/temp_dir.hpp"
#include "transcription/plain_transcript_files.hpp"
#include "transcription/transcript_files.hpp"

namespace ql::transcription {
namespace {

namespace fs = std::filesystem;

// Both segments carry explicit times, so the result does not depend on the estimate made from word
// counts.
TranscriptData two_lines(const std::string& id, const std::string& first_text) {
  auto t = new_transcript_data(id, json::parse_rfc3339("2025-03-04T12:34:56Z").value().instant);
  add_transcript_segment(t, first_text, "mixed", 1, std::pair{0.0, 1.0}, {}, {}, {});
  add_transcript_segment(t, "second", "speaker", 2, std::pair{1.0, 2.0}, {}, {}, {});
  return t;
}

using ql::test::file_text;

const char* const kFiveFiles[] = {kTranscriptJsonFile, kTranscriptSrtFile, kTranscriptVttFile, kTranscriptTextFile,
                                  kTranscriptMarkdownFile};

TEST(TranscriptFiles, SaveWritesFiveFilesThatLoadBack) {
  ql::test::TempDir dir;
  // Neither level exists yet; saving creates the whole path.
  const auto folder = dir / "a" / "b";
  const auto t = two_lines("rec", "first");
  ASSERT_TRUE(save_transcript_files(folder, t));
  EXPECT_EQ(file_text(folder / kTranscriptJsonFile), transcript_to_pretty_json(t));
  EXPECT_EQ(file_text(folder / kTranscriptSrtFile), transcript_to_srt(t));
  EXPECT_EQ(file_text(folder / kTranscriptVttFile), transcript_to_vtt(t));
  EXPECT_EQ(file_text(folder / kTranscriptTextFile), transcript_to_plain_text(t));
  EXPECT_EQ(file_text(folder / kTranscriptMarkdownFile), format_transcript_markdown(t));
  auto back = load_transcript_json(folder);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, t);
  // Nothing but the five files: no temporary file is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 5u);
}

TEST(TranscriptFiles, ASaveThatFailsHalfWayKeepsTheOlderFilesWhole) {
  ql::test::TempDir dir;
  const auto folder = dir.path();
  const auto old_t = two_lines("rec", "old");
  ASSERT_TRUE(save_transcript_files(folder, old_t));
  // A folder in the place of transcript.vtt: the new one cannot be renamed
  // over it.
  fs::remove(folder / kTranscriptVttFile);
  // A rename cannot put a regular file over a directory, so the save fails at this file even for a
  // user with full rights.
  fs::create_directory(folder / kTranscriptVttFile);
  const auto new_t = two_lines("rec", "new");
  // The files are replaced one at a time and the save stops at the first error. JSON and SRT come
  // before VTT and are already new; the text and Markdown files come after it and stay old. A
  // failed save can thus leave a mix of versions, but each file is whole.
  auto saved = save_transcript_files(folder, new_t);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "Is a directory (os error 21)");
  EXPECT_EQ(file_text(folder / kTranscriptJsonFile), transcript_to_pretty_json(new_t));
  EXPECT_EQ(file_text(folder / kTranscriptSrtFile), transcript_to_srt(new_t));
  EXPECT_EQ(file_text(folder / kTranscriptTextFile), transcript_to_plain_text(old_t));
  EXPECT_EQ(file_text(folder / kTranscriptMarkdownFile), format_transcript_markdown(old_t));
  // The temporary file of the failed rename is removed too.
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(TranscriptFiles, LoadErrors) {
  ql::test::TempDir dir;
  EXPECT_EQ(load_transcript_json(dir.path()).error().message, "No such file or directory (os error 2)");
  // The byte 0xff cannot occur in UTF-8. The encoding is checked first, so the message is about
  // the stream and not about the missing fields.
  ASSERT_TRUE(write_file_atomically(dir / kTranscriptJsonFile, "{\"recording_id\":\"\xff\"}"));
  EXPECT_EQ(load_transcript_json(dir.path()).error().message, "stream did not contain valid UTF-8");
  ASSERT_TRUE(write_file_atomically(dir / kTranscriptJsonFile, R"({"recording_id":"r"})"));
  // Column 20 is the closing brace, the point at which the reader knows that the field will not
  // come.
  EXPECT_EQ(load_transcript_json(dir.path()).error().message, "missing field `segments` at line 1 column 20");
  // Only the presence of the file is tested: its content has just been refused, yet the answer is
  // true.
  EXPECT_TRUE(has_transcript_json(dir.path()));
}

TEST(TranscriptFiles, NotesLiveUnderTheDataFolderByRecordingId) {
  ql::test::TempDir data;
  // Empty notes still produce a file, and a second save replaces the content instead of adding to
  // it.
  ASSERT_TRUE(save_notes_file(data.path(), "rec-1", ""));
  EXPECT_EQ(file_text(data / "recordings/rec-1/notes.md"), "");
  ASSERT_TRUE(save_notes_file(data.path(), "rec-1", "line one\nline two"));
  EXPECT_EQ(file_text(data / "recordings/rec-1/notes.md"), "line one\nline two");
  // The id becomes a folder name, so it may be neither empty, nor a dot name, nor contain either
  // kind of slash. An absolute path is refused as well; joined to a base path, it would replace
  // the base.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/abs"}) {
    auto saved = save_notes_file(data.path(), bad, "x");
    EXPECT_FALSE(saved) << bad;
  }
  EXPECT_EQ(save_notes_file(data.path(), "..", "x").error().message,
            "Invalid recording id \"..\": it must be a single folder name");
  // The single file is the notes file of rec-1, so the refused ids left nothing behind.
  EXPECT_EQ(ql::test::count_files(data.path()), 1u);
}

// Writers of one recording's transcript run from several threads: appends
// that read, extend and save under the transcript's lock lose nothing.
TEST(TranscriptFilesStress, ConcurrentUpdatesOfOneFolderLoseNothing) {
  ql::test::TempDir dir;
  const auto folder = dir.path();
  constexpr int kThreads = 4;
  constexpr int kEach = 15;
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) {
    // The thread number is copied because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because every thread is joined before the test ends.
    threads.emplace_back([&, n] {
      for (int i = 0; i < kEach; ++i) {
        // Held from the read to the end of the write. If it covered only the write, two threads
        // could load the same transcript, and the later write would drop the other's segment.
        auto lock = lock_transcript_files(folder);
        TranscriptData t = has_transcript_json(folder) ? load_transcript_json(folder).value()
                                                       : new_transcript_data("rec", {});
        add_transcript_segment(t, "w" + std::to_string(n), "mixed", i, {}, {}, {}, {});
        // A failed ASSERT returns from this lambda only: it ends this thread's loop, not the test,
        // and the segment count below then falls short.
        ASSERT_TRUE(write_transcript_files(folder, t));
      }
    });
  }
  for (auto& t : threads) t.join();
  auto t = load_transcript_json(folder);
  ASSERT_TRUE(t);
  // 4 threads with 15 appends each make 60 segments; any lost update would lower the number.
  EXPECT_EQ(t->segments.size(), static_cast<std::size_t>(kThreads * kEach));
  // The text file matches the JSON, so the last writer's files belong together and were not mixed
  // with another thread's.
  EXPECT_EQ(file_text(folder / kTranscriptTextFile), transcript_to_plain_text(*t));
}

}  // namespace
}  // namespace ql::transcription
