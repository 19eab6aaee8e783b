#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include <fmt/format.h>

#include "audio/audio_save.hpp"
#include "audio/wav_file.hpp"
#include "core/fs_util.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "wav_tool_support.hpp"

namespace ql::audio {
namespace {

using test::run_tool;

TEST(WavWriterTest, HeaderCarriesTrueSizesAfterEveryFlushSoAKilledWriterLeavesAPlayableFile) {
  ql::test::TempDir dir;
  const auto path = dir / "a.wav";
  auto w = WavWriter::create(path, {48000, 1, WavSampleFormat::Pcm16}).value();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(w.write_i16(static_cast<std::int16_t>(i)));
  ASSERT_TRUE(w.flush());
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(w.write_i16(7));  // buffered, never flushed
  // The writer is abandoned without finalize (a crash): only flushed samples count.
  auto info = read_wav_info(path).value();
  EXPECT_FALSE(info.rf64);
  EXPECT_FALSE(info.size_recovered);
  EXPECT_EQ(info.frames, 1000u);
  auto tail = read_wav_samples(path, info, 998, 10).value();
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_FLOAT_EQ(tail[1], 999.0f / 32768.0f);

  const auto sox = run_tool({"soxi", "-s", path.string()});
  if (sox.ran) {
    EXPECT_EQ(sox.out, "1000\n");
  }
}

TEST(WavReaderTest, RecoversTheDataSizeFromTheFileLengthWhenTheHeaderWasNeverUpdated) {
  ql::test::TempDir dir;
  const auto path = dir / "a.wav";
  {
    auto w = WavWriter::create(path, {48000, 1, WavSampleFormat::Float32}).value();
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(w.write_f32(0.25f));
    ASSERT_TRUE(w.finalize());
  }
  // Zero the data size as a writer killed before its first header update leaves it.
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kWavHeaderBytes - 4);
    const char zero[4] = {};
    f.write(zero, 4);
  }
  auto info = read_wav_info(path).value();
  EXPECT_TRUE(info.size_recovered);
  EXPECT_EQ(info.frames, 3000u);
  EXPECT_EQ(info.spec.format, WavSampleFormat::Float32);
}

TEST(WavReaderTest, RefusesWhatIsNotAWavFile) {
  ql::test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"short", "RIFF", "too short"},
      {"mp3", std::string("ID3\x04") + std::string(40, '\0'), "no RIFF or RF64 header"},
      {"avi", std::string("RIFF\x10\0\0\0AVI ", 12) + std::string(40, '\0'), "not WAVE"},
      {"nodata", std::string("RIFF\x04\0\0\0WAVE", 12), "no data chunk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    ASSERT_TRUE(write_file_atomically(path, c.bytes));
    auto info = read_wav_info(path);
    ASSERT_FALSE(info);
    EXPECT_NE(info.error().message.find(c.why), std::string::npos) << info.error().message;
  }
}

struct SaveTaskTest : ::testing::Test {
  ql::test::TempDir dir;
  std::filesystem::path rec = dir / "recording_20260101_000000";
};

TEST_F(SaveTaskTest, ConvertsClampsAndCountsSamplesLikeTheFilesStoreThem) {
  auto [tx, rx] = make_channel<AudioBlock>(0);
  ASSERT_TRUE(tx.try_send(AudioBlock{1.5f, -1.0f, 0.00001f, 0.5f, -2.0f}));
  ASSERT_TRUE(tx.try_send(AudioBlock{}));  // skipped
  ASSERT_TRUE(tx.try_send(AudioBlock{0.0f}));
  { auto gone = std::move(tx); }
  auto saved = save_audio_to_wav(rec, std::move(rx)).value();
  EXPECT_EQ(saved.samples, 6u);
  EXPECT_EQ(saved.nonzero_samples, 4u);
  EXPECT_EQ(saved.blocks, 2u);
  EXPECT_EQ(read_file(rec / kCaptureAudioStatusFile).value(), R"({"complete":true,"samples":6,"nonzero_samples":4})");

  auto i16 = read_wav_info(rec / kMixedAudioFile).value();
  auto pcm = read_wav_samples(rec / kMixedAudioFile, i16, 0, 10).value();
  const std::vector<float> want16{32767 / 32768.0f, -32767 / 32768.0f, 0.0f, 16383 / 32768.0f, -32767 / 32768.0f,
                                  0.0f};
  EXPECT_EQ(pcm, want16);
  auto f32 = read_wav_info(rec / kMixedAudioF32File).value();
  EXPECT_EQ(f32.spec.format, WavSampleFormat::Float32);
  EXPECT_EQ(read_wav_samples(rec / kMixedAudioF32File, f32, 0, 10).value(),
            (std::vector<float>{1.0f, -1.0f, 0.00001f, 0.5f, -1.0f, 0.0f}));
}

TEST_F(SaveTaskTest, StatusFileSaysIncompleteWhileRecordingAndHeadersGrowEveryThirtyTwoBlocks) {
  auto [tx, rx] = make_channel<AudioBlock>(0);
  std::thread saver([&, rx = std::move(rx)]() mutable { ASSERT_TRUE(save_audio_to_wav(rec, std::move(rx))); });
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(tx.try_send(AudioBlock(960, 0.1f)));
  // 64 blocks are flushed with their header; the other 6 wait in the buffer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::uint64_t frames = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto info = read_wav_info(rec / kMixedAudioFile); info) frames = info->frames;
    if (frames >= 64 * 960) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(frames, 64u * 960u);
  EXPECT_EQ(read_file(rec / kCaptureAudioStatusFile).value(), R"({"complete":false,"samples":0,"nonzero_samples":0})");
  { auto gone = std::move(tx); }
  saver.join();
  EXPECT_EQ(read_wav_info(rec / kMixedAudioFile).value().frames, 70u * 960u);
}

