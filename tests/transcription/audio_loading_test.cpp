// Saved audio loaded as 16 kHz mono samples: WAV read directly, anything
// else decoded into a temporary WAV that is gone afterwards.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_encoder/encoder.hpp"
#include "core/runtime.hpp"
#include "platform/media_codec.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_bytes.hpp"
#include "transcription/audio_loading.hpp"

namespace ql::transcription {
namespace {

namespace fs = std::filesystem;

// The unsigned cast keeps the two's-complement bits, so -32768 is written as 0x8000.
std::string le16(std::int16_t v) {
  std::string s;
  ql::test::wav_bytes_put(s, static_cast<std::uint16_t>(v), 2);
  return s;
}

class AudioLoadingTest : public ::testing::Test {
 protected:
  // Points the temporary directory at a folder of its own. The test's inputs go to dir, so
  // temporary_files counts nothing but what the loader leaves behind.
  AudioLoadingTest() { env.set("TMPDIR", tmp.path().string()); }

  // In the five-value specs below, the third value is the channel count, the fourth the rate and
  // the fifth the bits per sample.
  fs::path wav(const std::string& name, ql::test::WavBytesSpec spec, const std::string& data) {
    const auto path = dir / name;
    ql::test::write_bytes(path, ql::test::wav_bytes(spec, data));
    return path;
  }
  Result<std::vector<float>> load(const fs::path& path) {
    return rt->block_on(load_audio_samples_blocking(*rt, converter, path));
  }
  std::size_t temporary_files() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path())) ++n;
    return n;
  }

  ql::test::TempDir dir;
  ql::test::TempDir tmp;
  ql::test::ScopedEnv env;
  std::unique_ptr<Runtime> rt = Runtime::manual();
  std::shared_ptr<const audio_encoder::AudioConverter> converter =
      std::make_shared<audio_encoder::AudioConverter>(platform::make_ffmpeg_media_codecs());
};

TEST_F(AudioLoadingTest, IntegerScalesAndChannels) {
  // 16-bit: 32767 is exactly 1.0, -32768 slightly below -1.0.
  auto mono = load(wav("a.WAV", {1, 1, 1, 16000, 16}, le16(32767) + le16(-32768) + le16(0)));
  ASSERT_TRUE(mono) << mono.error().message;
  ASSERT_EQ(mono->size(), 3u);
  EXPECT_EQ((*mono)[0], 1.0f);
  EXPECT_LT((*mono)[1], -1.0f);

  // 24-bit: divided by 8388608.
  std::string d24;
  ql::test::wav_bytes_put(d24, 0x400000, 3);  // 4194304
  auto wide = load(wav("b.wav", {1, 1, 1, 16000, 24}, d24));
  ASSERT_TRUE(wide);
  // 4194304 / 8388608 is 0.5, which a float holds exactly, so plain equality is enough.
  EXPECT_EQ((*wide)[0], 0.5f);

  // Stereo with an odd number of samples: the last one is halved.
  auto odd = load(wav("c.wav", {1, 1, 2, 16000, 16}, le16(1000) + le16(3000) + le16(32767)));
  ASSERT_TRUE(odd);
  ASSERT_EQ(odd->size(), 2u);
  // Both channels are averaged before scaling: (1000 + 3000) / 2 = 2000.
  EXPECT_FLOAT_EQ((*odd)[0], 2000.0f / 32767.0f);
  // The lone 32767 scales to 1.0 and is still divided by the two channels, not by the one sample
  // present.
  EXPECT_FLOAT_EQ((*odd)[1], 0.5f);
}

TEST_F(AudioLoadingTest, StereoAt48kHzBecomesAThirdAsManyMonoSamples) {
  auto samples = load(wav("s.wav", {1, 1, 2, 48000, 16}, ql::test::tone_pcm16(48000, 2, 1.0)));
  ASSERT_TRUE(samples) << samples.error().message;
  // 48000 frames of two channels fold to 48000 mono samples, then shrink by 48000 / 16000 = 3.
  // Without the fold there would be 32000.
  EXPECT_EQ(samples->size(), 16000u);
}

TEST_F(AudioLoadingTest, EmptyOrUnreadable) {
  // A valid header with no data is an error, not a successful empty vector.
  EXPECT_EQ(load(wav("empty.wav", {1, 1, 1, 16000, 16}, "")).error().message, "Audio file is empty");
  ql::test::write_bytes(dir / "junk.wav", "not a wav");
  EXPECT_EQ(load(dir / "junk.wav").error().message, "Failed to open audio file: Not a WAV file: the header is cut short");
  ql::test::write_bytes(dir / "junk.m4a", "not audio at all");
  auto decoded = load(dir / "junk.m4a");
  ASSERT_FALSE(decoded);
  // The failed decode has to clean up as well, not just the successful one.
  EXPECT_EQ(temporary_files(), 0u);
}

TEST_F(AudioLoadingTest, CompressedAudioIsDecodedThroughATemporaryWavThatGoes) {
  const auto source = wav("r.wav", {1, 1, 1, 48000, 16}, ql::test::tone_pcm16(48000, 1, 1.0));
  auto m4a = converter->encode_wav_to_m4a(source, dir / "mixed_audio.m4a");
  ASSERT_TRUE(m4a) << m4a.error().message;
  // With the source gone, the samples can come only from the compressed file.
  fs::remove(source);
  auto samples = load(*m4a);
  ASSERT_TRUE(samples) << samples.error().message;
  // One second of sound is 16000 samples; the tolerance accepts 14900 to 17100.
  EXPECT_NEAR(static_cast<double>(samples->size()), 16000.0, 1100.0);  // encoder priming and padding
  EXPECT_EQ(temporary_files(), 0u);
}

TEST(ResampleToRate, LinearBlend) {
  const std::vector<float> three = {0, 1, 2};
  // Output i reads input position i / 2: index 3 lies at 1.5 and blends 1 and 2, while index 5
  // lies at 2.5, past the end, and repeats the last sample.
  EXPECT_EQ(resample_to_rate(three, 16000, 32000), (std::vector<float>{0, 0.5, 1, 1.5, 2, 2}));
  // 441 samples at 44.1 kHz last 10 ms, which is 160 samples at 16 kHz.
  EXPECT_EQ(resample_to_rate(std::vector<float>(441, 0.25f), 44100, 16000).size(), 160u);
  EXPECT_EQ(resample_to_rate(three, 16000, 16000), three);
  // A zero source rate yields an empty result, as empty input does on the next line.
  EXPECT_TRUE(resample_to_rate(three, 0, 16000).empty());
  EXPECT_TRUE(resample_to_rate({}, 8000, 16000).empty());
}

}  // namespace
}  // namespace ql::transcription
