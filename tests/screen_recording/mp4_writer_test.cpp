// The screen recorder's MP4 files as written by FFmpeg: a finished file
// says how long its tracks are; a file whose writer never finished (the
// program died) still plays up to its last complete second and reads as
// not finished.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <thread>
#include <vector>

#include "../audio/wav_tool_support.hpp"
#include "platform/media_codec.hpp"
#include "screen_recording/screen_media_inspection.hpp"
#include "support/temp_dir.hpp"

namespace ql::screen_recording {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kWidth = 320, kHeight = 240;

// Writes `seconds` of a moving picture (30 frames per second, paced so that
// the writer keeps up) and of a 48 kHz stereo tone.
void write_seconds(platform::Mp4Writer& writer, double seconds) {
  std::vector<std::uint8_t> picture(kWidth * kHeight * 4);
  std::vector<std::int16_t> sound(960 * 2);
  const int frames = static_cast<int>(seconds * 30);
  for (int f = 0; f < frames; ++f) {
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i / 4 + f * 8);
    ASSERT_TRUE(writer.write_video_frame(picture, kWidth * 4, std::int64_t(f) * 10'000'000 / 30));
    // 1600 sample frames per picture: two blocks of 800.
    for (int half = 0; half < 2; ++half) {
      for (std::size_t i = 0; i < 1600; ++i) sound[i] = static_cast<std::int16_t>((i % 48) * 200);
      ASSERT_TRUE(writer.write_audio(std::span<const std::int16_t>(sound.data(), 1600)));
    }
    std::this_thread::sleep_for(5ms);
  }
}

std::unique_ptr<platform::Mp4Writer> new_writer(const std::filesystem::path& file) {
  platform::Mp4Spec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.audio = platform::Mp4AudioSpec{};
  auto writer = platform::make_ffmpeg_media_codecs()->create_mp4(file, spec);
  EXPECT_TRUE(writer) << writer.error().message;
  return writer ? std::move(*writer) : nullptr;
}

// The time of the last picture ffprobe finds, or nothing when it cannot
// read the file.
std::optional<double> last_picture_seconds(const std::filesystem::path& file) {
  const auto probe = audio::test::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "packet=pts_time", "-of", "csv=p=0", file.string()});
  if (probe.exit_code != 0 || !probe.err.empty()) return std::nullopt;
  std::optional<double> last;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) last = std::max(last.value_or(0.0), std::stod(line));
  return last;
}

TEST(Mp4WriterTest, AFinishedFileCarriesTheDurationsOfItsTracks) {
  test::TempDir dir;
  const auto file = dir / "screen_capture.mp4";
  auto writer = new_writer(file);
  ASSERT_TRUE(writer);
  write_seconds(*writer, 2.5);
  ASSERT_TRUE(writer->finish());
  auto media = inspect_screen_media(file);
  ASSERT_TRUE(media) << media.error().message;
  ASSERT_TRUE(media->video_seconds && media->audio_seconds);
  EXPECT_NEAR(*media->video_seconds, 2.5, 0.01);
  EXPECT_NEAR(*media->audio_seconds, 2.5, 0.01);
  if (!audio::test::run_tool({"ffprobe", "-version"}).ran) GTEST_SKIP() << "ffprobe is not installed";
  const auto last = last_picture_seconds(file);
  ASSERT_TRUE(last);
  // The last picture's time (the sound track's encoder delay may shift
  // both tracks by 1024 samples).
  EXPECT_NEAR(*last, 2.5 - 1.0 / 30, 0.03);
}

TEST(Mp4WriterTest, AFileWhoseWriterNeverFinishedPlaysUpToItsLastWholeSecond) {
  test::TempDir dir;
  const auto file = dir / "screen_capture.mp4";
  {
    auto writer = new_writer(file);
    ASSERT_TRUE(writer);
    write_seconds(*writer, 3.5);
    std::this_thread::sleep_for(200ms);  // the writer thread catches up
  }  // dropped unfinished, as when the program dies
  auto media = inspect_screen_media(file);
  ASSERT_FALSE(media);
  EXPECT_EQ(media.error().message, "Media has no finalized duration");
  if (!audio::test::run_tool({"ffprobe", "-version"}).ran) GTEST_SKIP() << "ffprobe is not installed";
  const auto last = last_picture_seconds(file);
  ASSERT_TRUE(last) << "the unfinished file cannot be read";
  // Whole seconds were written out as the encoder delivered them (it holds
  // back some frames to compress better); the unfinished second is lost.
  EXPECT_GE(*last, 2.0 - 1.0 / 30);
  EXPECT_LT(*last, 3.5);
}

}  // namespace
}  // namespace ql::screen_recording
