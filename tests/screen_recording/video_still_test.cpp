// The still picture the recordings list shows for a screen recording, made
// from the MP4 the recorder writes: which picture, how it fills its box, and
// what it says of a file that holds none.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "../audio/wav_tool_support.hpp"
#include "platform/media_codec.hpp"
#include "support/temp_dir.hpp"

namespace ql::screen_recording::still_test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kWidth = 320, kHeight = 240;
constexpr std::uint32_t kStillWidth = 96, kStillHeight = 80;

struct Bgra {
  std::uint8_t b, g, r;
};
// The picture shown at `seconds`, pixel by pixel.
using Picture = std::function<Bgra(double seconds, std::uint32_t x, std::uint32_t y)>;

// Writes `seconds` of `picture` at 30 frames a second, as the recorder
// does; finished unless `finish` is false (the program died).
void write_video(const std::filesystem::path& file, double seconds, const Picture& picture, bool finish = true) {
  platform::Mp4Spec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  auto writer = platform::make_ffmpeg_media_codecs()->create_mp4(file, spec);
  ASSERT_TRUE(writer) << writer.error().message;
  std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
  const int frames = static_cast<int>(seconds * 30);
  for (int f = 0; f < frames; ++f) {
    const double at = f / 30.0;
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const Bgra p = picture(at, x, y);
        std::uint8_t* px = &pixels[(y * kWidth + x) * 4];
        px[0] = p.b, px[1] = p.g, px[2] = p.r, px[3] = 255;
      }
    ASSERT_TRUE((*writer)->write_video_frame(pixels, kWidth * 4, std::int64_t(f) * 10'000'000 / 30));
    // Paced so that the writer keeps up and drops no picture.
    std::this_thread::sleep_for(2ms);
  }
  if (finish) {
    ASSERT_TRUE((*writer)->finish());
  } else {
    std::this_thread::sleep_for(200ms);  // the writer thread catches up
  }
}

struct Rgb {
  int r, g, b;
};

