#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/local_copy_disposition.hpp"
#include "db/recording_queries.hpp"
#include "db_fixture.hpp"
#include "recording_rows.hpp"

namespace ql::db {
namespace {

namespace fs = std::filesystem;
using db::test::at;
using db::test::DbTest;
using db::test::make_recording;

void touch(const fs::path& p, std::string_view text = "data") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

class LocalCopyTest : public DbTest {
 protected:
  Database db = open();
  ql::test::TempDir storage;
  fs::path root = storage.path() / "recordings";
  fs::path folder = root / "rec-1";
  LocalCopyTarget target{root, "rec-1", "ws", "production", "cloud-1"};

  void SetUp() override { restore(); }

  // The finished recording with its media on disk and a pending link.
  void restore() {
    touch(folder / "mixed_audio.wav");
    touch(folder / "screen_capture.mp4");
    touch(folder / "transcript.txt");
    Recording r = make_recording("rec-1", "Design review");
    r.notes = "keep these notes";
    r.transcript = "keep this transcript";
    r.storage_dir = folder.string();
    r.audio_path = (folder / "mixed_audio.wav").string();
    r.video_path = (folder / "screen_capture.mp4").string();
    r.record_end = at("2024-01-01T11:00:00Z");
    ASSERT_TRUE(rt->block_on(insert_recording(db, r)));
    link("pending");
  }

  void link(const std::string& disposition, const std::string& status = "synced",
            const std::string& cloud_id = "cloud-1", const std::string& source = "upload") {
    exec(db, "DELETE FROM cloud_recording_links");
    exec(db, "INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
             "cloud_recording_id, source, sync_status, local_copy_disposition, updated_at) VALUES "
             "('rec-1', 'ws', 'production', 0, '" + cloud_id + "', '" + source + "', '" + status + "', '" +
                 disposition + "', '2000-01-01 00:00:00')");
  }
  std::string disposition() {
    auto rows = query(db, "SELECT local_copy_disposition FROM cloud_recording_links");
    return rows.empty() ? "<none>" : rows[0].text("local_copy_disposition").value_or("<null>");
  }
  std::string link_updated_at() {
    return query(db, "SELECT updated_at FROM cloud_recording_links")[0].text("updated_at").value_or("");
  }
  Result<bool> deleting() { return rt->block_on(mark_link_local_copy_deleting(db, target)); }
  Result<bool> deleted() { return rt->block_on(mark_link_local_copy_deleted(db, target)); }
  Recording recording() { return **rt->block_on(get_recording(db, "rec-1")); }
  bool media_present() { return fs::exists(folder / "mixed_audio.wav") && fs::exists(folder / "screen_capture.mp4"); }
};

TEST_F(LocalCopyTest, ThePairRemovesOnlyTheMediaAndKeepsTheRecording) {
  auto decided = deleting();
  ASSERT_TRUE(decided) << decided.error().message;
  EXPECT_TRUE(*decided);
  EXPECT_EQ(disposition(), "deleting");
  EXPECT_TRUE(media_present());  // the decision touches no file

  auto finished = deleted();
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_TRUE(*finished);
  EXPECT_EQ(disposition(), "deleted");
  EXPECT_NE(link_updated_at(), "2000-01-01 00:00:00");
  EXPECT_FALSE(fs::exists(folder / "mixed_audio.wav"));
  EXPECT_FALSE(fs::exists(folder / "screen_capture.mp4"));
  EXPECT_TRUE(fs::exists(folder / "transcript.txt"));

  Recording r = recording();
  EXPECT_EQ(r.title, "Design review");
  EXPECT_EQ(r.notes, "keep these notes");
  EXPECT_EQ(r.transcript, "keep this transcript");
  EXPECT_EQ(r.audio_path, std::nullopt);
  EXPECT_EQ(r.video_path, std::nullopt);
  EXPECT_EQ(r.storage_dir, folder.string());

  // Neither step leaves "deleted".
  EXPECT_FALSE(*deleting());
  EXPECT_FALSE(*deleted());
}

TEST_F(LocalCopyTest, LinksThatDoNotMatchTheGuardAreLeftAlone) {
  struct Case {
    std::string name;
    std::string disposition;
    std::string status;
    std::string cloud_id;
    std::string source;
  };
  const std::vector<Case> cases = {
      {"kept", "kept", "synced", "cloud-1", "upload"},
      {"not synced", "pending", "processing", "cloud-1", "upload"},
      {"other cloud copy", "pending", "synced", "cloud-2", "upload"},
      {"sdk link", "pending", "synced", "cloud-1", "dazize"},
  };
  for (const auto& c : cases) {
    link(c.disposition, c.status, c.cloud_id, c.source);
    auto first = deleting();
    ASSERT_TRUE(first) << c.name << ": " << first.error().message;
    EXPECT_FALSE(*first) << c.name;
    auto second = deleted();
    if (c.source == "upload") {
      ASSERT_TRUE(second) << c.name << ": " << second.error().message;
      EXPECT_FALSE(*second) << c.name;
    } else {
      ASSERT_FALSE(second) << c.name;
      EXPECT_EQ(second.error().message, "Verified direct upload link was not found");
    }
    EXPECT_EQ(disposition(), c.disposition) << c.name;
    EXPECT_EQ(link_updated_at(), "2000-01-01 00:00:00") << c.name;
    EXPECT_TRUE(media_present()) << c.name;
    EXPECT_TRUE(recording().audio_path.has_value()) << c.name;
  }
}

TEST_F(LocalCopyTest, TheDecisionRefusesUnfinishedRecordingsAndIncompleteMedia) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"still finalizing", [&] { exec(db, "UPDATE recordings SET record_end = NULL"); },
       "Local recording is still finalizing"},
      {"media missing", [&] { fs::remove(folder / "screen_capture.mp4"); },
       "Local recording media is not finalized or is already incomplete"},
      {"row deleted", [&] { exec(db, "DELETE FROM recordings"); }, "Local recording metadata was not found"},
  };
  for (const auto& c : cases) {
    restore();
    c.arrange();
    auto result = deleting();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.error) << c.name;
    EXPECT_EQ(disposition(), "pending") << c.name;
    EXPECT_EQ(link_updated_at(), "2000-01-01 00:00:00") << c.name;
  }
}

