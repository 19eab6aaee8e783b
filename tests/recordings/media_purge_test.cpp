/*
 * Checks that deleting a recording's storage, or purging only its local media, removes what
 * belongs to that recording and leaves the rest of the tree alone. The base fixture builds a root
 * with recordings and a sibling folder of files that must survive, and many tests compare the file
 * count before and after a call. Storage deletion first sorts the folder into a kind and then acts
 * on it; its decisions are read from the kind, the log and the disk. Media purging first plans a
 * list of paths or an error and then deletes that list, and the derived fixture checks that both
 * steps refuse alike.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/fs_util.hpp"
#include "recordings/media_purge.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::recordings {
namespace {

namespace fs = std::filesystem;

// The assertion returns from this helper only; the calling test records the failure and runs on.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(write_file_atomically(file, "x"));
}

// A library tree: <top>/rec is the root, <top>/outside holds files that
// must survive everything.
class GuardedDeletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    touch(root / "abc" / "mixed_audio.wav");
    touch(root / "abc" / "transcript.json");
    ASSERT_TRUE(write_recording_marker(root / "abc", "abc"));  // made by the program for "abc"
    // No marker here, unlike abc, and the tests pair this folder with an id that differs from its
    // name.
    touch(root / "keep" / "mixed_audio.wav");
    // Carries the same name as the recording inside the root, so a deletion that follows a link or
    // ignores the root would find a folder matching the id.
    touch(outside / "abc" / "mixed_audio.wav");
    touch(outside / "x" / "mixed_audio.wav");
    touch(outside / "secret.wav");
  }
  // Counts from the top rather than from the root, so a file lost outside the root shows as well.
  std::size_t files() const { return ql::test::count_files(top.path()); }
  std::vector<fs::path> roots() const { return {root}; }

  ql::test::LogCapture logs;
  ql::test::TempDir top;
  // The root's own name is "rec", which lets tests use an id equal to it.
  fs::path root = top / "rec";
  fs::path outside = top / "outside";
};

TEST_F(GuardedDeletionTest, PerRecordingFolderIsRemovedWhole) {
  const auto r = roots();
  // Folder name, id and marker agree, so the folder goes with everything in it, transcript
  // included, and no audio path is needed.
  delete_recording_storage(r, root / "abc", "abc", std::nullopt);
  EXPECT_FALSE(fs::exists(root / "abc"));
  EXPECT_TRUE(fs::exists(root / "keep" / "mixed_audio.wav"));
  EXPECT_TRUE(logs.contains("[storage] deleted recording directory: \"" + (root / "abc").string() + "\""));
}

TEST_F(GuardedDeletionTest, FolderThatIsNotPerRecordingLosesOnlyItsAudioFile) {
  touch(root / "x.wav");
  touch(root / "notes.txt");
  const auto r = roots();
  const auto before = files();
  // The folder is the root and its name is not "zz1", so only the recorded audio file may go and
  // the count drops by one.
  delete_recording_storage(r, root, "zz1", root / "x.wav");
  EXPECT_FALSE(fs::exists(root / "x.wav"));
  EXPECT_EQ(files(), before - 1);
  EXPECT_TRUE(logs.contains("[storage] deleted audio file: \"" + (root / "x.wav").string() + "\""));
  EXPECT_TRUE(logs.contains("[storage] not removing \"" + root.string() +
                            "\" for recording zz1; directory is not a per-recording folder"));

  // The recorded path exists in the root but is a text file, so it stays and the count does not
  // drop further. The new id keeps this log line apart from the one for zz1.
  delete_recording_storage(r, root, "zz2", root / "notes.txt");
  EXPECT_EQ(files(), before - 1);
  EXPECT_TRUE(logs.contains("for recording zz2; directory is not a per-recording folder"));
}

TEST_F(GuardedDeletionTest, MissingFolderDeletesNothingNotEvenTheAudioFile) {
  const auto before = files();
  const auto r = roots();
  delete_recording_storage(r, root / "gone", "gone", outside / "secret.wav");
  // This audio file exists inside the root, yet the missing folder ends the work before it is
  // touched.
  delete_recording_storage(r, root / "gone", "other", root / "abc" / "mixed_audio.wav");
  EXPECT_EQ(files(), before);
}

TEST_F(GuardedDeletionTest, RefusedDeletionsLeaveEveryFileInPlace) {
  fs::create_symlink(outside / "abc", root / "lnk");           // link at the end
  fs::create_symlink(outside, root / "proj");                  // link on the way
  fs::create_directories(root / "a" / "b");
  touch(root / "a" / "b" / "mixed_audio.wav");
  touch(root / "rec.wav");
  // Joining a path with an absolute one drops the left side, so root / absolute_id is simply
  // outside/x. An id like this would step out of the root.
  const fs::path absolute_id = outside / "x";
  struct Case {
    fs::path folder;
    std::string id;
    std::optional<fs::path> audio;
  };
  // Covers ids that are empty, dotted or more than one component, links at the end or on the way,
  // the root under several spellings, and folders or audio outside the root. Joining the root with
  // an empty name still names the root.
  const Case cases[] = {
      {root / "", "", std::nullopt},
      {root / "abc", "", root / "abc" / "mixed_audio.wav"},
      {root / "..", "..", std::nullopt},
      {root / "abc" / "..", "..", std::nullopt},
      {root / absolute_id, absolute_id.string(), absolute_id / "mixed_audio.wav"},
      {root / "a/b", "a/b", root / "a" / "b" / "mixed_audio.wav"},
      {root / "lnk", "lnk", std::nullopt},
      {root / "proj" / "abc", "abc", std::nullopt},
      {root, "rec", root / "rec.wav"},          // the root itself, named like the id
      {root / ".", "rec", std::nullopt},
      {outside / "abc", "abc", std::nullopt},   // a folder outside every root
      {root / "keep", "other", outside / "secret.wav"},  // audio outside the root
      {root / "keep", "other", root / "lnk" / "mixed_audio.wav"},
  };
  const auto r = roots();
  const auto before = files();
  for (const auto& c : cases) {
    delete_recording_storage(r, c.folder, c.id, c.audio);
    // Compared after each case, so a failure names the row that caused it.
    EXPECT_EQ(files(), before) << c.folder << " id " << c.id;
  }
  // Looks at the link itself, so this fails if the link was removed while its target survived.
  EXPECT_TRUE(fs::is_symlink(root / "lnk"));
  EXPECT_TRUE(logs.contains("[storage] not removing \"" + (root / "lnk").string() +
                            "\" for recording lnk; the program did not make that folder for it"));
  // A folder the program made, reached through a link, is refused too.
  ASSERT_TRUE(write_recording_marker(outside / "x", "lnk2"));
  fs::create_symlink(outside / "x", root / "lnk2");
  // The marker matches "lnk2", so ownership would not stop this one; the link does, and the reason
  // has to say so.
  const auto plan = plan_recording_files_deletion(r, root / "lnk2", "lnk2");
  EXPECT_EQ(plan.kind, RecordingFilesDeletion::Kind::refused);
  EXPECT_NE(plan.reason.find("Refusing to delete through symbolic link"), std::string::npos) << plan.reason;
  // Counted again because the marker was added after the earlier count.
  const auto with_link = files();
  delete_recording_storage(r, root / "lnk2", "lnk2", std::nullopt);
  EXPECT_EQ(files(), with_link);
}

TEST_F(GuardedDeletionTest, OnlyAFolderTheProgramMadeForTheRecordingIsItsOwn) {
  using Kind = RecordingFilesDeletion::Kind;
  // Made before folders had a marker: a program-made id where the layout
  // puts it, directly under a root or in a project's folder.
  touch(root / "recording_20240131_094512" / "mixed_audio.wav");
  // One level below the root, inside a project's folder, is as deep as an unmarked program-made id
  // is accepted.
  touch(root / "client-calls" / "merged_20240131_094512000000001" / "mixed_audio.wav");
  // Somebody's folder that happens to carry the id's name.
  touch(root / "Documents" / "thesis.wav");
  // A program-made id deeper than the layout goes.
  touch(root / "a" / "b" / "recording_20240131_094513" / "mixed_audio.wav");
  // Made under a root the program no longer knows (with and without marker).
  touch(outside / "recording_20240131_094514" / "mixed_audio.wav");
  touch(outside / "snippet_20240131_094515" / "mixed_audio.wav");
  // The marker is right, but it does not make up for lying outside the known roots: the plan is
  // still refused.
  ASSERT_TRUE(write_recording_marker(outside / "snippet_20240131_094515", "snippet_20240131_094515"));
  // A marker naming another recording proves nothing.
  touch(root / "recording_x" / "mixed_audio.wav");
  ASSERT_TRUE(write_recording_marker(root / "recording_x", "recording_y"));
  const auto r = roots();
  struct Case {
    fs::path folder;
    std::string id;
    Kind kind;
  };
  // The kinds differ in what may go: folder means all of it, audio_file that the name is not the
  // id and only the audio may go, kept that the name matches but nothing proves the program made
  // it, nothing that the folder is missing. For example, recording_x is kept because its marker
  // says recording_y, and the unmarked merged_ folder is taken whole because of its id and depth.
  const Case cases[] = {
      {root / "abc", "abc", Kind::folder},
      {root / "abc" / "", "abc", Kind::folder},
      {root / "recording_20240131_094512", "recording_20240131_094512", Kind::folder},
      {root / "client-calls" / "merged_20240131_094512000000001", "merged_20240131_094512000000001", Kind::folder},
      {root / "Documents", "Documents", Kind::kept},
      {root / "recording_x", "recording_x", Kind::kept},
      {root / "a" / "b" / "recording_20240131_094513", "recording_20240131_094513", Kind::refused},
      {outside / "recording_20240131_094514", "recording_20240131_094514", Kind::refused},
      {outside / "snippet_20240131_094515", "snippet_20240131_094515", Kind::refused},
      {root / "keep", "other", Kind::audio_file},
      {root / "gone", "gone", Kind::nothing},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_recording_files_deletion(r, c.folder, c.id).kind, c.kind) << c.folder;
  const auto before = files();
  // Keeping a folder covers the audio in it: thesis.wav is passed as the recording's audio and
  // still stays.
  delete_recording_storage(r, root / "Documents", "Documents", root / "Documents" / "thesis.wav");
  EXPECT_EQ(files(), before);
  delete_recording_storage(r, root / "client-calls" / "merged_20240131_094512000000001",
                           "merged_20240131_094512000000001", std::nullopt);
  EXPECT_FALSE(fs::exists(root / "client-calls" / "merged_20240131_094512000000001"));
  // The project's folder remains although its only recording is gone.
  EXPECT_TRUE(fs::is_directory(root / "client-calls"));
}

TEST_F(GuardedDeletionTest, RootUnderAnotherRootIsNeverRemoved) {
  // The configured root may lie inside the default root; naming it as a
  // recording folder must not remove it through the outer root.
  touch(root / "inner" / "abc" / "mixed_audio.wav");
  // The inner root lies properly below the outer one, so comparing it with the outer root alone
  // would let it through.
  const std::vector<fs::path> r = {root, root / "inner"};
  const auto before = files();
  delete_recording_storage(r, root / "inner", "inner", std::nullopt);
  EXPECT_EQ(files(), before);
  // This call takes no recording id, so the refusal cannot come from an id that fails to match.
  EXPECT_FALSE(remove_tree_under_roots(root / "inner", r));
  EXPECT_EQ(files(), before);
}

// ---- local media purge ----

class MediaPurgeTest : public GuardedDeletionTest {
 protected:
  // The storage root is always the fixture's root; a test that needs another one changes the field
  // afterwards.
  MediaPurgeRequest request(fs::path folder, std::string id, std::optional<fs::path> audio = std::nullopt,
                            std::optional<fs::path> video = std::nullopt) const {
    return {root, std::move(folder), std::move(id), std::move(audio), std::move(video)};
  }
  // Directory listings come in no fixed order, so both sides are sorted before they are compared.
  static std::vector<fs::path> sorted(std::vector<fs::path> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // Runs the plan and the purge on one request, expects no file to vanish and returns the plan's
  // error text. If the plan succeeds, it returns "planned" and the count instead, so a request
  // accepted by mistake shows up as a text mismatch in the caller.
  std::string refusal(const MediaPurgeRequest& req) {
    const auto before = files();
    auto plan = plan_local_media_purge(req);
    auto purged = purge_local_media(req);
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(purged);
    if (plan) return "planned " + std::to_string(plan->size());
    // The purge has to refuse with the same words as the plan.
    EXPECT_EQ(purged.error().message, plan.error().message);
    return plan.error().message;
  }
};

TEST_F(MediaPurgeTest, PlanSelectsOnlyMediaFilesOfThePerRecordingFolder) {
  touch(root / "abc" / "screen_capture.mp4");
  touch(root / "abc" / "clips" / "a.wav");
  fs::create_symlink(outside / "secret.wav", root / "abc" / "linked.wav");
  auto plan = plan_local_media_purge(request(root / "abc", "abc", root / "abc" / "mixed_audio.wav"));
  ASSERT_TRUE(plan) << plan.error().message;
  // The transcript, the file in the subfolder and the link are left out. mixed_audio.wav is both
  // in the folder and given as the recorded path, yet appears once.
  EXPECT_EQ(sorted(*plan), sorted({root / "abc" / "mixed_audio.wav", root / "abc" / "screen_capture.mp4"}));
}

TEST_F(MediaPurgeTest, PurgeDeletesThePlanAndSkipsFilesAlreadyGone) {
  touch(root / "abc" / "screen_capture.mp4");
  const auto req = request(root / "abc", "abc", root / "abc" / "mixed_audio.wav", root / "abc" / "screen_capture.mp4");
  EXPECT_EQ(verify_local_media_purge(req).value(), true);
  fs::remove(root / "abc" / "screen_capture.mp4");
  EXPECT_EQ(verify_local_media_purge(req).value(), false);  // removed by hand: no longer complete
  // Two files were recorded but one is already gone, so the count is of files really deleted.
  EXPECT_EQ(purge_local_media(req).value(), 1u);
  EXPECT_FALSE(fs::exists(root / "abc" / "mixed_audio.wav"));
  EXPECT_TRUE(fs::exists(root / "abc" / "transcript.json"));
  // Purging again succeeds with zero rather than failing.
  EXPECT_EQ(purge_local_media(req).value(), 0u);
}

TEST_F(MediaPurgeTest, VerifyWithoutRecordedPathsDependsOnTheListing) {
  // With no recorded paths, the answer is true as long as the folder still lists a media file; the
  // transcript left at the end does not count.
  EXPECT_EQ(verify_local_media_purge(request(root / "abc", "abc")).value(), true);
  fs::remove(root / "abc" / "mixed_audio.wav");
  EXPECT_EQ(verify_local_media_purge(request(root / "abc", "abc")).value(), false);
}

TEST_F(MediaPurgeTest, RecordedPathsBelowTheFolderButNotInIt) {
  touch(root / "abc" / "sub" / "a.wav");
  // The file exists and lies below the folder, but its parent is "sub" and not the recording
  // folder itself.
  EXPECT_EQ(refusal(request(root / "abc", "abc", root / "abc" / "sub" / "a.wav")),
            "Refusing to delete local media outside verified recording storage \"" +
                (root / "abc" / "sub" / "a.wav").string() + "\"");
  // Missing, it stays in the plan unchecked.
  auto plan = plan_local_media_purge(request(root / "abc", "abc", root / "abc" / "sub" / "b.wav"));
  ASSERT_TRUE(plan);
  // mixed_audio.wav from the listing plus the recorded b.wav, which does not exist.
  EXPECT_EQ(plan->size(), 2u);
}

TEST_F(MediaPurgeTest, MissingFolderPlansOnlyItsRecordedPaths) {
  auto plan = plan_local_media_purge(request(root / "gone", "gone", root / "gone" / "a.wav", root / "gone" / "a.txt"));
  ASSERT_TRUE(plan);
  // The recorded .txt path is dropped without an error because it is not media, while the missing
  // .wav stays in the plan.
  EXPECT_EQ(*plan, std::vector<fs::path>{root / "gone" / "a.wav"});
  EXPECT_EQ(purge_local_media(request(root / "gone", "gone", root / "gone" / "a.wav")).value(), 0u);
}

TEST_F(MediaPurgeTest, RefusalsDeleteNothing) {
  fs::create_symlink(outside / "abc", root / "lnk");
  fs::create_symlink(outside, root / "proj");
  // Its name is a media name and it sits directly in the folder, so it can only be refused for
  // being a link.
  fs::create_symlink(outside / "secret.wav", root / "keep" / "link.wav");
  const std::string q_out = "\"" + (outside / "abc").string() + "\"";
  // The id is judged before the folder: the root with an empty id gets the message about the id,
  // and a/b does not exist here yet is refused for its id. An id of blanks counts as empty. The
  // path through gone/../../outside begins with the folder's text but climbs out of it, so
  // comparing prefixes would not be enough.
  const std::pair<MediaPurgeRequest, std::string> cases[] = {
      {request(root / "abc", "  "), "Recording id cannot be empty when purging local media"},
      {request(root / "", ""), "Recording id cannot be empty when purging local media"},
      {request(root / "abc" / "..", ".."), "Invalid recording id \"..\": it must be a single folder name"},
      {request(outside / "x", (outside / "x").string()),
       "Invalid recording id \"" + (outside / "x").string() + "\": it must be a single folder name"},
      {request(root / "a/b", "a/b"), "Invalid recording id \"a/b\": it must be a single folder name"},
      {request(root / "lnk", "lnk"),
       "Refusing to purge media through recording directory symlink \"" + (root / "lnk").string() + "\""},
      {request(root / "proj" / "abc", "abc"),
       "Refusing to purge media outside recordings storage root \"" + (root / "proj" / "abc").string() + "\""},
      {request(outside / "abc", "abc"), "Refusing to purge media outside recordings storage root " + q_out},
      {request(outside / "nope", "nope"), "Refusing to purge missing directory outside recordings storage root \"" +
                                               (outside / "nope").string() + "\""},
      {request(root, "rec"), "Refusing to purge media in the recordings storage root itself \"" + root.string() + "\""},
      {request(root / "abc", "abc", outside / "secret.wav"),
       "Refusing to delete local media outside recording directory \"" + (outside / "secret.wav").string() + "\""},
      {request(root / "gone", "gone", root / "gone" / ".." / ".." / "outside" / "secret.wav"),
       "Refusing to delete local media outside recording directory \"" +
           (root / "gone" / ".." / ".." / "outside" / "secret.wav").string() + "\""},
      {request(root / "keep", "other", root / "keep" / "link.wav"),
       "Refusing to delete non-file local media path \"" + (root / "keep" / "link.wav").string() + "\""},
      {request(root / "lnk", "other", root / "lnk" / "mixed_audio.wav"),
       "Refusing to delete local media outside verified recording storage \"" +
           (root / "lnk" / "mixed_audio.wav").string() + "\""},
  };
  // The root itself marked as a recording's folder: still never listed.
  ASSERT_TRUE(write_recording_marker(root, "rec"));
  for (const auto& [req, message] : cases) {
    EXPECT_EQ(refusal(req), message) << req.recording_folder;
  }
  MediaPurgeRequest bad_root = request(root / "abc", "abc");
  bad_root.storage_root = top / "no-root";
  // Only the start is compared, since the rest describes why the missing root could not be
  // verified.
  EXPECT_TRUE(refusal(bad_root).starts_with("Failed to verify recordings storage root: "));
}

}  // namespace
}  // namespace ql::recordings
