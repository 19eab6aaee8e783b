// Compressing a WAV raced with removing it, on real threads: the removal
// waits for the compression, so the recording always survives in one of
// the two files.

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "audio_encoder/encoder.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_bytes.hpp"

namespace ql::audio_encoder {
namespace {

TEST(AudioConversionStressTest, RemovalRacedWithCompressionNeverLosesTheRecording) {
  test::TempDir dir;
  AudioConverter converter(platform::make_ffmpeg_media_codecs());
  const auto wav = dir / "mixed_audio.wav";
  const auto m4a = dir / "mixed_audio.m4a";
  const std::string wav_file = test::wav_bytes({}, test::tone_pcm16(48000, 2, 0.5));
  int removed = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    test::write_bytes(wav, wav_file);
    // Odd rounds start with the M4A of an earlier pass in place, so the
    // removal has something to verify from the first moment.
    if (round % 2 == 0) std::filesystem::remove(m4a);
    std::barrier start(2);
    Result<std::filesystem::path> encoded = fail("not run");
    Result<void> removal = fail("not run");
    std::thread encoder([&] {
      start.arrive_and_wait();
      encoded = converter.encode_wav_to_m4a(wav, m4a);
    });
    std::thread remover([&] {
      start.arrive_and_wait();
      removal = converter.remove_wav_after_m4a(wav);
    });
    encoder.join();
    remover.join();
    ASSERT_TRUE(encoded) << encoded.error().message;
    if (removal) ++removed;
    if (!std::filesystem::exists(wav)) {
      ASSERT_TRUE(removal);
      auto seconds = converter.decoded_duration_seconds(m4a);
      ASSERT_TRUE(seconds);
      EXPECT_NEAR(*seconds, 0.5, kM4aDurationToleranceSeconds);
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_TRUE(e.path() == wav || e.path() == m4a) << e.path();
  }
  EXPECT_GT(removed, 0);
}

}  // namespace
}  // namespace ql::audio_encoder
