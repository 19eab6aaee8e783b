// The still picture the recordings list shows for a screen recording, made
// from the MP4 the recorder writes: which picture, how it fills its box, and
// what it says of a file that holds none.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../audio/wav_tool_support.hpp"
#include "platform/media_codec.hpp"
#include "support/temp_dir.hpp"

namespace ql::screen_recording::still_test {
namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 240;
constexpr std::uint32_t kStillWidth = 96, kStillHeight = 80;

struct Bgra {
  std::uint8_t b, g, r;
};
// A picture, pixel by pixel.
using Picture = std::function<Bgra(std::uint32_t x, std::uint32_t y)>;

// Writes `seconds` of `picture`, the same in every frame, at 30 frames a
// second with the recorder's own writer (which may drop a frame when the
// machine is busy: every frame is the same).
void write_video(const std::filesystem::path& file, double seconds, const Picture& picture) {
  platform::Mp4Spec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  auto writer = platform::make_ffmpeg_media_codecs()->create_mp4(file, spec);
  ASSERT_TRUE(writer) << writer.error().message;
  std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const Bgra p = picture(x, y);
      std::uint8_t* px = &pixels[(y * kWidth + x) * 4];
      px[0] = p.b, px[1] = p.g, px[2] = p.r, px[3] = 255;
    }
  for (int f = 0; f < static_cast<int>(seconds * 30); ++f)
    ASSERT_TRUE((*writer)->write_video_frame(pixels, kWidth * 4, std::int64_t(f) * 10'000'000 / 30));
  ASSERT_TRUE((*writer)->finish());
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

// The offset in `file` of the middle of its `n`-th media data box (from 1),
// or 0: the recorder writes one movie fragment a second, each a fragment
// box and then the fragment's media data.
std::uintmax_t middle_of_media_data(const std::filesystem::path& file, int n) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    if (size < 8) return 0;
    if (bytes.compare(at + 4, 4, "mdat") == 0 && --n == 0) return at + size / 2;
    at += size;
  }
  return 0;
}

// Encodes `seconds` of pictures that grow lighter with time (each one grey,
// its brightness 40 + 100 x its time in seconds) in fragments of a second,
// as the recorder writes its files. `cut_in_fragment`: the file ends in
// the middle of that fragment's data, as a crash while it was written
// leaves it. Written by ffmpeg, which drops no picture however busy the
// machine is.
bool write_greys(const std::filesystem::path& file, double seconds, int cut_in_fragment = 0) {
  const auto made = audio::test::run_tool(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
       fmt::format("color=c=black:s={}x{}:r=30:d={},format=yuv420p,geq=lum='40+trunc(T*100)':cb=128:cr=128", kWidth,
                   kHeight, seconds),
       "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-g", "30", "-movflags",
       "frag_keyframe+empty_moov+default_base_moof", file.string()});
  if (made.exit_code != 0) return false;
  if (cut_in_fragment > 0) {
    const std::uintmax_t cut = middle_of_media_data(file, cut_in_fragment);
    if (cut == 0) return false;
    std::filesystem::resize_file(file, cut);
  }
  return true;
}

TEST(VideoStillTest, TheStillIsThePictureShownASecondInOrHalfWayThroughAShorterVideo) {
  if (!audio::test::run_tool({"ffmpeg", "-version"}).ran) GTEST_SKIP() << "ffmpeg is not installed";
  // The still's grey says which picture it is: its brightness, read back
  // as RGB from the video's range.
  const auto level_at = [](double seconds) { return (40 + static_cast<int>(seconds * 100) - 16) * 255.0 / 219.0; };
  struct Case {
    const char* name;
    double seconds;
    int cut_in_fragment;
    double still_at;
  };
  const Case cases[] = {
      {"a finished recording", 3.0, 0, 1.0},
      {"a recording under two seconds", 1.2, 0, 0.6},
      // Its length is what its whole seconds written out hold.
      {"a recording cut short", 3.5, 3, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto file = dir / "screen_capture.mp4";
    ASSERT_TRUE(write_greys(file, c.seconds, c.cut_in_fragment)) << "ffmpeg could not encode the video";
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
  const Picture bands = [](std::uint32_t x, std::uint32_t) -> Bgra {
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
