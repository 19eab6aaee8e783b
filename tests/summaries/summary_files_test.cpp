/*
 * Checks how notes and summaries are kept as files in a recording's folder, first by calling the
 * functions on a temporary folder, then through the commands on the fixture's library. A summary
 * type is turned into a file name component, the listing reads such components back from the file
 * names, and an artifact is loaded by the component listed. Since a type that had to be altered
 * gains a digest, the listed name can differ from the type that was saved.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cloud/summary_template_cache.hpp"
#include "summaries/summary_files.hpp"
#include "summaries_fixture.hpp"

namespace ql::summaries::test {
namespace {

// Twelve hex digits of the SHA-256. The expected names use the same hash function as the program,
// so the cases pin which text is digested and where the digest goes.
std::string digest12(std::string_view text) { return cloud::sha256_hex(text).substr(0, 12); }

// The type is trimmed first, and the digest is of the trimmed text: "   " ends as the digest of
// "". A run of unsafe characters becomes one underscore while underscores already there stay, so
// "a  b" gives "a_b" but "a _b" gives "a__b". If anything changed, outer underscores are dropped
// too ("../x" gives "x"), and an empty rest becomes "summary". The digest keeps "a/b" and "a  b"
// apart, though both read "a_b".
TEST(SummaryTypeFileComponent, KeepsSafeTypesAndSuffixesChangedOnes) {
  const std::string hundred(100, 'a');
  struct Case {
    std::string type;
    std::string component;
  };
  const Case cases[] = {
      {"quick", "quick"},
      {"action_items", "action_items"},
      {"template_abc123", "template_abc123"},
      {"_lead-ing", "_lead-ing"},
      {"  detailed\t", "detailed"},
      {"Quick", "Quick"},
      {"template_quillory:abc", "template_quillory_abc_" + digest12("template_quillory:abc")},
      {"a  b", "a_b_" + digest12("a  b")},
      {"a _b", "a__b_" + digest12("a _b")},
      {"ends_", "ends_" + digest12("ends_")},
      {"a/b", "a_b_" + digest12("a/b")},
      {"../x", "x_" + digest12("../x")},
      {"", "summary_" + digest12("")},
      {"   ", "summary_" + digest12("")},
      {"___", "summary_" + digest12("___")},
      {"\u00e9\u00e8", "summary_" + digest12("\u00e9\u00e8")},
      {hundred, std::string(96, 'a') + "_" + digest12(hundred)},
  };
  for (const auto& c : cases) EXPECT_EQ(summary_type_file_component(c.type), c.component) << c.type;
}

TEST(SummaryArtifacts, ListNewestFirstAndSkipWhatIsNoSummary) {
  ::ql::test::TempDir dir;
  // Times are set an hour back plus the offset, so the order does not hang on how fast the files
  // are written. The files to be skipped mostly get 9, the newest time, and would head the list if
  // they were let in.
  const auto at = [&](const std::string& name, int seconds) {
    write_bytes(dir.path() / name, name);
    fs::last_write_time(dir.path() / name, fs::file_time_type::clock::now() - std::chrono::hours(1) +
                                               std::chrono::seconds(seconds));
  };
  at("summary_detailed.md", 1);
  at("summary_quick.md", 5);
  at("summary_b.md", 3);
  at("summary_a.md", 3);
  at("summary_ spaced .md", 0);
  at("summary_.md", 9);
  at("Summary_upper.md", 9);
  at("summary_upper.MD", 9);
  at("notes.md", 9);
  // A folder with a fitting name is no summary either.
  fs::create_directories(dir.path() / "summary_folder.md");
  EXPECT_EQ(list_summary_artifact_types(dir.path()).value(),
            (std::vector<std::string>{"quick", "a", "b", "detailed", "spaced"}));
  EXPECT_TRUE(list_summary_artifact_types(dir.path() / "missing").value().empty());
}

// A well-formed type without a file reads as an empty text, not an error, so an error here means
// that the type itself was refused.
TEST(SummaryArtifacts, ArtifactTypeIsCheckedBeforeAnyRead) {
  ::ql::test::TempDir dir;
  write_bytes(dir.path() / "summary_quick.md", "# Quick Summary\n\nA");
  EXPECT_EQ(read_summary_artifact_file(dir.path(), "quick").value(), "# Quick Summary\n\nA");
  EXPECT_EQ(read_summary_artifact_file(dir.path(), "detailed").value(), "");
  for (const std::string& bad : {std::string(), std::string(129, 'a'), std::string("a.b"), std::string("a/b"),
                                std::string("a\\b"), std::string("a b"), std::string("../quick")}) {
    auto refused = read_summary_artifact_file(dir.path(), bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "Invalid summary artifact type");
  }
  // The limit is inclusive: 128 characters pass and 129 are refused above. No such file exists, so
  // success is the empty text.
  EXPECT_TRUE(read_summary_artifact_file(dir.path(), std::string(128, 'a')));
}

class SummaryFileCommandsTest : public SummariesTest {};

TEST_F(SummaryFileCommandsTest, DocumentsRoundTripAndAreReplacedWhole) {
  add_recording("rec");
  EXPECT_EQ(answer("load_recording_notes_file", {{"recordingId", "rec"}}), "");
  EXPECT_FALSE(fs::exists(folder_of("rec"))) << "a load creates nothing";

  EXPECT_EQ(answer("save_recording_notes_file", {{"recordingId", "rec"}, {"content", "long notes\r\nline"}}), nullptr);
  // The second text is shorter than the first, so any bytes left over from the first would show.
  EXPECT_EQ(answer("save_recording_notes_file", {{"recordingId", "rec"}, {"content", "short"}}), nullptr);
  EXPECT_EQ(read_bytes(folder_of("rec") / "notes.md"), "short");
  EXPECT_EQ(answer("load_recording_notes_file", {{"recordingId", "rec"}}), "short");

  EXPECT_EQ(answer("save_recording_enhanced_notes_file", {{"recordingId", "rec"}, {"content", ""}}), nullptr);
  // Saving an empty text keeps an empty file. Loading gives "" for a missing file as well, so the
  // size on disk is what tells them apart.
  EXPECT_EQ(fs::file_size(folder_of("rec") / "enhanced_notes.md"), 0u);
  EXPECT_EQ(answer("load_recording_enhanced_notes_file", {{"recordingId", "rec"}}), "");

  const std::string type = "template_quillory:abc";
  EXPECT_EQ(answer("save_recording_summary_file", {{"recordingId", "rec"}, {"summaryType", type}, {"content", "S"}}),
            nullptr);
  EXPECT_EQ(answer("load_recording_summary_file", {{"recordingId", "rec"}, {"summaryType", type}}), "S");
  // The colon in the type makes the listed name a changed one with a digest; passing it back as
  // given must reach the same file.
  const auto listed = answer("list_recording_summary_artifact_types", {{"recordingId", "rec"}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(answer("load_recording_summary_artifact_file", {{"recordingId", "rec"}, {"artifactType", listed[0]}}),
            "S");
  // Nothing but the documents: the temporary files of the writes are gone.
  EXPECT_EQ(files_below(folder_of("rec")),
            (std::vector<std::string>{"enhanced_notes.md", "notes.md", summary_file_name(type)}));
}

// Both arguments are bad in the first call, and the error names the recording, which shows that
// the lookup comes first.
TEST_F(SummaryFileCommandsTest, UnknownRecordingIsRefusedBeforeTheArtifactType) {
  EXPECT_EQ(refusal("load_recording_summary_artifact_file", {{"recordingId", "ghost"}, {"artifactType", "a/b"}}),
            "Recording ghost not found");
  EXPECT_EQ(refusal("save_recording_notes_file", {{"recordingId", "../x"}, {"content", "x"}}),
            "Recording ../x not found");
  EXPECT_EQ(refusal("load_recording_notes_file", {{"recordingId", "ghost"}}), "Recording ghost not found");
  EXPECT_TRUE(files_below(home.app_data() / "recordings").empty());
}

TEST_F(SummaryFileCommandsTest, UnreadableNotesAreAnError) {
  add_recording("rec");
  // 0xC3 opens a two-byte UTF-8 sequence and "(" cannot continue it. The load must fail rather
  // than return altered text, which a later save could write over the notes.
  write_bytes(folder_of("rec") / "notes.md", "\xc3(");
  EXPECT_EQ(refusal("load_recording_notes_file", {{"recordingId", "rec"}}),
            "Failed to read notes file: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace ql::summaries::test
