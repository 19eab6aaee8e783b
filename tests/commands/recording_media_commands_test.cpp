// The media and readiness commands of a local recording through the command
// surface: folders and files in a temporary recordings root, a real
// library, and a playback scope that records what it was asked to grant.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/fs_util.hpp"
#include "core/paths.hpp"
#include "platform/media_codec.hpp"
#include "library_fixture.hpp"
#include "recordings/fake_playback_scope.hpp"
#include "recordings/media_playback.hpp"

namespace ql::commands::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A recordings root in a temporary folder; no playback scope yet.
struct MediaFolderTest : LibraryTest {
  MediaFolderTest() {
    fs::create_directories(root);
    root = fs::canonical(root);
    EXPECT_TRUE(write_file_atomically(*settings_file_path(), json{{"recordings_storage_root", root.string()}}.dump()));
  }
  // A recording whose stored folder is root/<id>.
  fs::path add_media_row(const std::string& id, const std::string& capture_mode = "audio",
                         std::optional<std::string> audio_path = std::nullopt) {
    db::Recording r = recording(id, "2025-03-05T13:07:00Z", "Title");
    r.capture_mode = capture_mode;
    r.storage_dir = (root / id).string();
    r.audio_path = std::move(audio_path);
    insert(r);
    fs::create_directories(root / id);
    return root / id;
  }
  static fs::path touch(const fs::path& path, std::string_view content = "x") {
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(write_file_atomically(path, content));
    return path;
  }
  std::string column(const std::string& id, const std::string& name) {
    auto rows = sql("SELECT quote(" + name + ") AS v FROM recordings WHERE id = '" + id + "'");
    return rows.empty() ? "<no row>" : rows[0].text("v").value_or("?");
  }
  static json payload(const std::string& id) { return json{{"recordingId", id}}; }

  ql::test::TempDir media;
  fs::path root = media / "rec";
};

struct MediaCommandsTest : MediaFolderTest {
  MediaCommandsTest() { state.manage<recordings::MediaPlaybackScope>(scope); }
  std::shared_ptr<recordings::test::FakePlaybackScope> scope = std::make_shared<recordings::test::FakePlaybackScope>();
};

TEST_F(MediaCommandsTest, ARawScreenCaptureIsFoundGrantedAndStored) {
  const auto folder = add_media_row("scr", "screen");
  const auto raw = touch(folder / "screen_capture_raw.mp4");
  EXPECT_EQ(answer("get_recording_video_path", payload("scr")), raw.string());
  EXPECT_EQ(column("scr", "video_path"), "'" + raw.string() + "'");
  EXPECT_EQ(scope->granted(), std::vector<fs::path>{raw});
  // The screen recording's primary medium is that video, at once.
  EXPECT_EQ(answer("get_recording_primary_media_path", payload("scr")), raw.string());
}

TEST_F(MediaCommandsTest, AScreenRecordingsStillIsAJpegOfItsVideo) {
  const auto folder = add_media_row("scr", "screen");
  {
    platform::Mp4Spec spec;
    spec.width = 64;
    spec.height = 48;
    auto writer = platform::make_ffmpeg_media_codecs()->create_mp4(folder / "screen_capture.mp4", spec);
    ASSERT_TRUE(writer) << writer.error().message;
    const std::vector<std::uint8_t> picture(64 * 48 * 4, 200);
    for (int f = 0; f < 10; ++f)
      ASSERT_TRUE((*writer)->write_video_frame(picture, 64 * 4, std::int64_t(f) * 10'000'000 / 30));
    ASSERT_TRUE((*writer)->finish());
  }
  const json still = answer("get_recording_video_still", payload("scr"));
  ASSERT_TRUE(still.is_string()) << still.dump();
  // A JPEG's first bytes, FF D8 FF, in Base64.
  EXPECT_TRUE(still.get<std::string>().starts_with("data:image/jpeg;base64,/9j/")) << still.get<std::string>().substr(0, 40);
  // Found as the player finds the video, and granted as it is.
  EXPECT_EQ(scope->granted(), std::vector<fs::path>{folder / "screen_capture.mp4"});

  // A playlist saved as the recording's video names a video outside every
  // recordings folder: no picture of it is made.
  const fs::path outside = media / "outside.mp4";
  fs::copy_file(folder / "screen_capture.mp4", outside);
  touch(folder / "screen_capture.mp4",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + outside.string() + "\n#EXT-X-ENDLIST\n");
  const auto followed = refusal("get_recording_video_still", payload("scr"));
  EXPECT_TRUE(followed.starts_with("No still picture could be made of the video: ")) << followed;

  // A video that cannot be read says so, in words.
  touch(folder / "screen_capture.mp4", "not a video");
  const auto refused = refusal("get_recording_video_still", payload("scr"));
  EXPECT_TRUE(refused.starts_with("No still picture could be made of the video: ")) << refused;
  // A recording without a video has none.
  add_media_row("call");
  EXPECT_EQ(answer("get_recording_video_still", payload("call")), nullptr);
}

