/*
 * These tests drive the upload recovery clean-up from three sides: whether recovery state is gone
 * after a clear, how side file names are made, and which temporary payload copies a sweep may
 * delete. The first uses a fake store whose flags and injected errors stand for its stored record,
 * while the files lie in a real temporary folder, so each answer comes from store and disk
 * together. The other two need no store.
 */
#include "recording_core/upload_recovery_cleanup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "support/temp_dir.hpp"
#include "support/wav_bytes.hpp"

namespace ql::recording_core {
namespace {

// The upload subsystem's recovery state as files and one stored flag; its
// clear deletes what the real one deletes (the record and the fallback file).
class FakeRecoveryStore final : public UploadRecoveryStore {
 public:
  explicit FakeRecoveryStore(std::filesystem::path fallback) : fallback_(std::move(fallback)) {}
  void clear_upload_recovery(const UploadRecoveryKey&) override {
    // Counted before the switch below, so a clear that is made to do nothing still shows as an
    // attempt.
    ++clears;
    if (clear_works) {
      record_stored = false;
      std::filesystem::remove(fallback_);
    }
  }
  Result<std::filesystem::path> upload_recovery_location(const UploadRecoveryKey&) override {
    if (location_error) return fail(*location_error);
    return fallback_;
  }
  Result<bool> load_upload_recovery(const UploadRecoveryKey&) override {
    if (load_error) return fail(*load_error);
    return record_stored;
  }

  bool record_stored = false;
  bool clear_works = true;
  int clears = 0;
  std::optional<std::string> location_error;
  std::optional<std::string> load_error;

 private:
  std::filesystem::path fallback_;
};

TEST(UploadRecoveryCleanup, AnswersWhetherAnyRecoveryStateIsLeft) {
  ql::test::TempDir dir;
  const UploadRecoveryKey key{"production", "ws-1", "up-1"};
  const auto fallback = dir / "up-1.json";

  {
    // One file path serves all the blocks, so each has to leave the folder empty for the next;
    // here nothing exists and the answer is true at once.
    FakeRecoveryStore nothing(fallback);
    EXPECT_EQ(verify_upload_recovery_cleared(nothing, key), Result<bool>(true));
    EXPECT_EQ(nothing.clears, 1);
  }
  {
    FakeRecoveryStore stored(fallback);
    stored.record_stored = true;
    ql::test::write_bytes(fallback, "{}");
    EXPECT_EQ(verify_upload_recovery_cleared(stored, key), Result<bool>(true));
    EXPECT_FALSE(std::filesystem::exists(fallback));
  }
  {
    // Only the session side file is left: it stays false, this check does
    // not delete side files.
    FakeRecoveryStore side(fallback);
    ql::test::write_bytes(dir / "up-1.aac-session", "x");
    // The store reports no record and the fallback file is gone, so the side file alone turns the
    // answer to false. The second call shows that the first did not remove it.
    EXPECT_EQ(verify_upload_recovery_cleared(side, key), Result<bool>(false));
    EXPECT_EQ(verify_upload_recovery_cleared(side, key), Result<bool>(false));
    std::filesystem::remove(dir / "up-1.aac-session");
    ql::test::write_bytes(dir / "up-1.aac-part", "x");
    EXPECT_EQ(verify_upload_recovery_cleared(side, key), Result<bool>(false));
    std::filesystem::remove(dir / "up-1.aac-part");
  }
  {
    FakeRecoveryStore failing_clear(fallback);
    // The clear leaves record_stored true, so the load that follows still finds the record. The
    // answer is a plain false and not an error, because the state could be read.
    failing_clear.clear_works = false;
    failing_clear.record_stored = true;
    EXPECT_EQ(verify_upload_recovery_cleared(failing_clear, key), Result<bool>(false));
  }
  {
    FakeRecoveryStore unreadable(fallback);
    unreadable.load_error = "Credential store unavailable";
    // A store that can't be read gives neither true nor false: the store's own error text comes
    // through unchanged.
    EXPECT_EQ(verify_upload_recovery_cleared(unreadable, key), Result<bool>(fail("Credential store unavailable")));
    FakeRecoveryStore no_location(fallback);
    no_location.location_error = "No data folder";
    EXPECT_EQ(verify_upload_recovery_cleared(no_location, key), Result<bool>(fail("No data folder")));
  }
}

TEST(UploadRecoveryCleanup, SideFileNamesReplaceTheLastExtension) {
  EXPECT_EQ(with_replaced_extension("/a/up.json", "aac-part"), "/a/up.aac-part");
  // The text after the last dot goes, so .tar stays.
  EXPECT_EQ(with_replaced_extension("/a/up.tar.gz", "aac-part"), "/a/up.tar.aac-part");
  EXPECT_EQ(with_replaced_extension("/a/up", "aac-session"), "/a/up.aac-session");
  // The name .. has no extension to replace, so a dot and the new one are added to it: two dots,
  // then .aac-part.
  EXPECT_EQ(with_replaced_extension("/a/..", "aac-part"), "/a/...aac-part");
}

TEST(UploadRecoveryCleanup, AKilledUploadsCompressedCopyGoesAndNothingElse) {
  // Only the upload's own name, only files older than the start.
  ql::test::TempDir dir;
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const auto old = dir / upload_payload_temporary_name(uuid);
  // Each name misses the pattern in one way: no UUID after the prefix, a suffix after .m4a,
  // upper-case hex digits, and no prefix at all.
  const std::filesystem::path kept[] = {dir / "ql-recorder-upload-notes.m4a",
                                        dir / ("ql-recorder-upload-" + uuid + ".m4a.keep"),
                                        dir / "ql-recorder-upload-0F8FAD5B-D9CB-469F-A165-70867728950E.m4a",
                                        dir / "mixed_audio.m4a"};
  for (const auto& f : kept) std::ofstream(f) << "the user's";
  std::ofstream(old) << "half a copy";
  // One second ahead of now, so the files written just above count as older than the start,
  // whatever the file system's time resolution within that second.
  const auto start = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(1);
  const auto fresh = dir / upload_payload_temporary_name("1b4e28ba-2fa1-41d2-883f-0016d3cca427");
  std::ofstream(fresh) << "this run's";
  std::filesystem::last_write_time(fresh, start + std::chrono::seconds(5));

  // Another program's upload still sending its copy holds it.
  const auto sending = dir / upload_payload_temporary_name("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  std::ofstream(sending) << "being sent";
  // Kept in an optional so the test can let go of the copy part-way, with reset, and sweep again
  // in the same scope.
  std::optional<UploadPayloadHold> hold(std::in_place, sending);

  // Two payload names are older than the start, but the held one is skipped and not counted, which
  // leaves 1.
  EXPECT_EQ(remove_stale_upload_payloads(dir.path(), start), 1u);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_TRUE(std::filesystem::exists(sending)) << "a copy an upload still sends";
  for (const auto& f : kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  hold.reset();
  EXPECT_EQ(remove_stale_upload_payloads(dir.path(), start), 1u) << "once its upload ended (or was killed)";
  EXPECT_FALSE(std::filesystem::exists(sending));
  // A folder that does not exist counts as nothing to remove.
  EXPECT_EQ(remove_stale_upload_payloads(dir / "absent", start), 0u);
}

}  // namespace
}  // namespace ql::recording_core