TEST_F(SaveTaskTest, AStopWithNoAudioLeavesValidEmptyFilesAndACompleteStatus) {
  auto [tx, rx] = make_channel<AudioBlock>(0);
  { auto gone = std::move(tx); }
  ASSERT_TRUE(save_audio_to_wav(rec, std::move(rx)));
  EXPECT_EQ(read_file(rec / kCaptureAudioStatusFile).value(), R"({"complete":true,"samples":0,"nonzero_samples":0})");
  for (auto name : {kMixedAudioFile, kMixedAudioF32File}) {
    EXPECT_EQ(read_wav_info(rec / name).value().frames, 0u);
    const auto sox = run_tool({"soxi", "-s", (rec / name).string()});
    if (sox.ran) {
      EXPECT_EQ(sox.out, "0\n") << sox.err;
    }
  }
}

TEST_F(SaveTaskTest, AFolderThatCannotBeCreatedFailsTheTaskSetsTheFlagAndEmitsNothing) {
  ASSERT_TRUE(write_file_atomically(dir / "plain", "x"));
  auto runtime = Runtime::manual();
  EventBus events;
  SettingsStores settings;
  EventRecorder recorder(events);
  ql::test::LogCapture log;
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto [tx, rx] = make_channel<AudioBlock>(0);
  { auto gone = std::move(tx); }
  RecorderApp app{*runtime, events, settings};
  runtime->block_on(run_audio_save_task(app, dir / "plain" / "rec", std::move(rx), "rec", failed));
  EXPECT_TRUE(failed->load());
  EXPECT_EQ(recorder.count(kRecordingAudioReadyEvent), 0u);
  EXPECT_TRUE(log.contains("Failed to save audio: cannot create"));
}

TEST_F(SaveTaskTest, ASuccessfulSaveAnnouncesTheRecordingAudio) {
  auto runtime = Runtime::manual();
  EventBus events;
  SettingsStores settings;
  EventRecorder recorder(events);
  ql::test::LogCapture log;
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto [tx, rx] = make_channel<AudioBlock>(0);
  ASSERT_TRUE(tx.try_send(AudioBlock(960, 0.0f)));
  { auto gone = std::move(tx); }
  RecorderApp app{*runtime, events, settings};
  runtime->block_on(run_audio_save_task(app, rec, std::move(rx), "recording_1", failed));
  EXPECT_FALSE(failed->load());
  EXPECT_EQ(recorder.payload_texts_of(kRecordingAudioReadyEvent), std::vector<std::string>{R"("recording_1")"});
  EXPECT_TRUE(log.contains("Saved recording audio (samples: 960, frames: 1)"));
}

// A recording longer than the 32-bit RIFF sizes can describe: the files turn
// into RF64 and every sample after the 4 GiB mark is still there. The first
// 2^31 samples are silence written as holes, so the test needs no disk space.
TEST_F(SaveTaskTest, PastFourGibibytesBothFilesBecomeRf64AndKeepEverySample) {
  const std::uint64_t lead = std::uint64_t{1} << 31;  // float file 8 GiB, 16-bit file 4 GiB
  auto [tx, rx] = make_channel<AudioBlock>(0);
  AudioBlock marks(4800);
  for (std::size_t i = 0; i < marks.size(); ++i) marks[i] = static_cast<float>(i % 100 + 1) / 128.0f;
  ASSERT_TRUE(tx.try_send(marks));
  { auto gone = std::move(tx); }
  auto saved = save_audio_to_wav(rec, std::move(rx), {.leading_silence_samples = lead}).value();
  EXPECT_EQ(saved.samples, lead + marks.size());
  EXPECT_EQ(read_file(rec / kCaptureAudioStatusFile).value(),
            fmt::format(R"({{"complete":true,"samples":{},"nonzero_samples":{}}})", lead + marks.size(), marks.size()));

  for (auto name : {kMixedAudioFile, kMixedAudioF32File}) {
    SCOPED_TRACE(std::string(name));
    const auto path = rec / name;
    // (sox reads a file this size through for minutes: the smaller files of
    // the other tests are checked with it; this one with our reader.)
    auto info = read_wav_info(path).value();
    EXPECT_TRUE(info.rf64);
    EXPECT_FALSE(info.size_recovered);
    EXPECT_EQ(info.frames, lead + marks.size());
    auto tail = read_wav_samples(path, info, lead - 1, marks.size() + 1).value();
    ASSERT_EQ(tail.size(), marks.size() + 1);
    EXPECT_EQ(tail[0], 0.0f);
    const float tolerance = name == kMixedAudioFile ? 1.0f / 16384 : 0.0f;
    for (std::size_t i = 0; i < marks.size(); ++i) ASSERT_NEAR(tail[i + 1], marks[i], tolerance) << i;
  }
  // Holes, not blocks: the silence took no disk space.
  struct stat st {};
  ASSERT_EQ(::stat((rec / kMixedAudioF32File).c_str(), &st), 0);
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{64} << 20);
}

}  // namespace
}  // namespace ql::audio