TEST_F(MediaCommandsTest, ReadinessLooksInTheFolderOnly) {
  const auto ready = add_media_row("ready");
  touch(ready / "audio.wav");
  EXPECT_EQ(answer("check_recording_ready", payload("ready")), true);
  EXPECT_EQ(answer("audio_exist", json{{"sessionId", "ready"}}), true);

  // The stored audio file lies elsewhere (still under the root): not ready,
  // but its path is the recording's audio.
  const auto elsewhere = touch(root / "imported" / "call.m4a");
  add_media_row("stored", "audio", elsewhere.string());
  EXPECT_EQ(answer("check_recording_ready", payload("stored")), false);
  EXPECT_EQ(answer("audio_exist", json{{"sessionId", "stored"}}), false);
  EXPECT_EQ(answer("get_recording_audio_path", payload("stored")), elsewhere.string());
  // Nothing is granted by the readiness checks themselves.
  EXPECT_EQ(scope->granted(), std::vector<fs::path>{elsewhere});
  // A "Screen" mode is not a screen recording: its audio answers at once.
  const auto audio_first = add_media_row("cased", "Screen");
  touch(audio_first / "mixed_audio.wav");
  EXPECT_EQ(answer("get_recording_primary_media_path", payload("cased")), (audio_first / "mixed_audio.wav").string());
}

TEST_F(MediaCommandsTest, TheFolderPathMustExist) {
  const auto folder = add_media_row("abc");
  EXPECT_EQ(answer("get_recording_path", payload("abc")), folder.string());
  fs::remove_all(folder);
  EXPECT_EQ(refusal("get_recording_path", payload("abc")), "Recording abc not found");
  EXPECT_EQ(answer("check_recording_ready", payload("abc")), false);
}

TEST_F(MediaCommandsTest, AnUnknownIdFailsTheFolderCommandsAndAnswersNullElsewhere) {
  for (const char* command : {"check_recording_ready", "get_recording_path"})
    EXPECT_EQ(refusal(command, payload("nobody")), "Recording nobody not found") << command;
  EXPECT_EQ(refusal("audio_exist", json{{"sessionId", "nobody"}}), "Recording nobody not found");
  for (const char* command : {"get_recording_audio_path", "get_recording_video_path", "get_recording_camera_video_path",
                              "get_recording_primary_media_path", "get_recording_audio_bytes",
                              "get_recording_transcript", "get_recording_video_still"})
    EXPECT_EQ(answer(command, payload("nobody")), nullptr) << command;
}

TEST_F(MediaCommandsTest, AudioBytesAreTheFilesBytesUpToTheLimit) {
  const auto folder = add_media_row("abc");
  touch(folder / "mixed_audio.wav", std::string("\x00\x07\xff", 3));
  EXPECT_EQ(answer("get_recording_audio_bytes", payload("abc")), json::array({0, 7, 255}));

  touch(folder / "mixed_audio.wav", "");
  EXPECT_EQ(answer("get_recording_audio_bytes", payload("abc")), json::array());

  // A file past the limit is refused without being read (a sparse file:
  // no disk space is used).
  ASSERT_EQ(::truncate((folder / "mixed_audio.wav").c_str(), recordings::kAudioBytesReplyLimit + 1), 0);
  const auto refused = refusal("get_recording_audio_bytes", payload("abc"));
  EXPECT_NE(refused.find("too large to send as bytes"), std::string::npos) << refused;
}

TEST_F(MediaCommandsTest, MediaOutsideTheRecordingsRootsIsNeverHandedOut) {
  const auto outside = touch(media / "private" / "diary.wav");
  add_media_row("abc", "audio", outside.string());
  const auto refused = refusal("get_recording_audio_path", payload("abc"));
  EXPECT_TRUE(refused.starts_with("Failed to allow recording media playback: ")) << refused;
  EXPECT_NE(refused.find("is not inside the recordings storage"), std::string::npos) << refused;
  EXPECT_TRUE(refusal("get_recording_audio_bytes", payload("abc")).starts_with("Failed to allow recording media"));

  // A link inside the folder that leads to the settings file.
  const auto folder = add_media_row("linked");
  fs::create_symlink(*settings_file_path(), folder / "mixed_audio.m4a");
  EXPECT_NE(refusal("get_recording_audio_path", payload("linked")).find("is not a recording media file"),
            std::string::npos);
  EXPECT_TRUE(scope->granted().empty());
}

TEST_F(MediaFolderTest, WithoutAScopeNothingIsGranted) {
  const auto folder = add_media_row("abc");
  touch(folder / "camera_capture.mov");
  EXPECT_EQ(refusal("get_recording_camera_video_path", payload("abc")),
            "Failed to allow recording media playback: asset protocol not configured");
}

TEST_F(MediaCommandsTest, TheTranscriptComesFromTheColumnOnly) {
  add("with", "2025-03-05T13:07:00Z", "T", "", "Hello there");
  const auto folder = add_media_row("without");
  touch(folder / "transcript.txt", "from the file");
  exec("UPDATE recordings SET transcript = NULL WHERE id = 'without'");
  EXPECT_EQ(answer("get_recording_transcript", payload("with")), "Hello there");
  EXPECT_EQ(answer("get_recording_transcript", payload("without")), nullptr);
}

}  // namespace
}  // namespace ql::commands::test