// The JPEG's pixels, read back by ffmpeg; empty when it cannot read them.
std::vector<Rgb> decoded(const std::string& jpeg, const std::filesystem::path& dir) {
  const auto file = dir / "still.jpg";
  std::ofstream(file, std::ios::binary) << jpeg;
  const auto read = audio::test::run_tool(
      {"ffmpeg", "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  std::vector<Rgb> pixels;
  if (read.exit_code != 0 || read.out.size() != kStillWidth * kStillHeight * 3) return pixels;
  for (std::size_t i = 0; i + 2 < read.out.size(); i += 3)
    pixels.push_back({static_cast<std::uint8_t>(read.out[i]), static_cast<std::uint8_t>(read.out[i + 1]),
                      static_cast<std::uint8_t>(read.out[i + 2])});
  return pixels;
}

Bgra grey(int level) { return {static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level)}; }

TEST(VideoStillTest, TheStillIsThePictureShownASecondInOrHalfWayThroughAShorterVideo) {
  if (!audio::test::run_tool({"ffmpeg", "-version"}).ran) GTEST_SKIP() << "ffmpeg is not installed";
  // Each picture is one grey, lighter with time: the still's grey says
  // which picture it is.
  const auto level_at = [](double seconds) { return 40 + static_cast<int>(seconds * 100); };
  const Picture by_time = [&](double seconds, std::uint32_t, std::uint32_t) { return grey(level_at(seconds)); };
  struct Case {
    const char* name;
    double seconds;
    bool finished;
    double still_at;
  };
  const Case cases[] = {
      {"a finished recording", 3.0, true, 1.0},
      {"a recording under two seconds", 1.2, true, 0.6},
      // Its length is what its whole seconds written out hold.
      {"a recording whose writer never finished", 3.5, false, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto file = dir / "screen_capture.mp4";
    write_video(file, c.seconds, by_time, c.finished);
    auto jpeg = platform::make_ffmpeg_media_codecs()->video_still_jpeg(file, kStillWidth, kStillHeight);
    ASSERT_TRUE(jpeg) << jpeg.error().message;
    ASSERT_GE(jpeg->size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[1]), 0xD8);
    const auto pixels = decoded(*jpeg, dir.path());
    ASSERT_EQ(pixels.size(), kStillWidth * kStillHeight) << "the still is not a 96 x 80 JPEG";
    long sum = 0;
    for (const Rgb& p : pixels) sum += p.g;
    const double mean = static_cast<double>(sum) / static_cast<double>(pixels.size());
    // A tenth of a second between pictures is 10 greys; the codecs move a
    // grey by a few.
    EXPECT_NEAR(mean, level_at(c.still_at), 6.0);
  }
}

TEST(VideoStillTest, TheStillCoversItsBoxWithTheMiddleOfThePicture) {
  if (!audio::test::run_tool({"ffmpeg", "-version"}).ran) GTEST_SKIP() << "ffmpeg is not installed";
  // 320 x 240 into 96 x 80: the box is narrower, so 16 pixels of each side
  // are cropped. Red bands in them, a green band from the top to the
  // bottom of what stays, grey between.
  const Picture bands = [](double, std::uint32_t x, std::uint32_t) -> Bgra {
    if (x < 14 || x >= kWidth - 14) return {0, 0, 255};
    if ((x >= 20 && x < 40) || (x >= kWidth - 40 && x < kWidth - 20)) return {0, 255, 0};
    return grey(128);
  };
  test::TempDir dir;
  const auto file = dir / "screen_capture.mp4";
  write_video(file, 1.5, bands);
  auto jpeg = platform::make_ffmpeg_media_codecs()->video_still_jpeg(file, kStillWidth, kStillHeight);
  ASSERT_TRUE(jpeg) << jpeg.error().message;
  const auto pixels = decoded(*jpeg, dir.path());
  ASSERT_EQ(pixels.size(), kStillWidth * kStillHeight);
  std::size_t red = 0, green_left = 0, green_right = 0;
  for (std::uint32_t y = 0; y < kStillHeight; ++y)
    for (std::uint32_t x = 0; x < kStillWidth; ++x) {
      const Rgb& p = pixels[y * kStillWidth + x];
      red += (p.r > 150 && p.g < 100) ? 1 : 0;
      const bool green = p.g > 150 && p.r < 100;
      if (green && x < kStillWidth / 2) ++green_left;
      if (green && x >= kStillWidth / 2) ++green_right;
    }
  EXPECT_EQ(red, 0u) << "the cropped sides show";
  // Each green band is 20 of the 288 pixels kept: about 6 of 96, full height.
  EXPECT_GT(green_left, 4u * kStillHeight);
  EXPECT_GT(green_right, 4u * kStillHeight);
  EXPECT_LT(green_left, 9u * kStillHeight);
}

TEST(VideoStillTest, AFileWithNoPictureSaysSo) {
  test::TempDir dir;
  const auto text = dir / "notes.mp4";
  std::ofstream(text) << "not a video";
  const auto sound = dir / "sound.mp4";
  {
    platform::Mp4Spec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    auto writer = platform::make_ffmpeg_media_codecs()->create_mp4(sound, spec);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->finish());  // no picture was written
  }
  const std::filesystem::path missing = dir / "gone.mp4";
  for (const auto& file : {text, sound, missing}) {
    SCOPED_TRACE(file.filename().string());
    auto jpeg = platform::make_ffmpeg_media_codecs()->video_still_jpeg(file, kStillWidth, kStillHeight);
    ASSERT_FALSE(jpeg);
    EXPECT_FALSE(jpeg.error().message.empty());
  }
  auto odd = platform::make_ffmpeg_media_codecs()->video_still_jpeg(text, 95, 80);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, "Unsupported still size 95x80");
}

}  // namespace
}  // namespace ql::screen_recording::still_test