TEST_F(LocalCopyTest, FinishingNeedsAnUploadLinkAtDeleting) {
  auto pending = deleted();
  ASSERT_TRUE(pending);
  EXPECT_FALSE(*pending);
  EXPECT_TRUE(media_present());
  EXPECT_TRUE(recording().audio_path.has_value());

  exec(db, "DELETE FROM cloud_recording_links");
  auto missing = deleted();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Verified direct upload link was not found");
}

TEST_F(LocalCopyTest, AnInterruptedRemovalIsFinishedByCallingThePairAgain) {
  ASSERT_TRUE(*deleting());
  // The purge fails half way: a folder stands where a media file was
  // expected, and the plan refuses to touch it.
  fs::remove(folder / "mixed_audio.wav");
  fs::create_directories(folder / "mixed_audio.wav");
  auto failed = deleted();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("Refusing to delete non-file local media path"), std::string::npos)
      << failed.error().message;
  EXPECT_EQ(disposition(), "deleting");
  EXPECT_TRUE(recording().audio_path.has_value());

  // Resumed later: the first step finds nothing pending, the second finishes.
  fs::remove(folder / "mixed_audio.wav");
  auto again = deleting();
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  auto finished = deleted();
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_TRUE(*finished);
  EXPECT_EQ(disposition(), "deleted");
  EXPECT_FALSE(fs::exists(folder / "screen_capture.mp4"));
  EXPECT_EQ(recording().audio_path, std::nullopt);
}

TEST_F(LocalCopyTest, ALinkThatChangesDuringThePurgeKeepsItsNewValue) {
  ASSERT_TRUE(*deleting());
  const fs::path file = dir.path() / kDatabaseFileName;
  auto result = rt->block_on(mark_link_local_copy_deleted(
      db, target, [file](const recordings::MediaPurgeRequest& request) -> Result<std::size_t> {
        auto deleted = recordings::purge_local_media(request);
        auto c = Connection::open(file, {});
        if (!c) return std::unexpected(c.error());
        QL_TRY(c->execute_script("UPDATE cloud_recording_links SET local_copy_disposition = 'kept'"));
        return deleted;
      }));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(*result);
  EXPECT_EQ(disposition(), "kept");
  EXPECT_FALSE(media_present());
  EXPECT_EQ(recording().audio_path, std::nullopt);
  EXPECT_EQ(recording().video_path, std::nullopt);
}

}  // namespace
}  // namespace ql::db
