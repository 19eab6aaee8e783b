// The wait for a final upload source: a WAV's header, the stability of any
// other file of a finished recording, and the two-minute limit.

#include "upload/local_upload_source.hpp"

#include <cstring>

#include "upload_fixture.hpp"

namespace ql::upload::test {
namespace {

// A WAV of `length` bytes whose size field says `declared` + 8.
std::string wav(std::size_t length, std::uint32_t declared) {
  std::string bytes(length, '\0');
  std::memcpy(bytes.data(), "RIFF", 4);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((declared >> (8 * i)) & 0xff);
  std::memcpy(bytes.data() + 8, "WAVE", 4);
  return bytes;
}

class LocalUploadSourceTest : public UploadTest {
 protected:
  ql::test::TempDir media;
  fs::path folder = media.path() / "rec-1";

  Task<Result<fs::path>> wait(std::string id = "rec-1") {
    return wait_for_local_upload_source(db, std::move(id), media.path() / "fallback.m4a", {media.path()});
  }
  void update(const std::string& sql) { exec(db, sql); }
};

TEST_F(LocalUploadSourceTest, AWavIsFinalOnceItsHeaderMatchesItsLength) {
  db::Recording r = db::test::make_recording("rec-1");
  r.storage_dir = folder.string();
  r.audio_path = (folder / "mixed_audio.wav").string();
  insert(r);
  write_file(folder / "mixed_audio.wav", wav(100, 80));  // 80 + 8 != 100: still being written
  auto got = start(wait());
  EXPECT_FALSE(drive_until(got, 5s)) << "a WAV whose size field is short of its length";

  write_file(folder / "mixed_audio.wav", wav(100, 92));
  ASSERT_TRUE(drive_until(got, 1s));
  ASSERT_TRUE(**got) << (*got)->error().message;
  EXPECT_EQ(***got, folder / "mixed_audio.wav");

  write_file(folder / "mixed_audio.wav", std::string("RIFF"));  // shorter than a header
  EXPECT_FALSE(wav_is_final(folder / "mixed_audio.wav"));
}

TEST_F(LocalUploadSourceTest, AnotherFileIsFinalAfterThreeEqualPassesOfAFinishedRecording) {
  db::Recording r = db::test::make_recording("rec-1");
  r.storage_dir = folder.string();
  r.audio_path = (folder / "mixed_audio.m4a").string();
  insert(r);
  write_file(folder / "mixed_audio.m4a", "growing");
  // No record_end yet: never final however stable.
  auto got = start(wait());
  EXPECT_FALSE(drive_until(got, 10s, 500ms));

  update("UPDATE recordings SET record_end = '2024-01-01T11:00:00Z' WHERE id = 'rec-1'");
  const auto started = rt->manual_clock()->now();
  // The bound is loose: a round may pass while the database answers.
  ASSERT_TRUE(drive_until(got, 30s, 500ms));
  ASSERT_TRUE(**got) << (*got)->error().message;
  EXPECT_EQ(***got, folder / "mixed_audio.m4a");
  // Three observations, 0.5 s apart.
  EXPECT_GE(rt->manual_clock()->now() - started, 1s);
}

TEST_F(LocalUploadSourceTest, GivesUpAfterTwoMinutesAndAMissingRowAtOnce) {
  db::Recording r = db::test::make_recording("rec-1");
  r.storage_dir = folder.string();
  r.audio_path = (folder / "mixed_audio.m4a").string();
  r.record_end = db::test::at("2024-01-01T11:00:00Z");
  insert(r);
  fs::create_directories(folder / "mixed_audio.m4a");  // a folder is never final
  const auto started = rt->manual_clock()->now();
  auto got = drive(wait(), 180s, 1s);
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().message, kSourceStillFinalizing);
  EXPECT_GE(rt->manual_clock()->now() - started, 120s);

  auto missing = drive(wait("nobody"), 1s);
  ASSERT_TRUE(missing);
  ASSERT_FALSE(*missing);
  EXPECT_EQ(missing->error().message, kLocalRecordingNotFound);
}

}  // namespace
}  // namespace ql::upload::test
