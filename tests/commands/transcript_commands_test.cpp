// The transcript, notes and plain transcript file commands through the
// command surface, over a real library and real recording folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/paths.hpp"
#include "library_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs the commands with a row in the library and a folder on disk, then checks both sides: what
// the files hold through read(), and what the row's transcript column holds through column(). The
// two are checked separately because several commands treat them by different rules, so a file can
// change while the column keeps its text.
struct TranscriptCommandsTest : LibraryTest {
  // A recording whose row stores `folder` as its folder.
  fs::path with_folder(const std::string& id, const std::string& transcript = "") {
    auto r = recording(id, "2025-03-04T12:00:00Z", "Title " + id, "", transcript);
    // The folder is named in the row but not created here. Commands under test have to make it
    // themselves, and tests that plant a file rely on write() to do so.
    const fs::path folder = data.path() / "media" / id;
    r.storage_dir = folder.string();
    // An empty argument stores NULL rather than an empty string, so a test starts with a row that
    // has no transcript at all. That differs from the empty text that saving an empty list leaves
    // behind.
    if (transcript.empty()) r.transcript.reset();
    insert(r);
    return folder;
  }
  static std::string read(const fs::path& path) {
    // Binary mode keeps line endings and trailing newlines as they are on disk, since the tests
    // compare whole files byte for byte. A file that cannot be opened reads as "", so tests that
    // care about its presence check fs::exists as well.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Replaces what the file held. The stream is a temporary, so the text is flushed and the file
    // closed when this statement ends, before a command opens it.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Lines that hold more than white space.
  static int transcription_lines(const std::string& text) {
    // White space lines are left out of the count, so "1\n2\n\n3\n" gives 3.
    int n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      if (l.find_first_not_of(" \t\r") != std::string::npos) ++n;
    return n;
  }
  // Tells three states apart: the string "<no row>" when the id has no row, JSON null when the
  // column is NULL, and the text otherwise, which may be empty.
  json column(const std::string& id) {
    auto rows = sql("SELECT transcript FROM recordings WHERE id = '" + id + "'");
    if (rows.empty()) return "<no row>";
    auto text = rows[0].text("transcript");
    return text ? json(*text) : json(nullptr);
  }
  // Builds one live segment. The speakerLabel key is left out altogether when no label is given,
  // so the command sees a missing field rather than a null one.
  static json line(const std::string& text, const std::string& source, json label = nullptr) {
    json s{{"text", text}, {"source", source}};
    if (!label.is_null()) s["speakerLabel"] = label;
    return s;
  }
};

TEST_F(TranscriptCommandsTest, SaveReplacesTheTranscriptAndTheColumnAndLoadRendersIt) {
  const fs::path folder = with_folder("rec");
  // With no transcript file yet, loading answers an empty object instead of an error, and the
  // failure shows up as one log entry.
  EXPECT_EQ(answer("load_transcript", json{{"recordingId", "rec"}}), json::object());
  EXPECT_EQ(count_logged("Could not load transcript from file: "), 1);

  // Five entries go in and two come out. The first kept one has neither source nor whole
  // timestamp, to show the defaults; the last has a null speakerLabel beside a filled
  // speaker_label, to show which key wins.
  const json segments = json::array({
      json{{"text", "one two three four five"}, {"timestamp", 12.5}},
      json{{"source", "mic"}},                 // no text: skipped
      json{{"text", 7}},                       // not a text: skipped
      "just a string",                         // not an object: skipped
      json{{"text", "hi"}, {"source", "speaker"}, {"timestamp", 42}, {"speaker", 3}, {"speakerLabel", nullptr},
           {"speaker_label", "hidden"}, {"confidence", 1}},
  });
  ASSERT_EQ(answer("save_transcript", json{{"recordingId", "rec"}, {"transcriptSegments", segments}}), nullptr);
  for (const char* name : {"transcript.json", "transcript.srt", "transcript.vtt", "transcript.txt", "transcript.md"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  // Each segment ends in a blank line. The first one falls back to the source "mixed", which gets
  // no tag, while "speaker" becomes [SPEAKER].
  EXPECT_EQ(column("rec"), "one two three four five\n\n[SPEAKER] hi\n\n");

  auto loaded = answer("load_transcript", json{{"recordingId", "rec"}});
  ASSERT_TRUE(loaded.is_object());
  auto record = json::parse(loaded["json"].get<std::string>());
  ASSERT_EQ(record["segments"].size(), 2u);
  const auto& first = record["segments"][0];
  EXPECT_EQ(first["source"], "mixed");
  EXPECT_EQ(first["start_time"], 0.0);
  // Times come from the text and not from the timestamp: five words last 2.0 seconds, starting at
  // 0.0 although the segment was stamped 12.5.
  EXPECT_EQ(first["end_time"], 2.0);
  EXPECT_NE(first["timestamp"], 12) << "a fractional timestamp gives the current time";
  const auto& second = record["segments"][1];
  EXPECT_EQ(second["timestamp"], 42);
  EXPECT_EQ(second["speaker"], 3);
  EXPECT_FALSE(second.contains("speakerLabel")) << "a null speakerLabel hides speaker_label";
  // JSON numbers compare by value, so the integer 1 sent above would equal 1.0 here too; this
  // checks the amount and not the stored type.
  EXPECT_EQ(second["confidence"], 1.0);
  EXPECT_EQ(loaded["text"], "one two three four five\n\n[SPEAKER] hi\n\n");
  // The subtitle and markdown renderings are compared with the files on disk, so loading and
  // saving must agree to the byte.
  EXPECT_EQ(loaded["srt"], read(folder / "transcript.srt"));
  EXPECT_EQ(loaded["vtt"], read(folder / "transcript.vtt"));
  EXPECT_EQ(loaded["markdown"], read(folder / "transcript.md"));

  // An empty list saves a transcript without segments and an empty column.
  ASSERT_EQ(answer("save_transcript", json{{"recordingId", "rec"}, {"transcriptSegments", json::array()}}), nullptr);
  // The column becomes an empty string and not NULL; column() would answer JSON null for the
  // latter and this would fail.
  EXPECT_EQ(column("rec"), "");
  EXPECT_EQ(json::parse(answer("load_transcript", json{{"recordingId", "rec"}})["json"].get<std::string>())["segments"],
            json::array());
}

TEST_F(TranscriptCommandsTest, AppendFollowsThePreviousSegmentAndRefusesAnUnreadableTranscript) {
  const fs::path folder = with_folder("rec");
  const json first{{"recordingId", "rec"}, {"text", "hello"}, {"source", "mixed"}, {"timestamp", 5}};
  ASSERT_EQ(answer("append_transcript_segment", first), nullptr);
  ASSERT_EQ(answer("append_transcript_segment",
                   json{{"recordingId", "rec"}, {"text", "a b c d e"}, {"source", "mic"}, {"timestamp", 6}}),
            nullptr);
  // The second segment continues where the first ended. One word, "hello", takes 1.0 second and
  // not a fifth of the 2.0 that five words take, so "a b c d e" runs from 1.0 to 3.0. Ids count up
  // from 1.
  auto record = json::parse(read(folder / "transcript.json"));
  ASSERT_EQ(record["segments"].size(), 2u);
  EXPECT_EQ(record["segments"][0]["id"], 1);
  EXPECT_EQ(record["segments"][0]["end_time"], 1.0);
  EXPECT_EQ(record["segments"][1]["id"], 2);
  EXPECT_EQ(record["segments"][1]["start_time"], 1.0);
  EXPECT_EQ(record["segments"][1]["end_time"], 3.0);
  EXPECT_EQ(column("rec"), "hello\n\n[MIC] a b c d e\n\n");

  // A transcript.json that is there but cannot be read is never written over.
  write(folder / "transcript.json", "{ not json");
  // The text file is captured before the refused append, because a command that wrote its files
  // one by one could fail on the JSON and still have changed the others. The file and the column
  // must both stay as they were.
  const std::string txt = read(folder / "transcript.txt");
  auto refused = refusal("append_transcript_segment", first);
  EXPECT_TRUE(refused.starts_with("Could not load transcript from file: ")) << refused;
  EXPECT_EQ(read(folder / "transcript.json"), "{ not json");
  EXPECT_EQ(read(folder / "transcript.txt"), txt);
  EXPECT_EQ(column("rec"), "hello\n\n[MIC] a b c d e\n\n");
}

TEST_F(TranscriptCommandsTest, ARecordingWithoutARowKeepsItsTranscriptUnderTheDataFolder) {
  // No row names a folder for "ghost", so the append falls back to recordings/<id> in the data
  // folder. It succeeds without creating a row, which the "<no row>" answer below confirms.
  ASSERT_EQ(answer("append_transcript_segment",
                   json{{"recordingId", "ghost"}, {"text", "boo"}, {"source", "mixed"}, {"timestamp", 1}}),
            nullptr);
  const auto data_dir = app_data_dir();
  ASSERT_TRUE(data_dir);
  EXPECT_TRUE(fs::exists(*data_dir / "recordings" / "ghost" / "transcript.json"));
  EXPECT_EQ(column("ghost"), "<no row>");

  // An id that is not one folder name never becomes a path.
  for (const char* id : {"../escape", "..", "a/b", "a\\b", ""}) {
    EXPECT_FALSE(invoke("save_transcript", json{{"recordingId", id}, {"transcriptSegments", json::array()}})->success)
        << id;
    EXPECT_FALSE(invoke("append_transcript_segment",
                        json{{"recordingId", id}, {"text", "x"}, {"source", "mixed"}, {"timestamp", 1}})
                     ->success)
        << id;
    EXPECT_FALSE(invoke("save_notes", json{{"recordingId", id}, {"notes", "x"}})->success) << id;
  }
  // These are the places the bad ids would have led to: "../escape" climbs out of recordings into
  // the data folder, and an empty id would put the transcript directly in recordings.
  EXPECT_FALSE(fs::exists(*data_dir / "escape"));
  EXPECT_FALSE(fs::exists(*data_dir / "recordings" / "transcript.json"));
}

TEST_F(TranscriptCommandsTest, NotesLiveUnderTheDataFolder) {
  // The row names a media folder, yet the notes ignore it; the last two checks of this test tell
  // the two places apart.
  with_folder("rec");
  EXPECT_EQ(answer("load_notes", json{{"recordingId", "rec"}}), "");
  ASSERT_EQ(answer("save_notes", json{{"recordingId", "rec"}, {"notes", "first\n"}}), nullptr);
  EXPECT_EQ(answer("load_notes", json{{"recordingId", "rec"}}), "first\n");
  ASSERT_EQ(answer("save_notes", json{{"recordingId", "rec"}, {"notes", ""}}), nullptr);
  EXPECT_EQ(answer("load_notes", json{{"recordingId", "rec"}}), "");
  // A missing file also loads as "", so the answer above cannot show whether saving empty notes
  // removed the file. This check shows that it stays.
  EXPECT_TRUE(fs::exists(*app_data_dir() / "recordings" / "rec" / "notes.md"));
  EXPECT_FALSE(fs::exists(data.path() / "media" / "rec" / "notes.md"));
}

TEST_F(TranscriptCommandsTest, TheLiveSidecarIsWrittenOnce) {
  const fs::path folder = with_folder("rec");
  // Five segments give four lines. Text and labels are trimmed; a label wins over the source; a
  // blank label counts as none, so "y" becomes Speaker 2 from its source; blank text drops the
  // segment. Without a label, "mic" is Speaker 1 and "speaker" is Speaker 2.
  const json lines = json::array({line("  hello ", "speaker"), line("hi", "mic"), line("x", "mic", "  Host "),
                                  line("y", "speaker", "   "), line("   ", "mic")});
  EXPECT_EQ(answer("flush_live_transcript", json{{"recordingId", "rec"}, {"segments", json::array()}}), false);
  // A list whose texts are all blank counts as empty: the answer is false and no file appears.
  EXPECT_EQ(answer("flush_live_transcript", json{{"recordingId", "rec"}, {"segments", json::array({line(" ", "mic")})}}),
            false);
  EXPECT_FALSE(fs::exists(folder / "transcript.txt"));

  write(folder / "transcript.txt", " \n\t");  // blank: overwritten
  EXPECT_EQ(answer("flush_live_transcript", json{{"recordingId", "rec"}, {"segments", lines}}), true);
  const std::string content = "[Speaker 2] hello\n[Speaker 1] hi\n[Host] x\n[Speaker 2] y\n";
  EXPECT_EQ(read(folder / "transcript.txt"), content);
  EXPECT_EQ(column("rec"), content) << "a blank column takes the lines";

  // Later flushes leave it alone.
  EXPECT_EQ(answer("flush_live_transcript",
                   json{{"recordingId", "rec"}, {"segments", json::array({line("more", "mic"), line("lines", "mic")})}}),
            false);
  EXPECT_EQ(read(folder / "transcript.txt"), content);

  // A column that holds text keeps it.
  const fs::path other = with_folder("kept", "typed by hand");
  EXPECT_EQ(answer("flush_live_transcript", json{{"recordingId", "kept"}, {"segments", lines}}), true);
  EXPECT_EQ(read(other / "transcript.txt"), content);
  EXPECT_EQ(column("kept"), "typed by hand");

  EXPECT_EQ(refusal("flush_live_transcript", json{{"recordingId", "nobody"}, {"segments", lines}}),
            "Failed to resolve recording dir: Recording nobody not found");
  // The segments are checked before the body runs.
  auto bad = invoke("flush_live_transcript",
                    json{{"recordingId", "rec"}, {"segments", json::array({{{"Text", "a"}, {"source", "s"}}})}});
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->success);
  EXPECT_NE(bad->body.find("missing field `text`"), std::string::npos) << bad->body;
}

TEST_F(TranscriptCommandsTest, TheCanonicalSidecarAndTheColumnOnlyGrow) {
  // The file and the column are each compared with the new text by their own count of non-blank
  // lines, and each is replaced just when the new text has more. The file starts at 5 and the
  // column at 7, so 5, 6 and 8 new lines change neither, the file alone, and both.
  const fs::path folder = with_folder("rec", "a\nb\nc\nd\ne\nf\ng\n");  // 7 lines in the column
  auto lines = [](int n) {
    json out = json::array();
    for (int i = 0; i < n; ++i) out.push_back(line("line " + std::to_string(i), "mic", "Guest"));
    return out;
  };
  // Six lines on disk, five of them with text. Counting the blank one would make the flush of 6
  // below look no longer than the file.
  write(folder / "transcript.canonical.txt", "1\n2\n\n3\n4\n5\n");
  EXPECT_EQ(answer("flush_canonical_live_transcript", json{{"recordingId", "rec"}, {"segments", lines(5)}}), false);
  EXPECT_EQ(read(folder / "transcript.canonical.txt"), "1\n2\n\n3\n4\n5\n");

  EXPECT_EQ(answer("flush_canonical_live_transcript", json{{"recordingId", "rec"}, {"segments", lines(6)}}), true);
  EXPECT_EQ(transcription_lines(read(folder / "transcript.canonical.txt")), 6);
  EXPECT_EQ(column("rec"), "a\nb\nc\nd\ne\nf\ng\n") << "the column held more lines";

  EXPECT_EQ(answer("flush_canonical_live_transcript", json{{"recordingId", "rec"}, {"segments", lines(8)}}), true);
  EXPECT_EQ(column("rec"), read(folder / "transcript.canonical.txt"));
  EXPECT_EQ(transcription_lines(column("rec").get<std::string>()), 8);
}

TEST_F(TranscriptCommandsTest, PlainTranscriptFilesAreChosenInOrder) {
  const fs::path folder = with_folder("rec");
  EXPECT_EQ(answer("load_recording_transcript_file", json{{"recordingId", "rec"}}), "");
  // The order is canonical, then txt, then srt. Files are added from the last choice to the first,
  // so each new one has to take over from a file that already answered.
  write(folder / "transcript.srt", "1\n00:00:00,000 --> 00:00:01,000\nhi\n\n");
  EXPECT_EQ(answer("load_recording_transcript_file", json{{"recordingId", "rec"}}),
            "1\n00:00:00,000 --> 00:00:01,000\nhi\n\n");
  write(folder / "transcript.txt", "");
  EXPECT_EQ(answer("load_recording_transcript_file", json{{"recordingId", "rec"}}), "") << "an empty txt beats srt";
  write(folder / "transcript.txt", "hello");
  // The two rules differ: a blank canonical file is passed over, while an empty txt is still
  // chosen.
  write(folder / "transcript.canonical.txt", "  \n\n ");
  EXPECT_EQ(answer("load_recording_transcript_file", json{{"recordingId", "rec"}}), "hello")
      << "a blank canonical falls to txt";
  write(folder / "transcript.canonical.txt", " hosted \n");
  EXPECT_EQ(answer("load_recording_transcript_file", json{{"recordingId", "rec"}}), " hosted \n");

  // Save replaces, append adds bytes unchanged.
  ASSERT_EQ(answer("save_recording_transcript_file", json{{"recordingId", "rec"}, {"transcript", "one"}}), nullptr);
  ASSERT_EQ(answer("append_recording_transcript_file", json{{"recordingId", "rec"}, {"transcriptChunk", " two"}}),
            nullptr);
  // Read from disk on purpose. The canonical file is still there and wins the search, so loading
  // through the command would answer " hosted \n" and not the text just saved.
  EXPECT_EQ(read(folder / "transcript.txt"), "one two");

  // No row: no fallback folder.
  EXPECT_EQ(refusal("save_recording_transcript_file", json{{"recordingId", "nobody"}, {"transcript", "x"}}),
            "Recording nobody not found");
  EXPECT_EQ(refusal("load_recording_transcript_file", json{{"recordingId", "nobody"}}), "Recording nobody not found");
  // A present file that cannot be read ends the search.
  fs::remove(folder / "transcript.canonical.txt");
  // A directory under the file's name is present but cannot be read as text. The regular file has
  // to be removed first, as a directory cannot be created over it. transcript.txt still holds "one
  // two", so an error here shows that the search does not move on to it.
  fs::create_directories(folder / "transcript.canonical.txt");
  auto unreadable = refusal("load_recording_transcript_file", json{{"recordingId", "rec"}});
  EXPECT_TRUE(unreadable.starts_with("Failed to read transcript file: ")) << unreadable;
}

}  // namespace
}  // namespace ql::commands::test
