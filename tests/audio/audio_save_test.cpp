#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <mutex>
#include <cerrno>

#include <poll.h>
#include <signal.h>

#include <fmt/format.h>

#include "support/build_paths.hpp"
#include "audio/audio_save.hpp"
#include "audio/wav_file.hpp"
#include "audio_encoder/wav_pcm.hpp"
#include "core/fs_util.hpp"
#include "core/nlohmann.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "wav_tool_support.hpp"

namespace ql::audio {
namespace {

using test::run_tool;

// The files' header as the converter's WAV reader (the codebase's reader of
// recordings) sees it.
audio_encoder::WavPcmReader open_wav(const std::filesystem::path& path) {
  auto reader = audio_encoder::WavPcmReader::open(path);
  EXPECT_TRUE(reader) << (reader ? "" : reader.error().message);
  return std::move(reader).value();
}

// Samples `first`..`first + count` of a file the writer made (its samples
// start right after its header, fixed for each format), as float: 16-bit
// ones divided by 32768.
std::vector<float> wav_samples_at(const std::filesystem::path& path, bool is_float, std::uint64_t first,
                                  std::size_t count) {
  const std::size_t width = is_float ? 4 : 2;
  std::ifstream in(path, std::ios::binary);
  const auto header = wav_header_bytes(is_float ? WavSampleFormat::Float32 : WavSampleFormat::Pcm16);
  in.seekg(static_cast<std::streamoff>(header + first * width));
  std::vector<char> raw(count * width);
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  raw.resize(static_cast<std::size_t>(in.gcount()));
  std::vector<float> out(raw.size() / width);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (is_float) {
      std::memcpy(&out[i], raw.data() + i * 4, 4);
    } else {
      std::int16_t v;
      std::memcpy(&v, raw.data() + i * 2, 2);
      out[i] = static_cast<float>(v) / 32768.0f;
    }
  }
  return out;
}

TEST(WavWriterTest, HeaderCarriesTrueSizesAfterEveryFlushSoAKilledWriterLeavesAPlayableFile) {
  ql::test::TempDir dir;
  const auto path = dir / "a.wav";
  auto w = WavWriter::create(path, {48000, 1, WavSampleFormat::Pcm16}).value();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(w.write_i16(static_cast<std::int16_t>(i)));
  ASSERT_TRUE(w.flush());
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(w.write_i16(7));  // buffered, never flushed
  // The writer is abandoned without finalize (a crash): the header covers
  // every flushed sample and the file plays.
  auto reader = open_wav(path);
  EXPECT_EQ(reader.frames(), 1000u);
  EXPECT_EQ(reader.format().bits_per_sample, 16u);
  std::vector<std::int16_t> pcm;
  ASSERT_EQ(reader.read_pcm16(2000, pcm).value(), 1000u);
  EXPECT_EQ(pcm.back(), 999);
  const auto sox = run_tool({"soxi", "-s", path.string()});
  if (sox.ran) {
    EXPECT_EQ(sox.out, "1000\n");
  }
}

TEST(WavWriterTest, AFileOnlyBeganIsStillAValidEmptyWav) {
  ql::test::TempDir dir;
  const auto path = dir / "a.wav";
  auto w = WavWriter::create(path, {48000, 1, WavSampleFormat::Float32}).value();
  auto reader = open_wav(path);
  EXPECT_EQ(reader.frames(), 0u);
  EXPECT_TRUE(reader.format().is_float);
  EXPECT_TRUE(audio_encoder::check_wav_complete(path));
}

TEST(WavWriterTest, AKilledWritersHeaderIsCompletedFromWhatTheFileHolds) {
  ql::test::TempDir dir;
  const auto path = dir / "a.wav";
  {
    auto w = WavWriter::create(path, {48000, 1, WavSampleFormat::Float32}).value();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(w.write_f32(0.25f));
    ASSERT_TRUE(w.flush());
    // Written past the header's last rewrite: 2048 more samples (a full
    // buffer each), then the process dies with a part of a sample on disk.
    for (int i = 0; i < 4096; ++i) ASSERT_TRUE(w.write_f32(-0.5f));
  }
  std::ofstream(path, std::ios::binary | std::ios::app) << "xy";
  const auto size_before = std::filesystem::file_size(path);
  EXPECT_EQ(open_wav(path).frames(), 1000u);

  auto completed = WavWriter::complete_header(path);
  ASSERT_TRUE(completed) << completed.error().message;
  const std::uint64_t on_disk = (size_before - kWavFloatHeaderBytes) / 4;
  EXPECT_EQ(completed->samples, on_disk);
  EXPECT_GE(on_disk, 1000u + 2048u);
  EXPECT_EQ(completed->spec.sample_rate, 48000u);
  EXPECT_EQ(completed->spec.format, WavSampleFormat::Float32);
  auto reader = open_wav(path);
  EXPECT_EQ(reader.frames(), on_disk);
  EXPECT_EQ(wav_samples_at(path, true, on_disk - 1, 1), std::vector<float>{-0.5f});
  const auto sox = run_tool({"soxi", "-s", path.string()});
  if (sox.ran) EXPECT_EQ(sox.out, fmt::format("{}\n", on_disk));
  // Completing it again changes nothing.
  EXPECT_EQ(WavWriter::complete_header(path).value().samples, on_disk);
}

// Float samples are described the way readers expect of anything but plain
// PCM: WAVE_FORMAT_EXTENSIBLE with the IEEE float sub-format, and a "fact"
// chunk with the frame count, kept true at every flush.
TEST(WavWriterTest, FloatFilesCarryTheExtensibleFormatAndAFactChunk) {
  ql::test::TempDir dir;
  const auto path = dir / "a.wav";
  auto w = WavWriter::create(path, {16000, 2, WavSampleFormat::Float32}).value();
  for (int i = 0; i < 2 * 300; ++i) ASSERT_TRUE(w.write_f32(0.125f));
  ASSERT_TRUE(w.flush());
  const std::string bytes = read_file(path).value();
  ASSERT_EQ(bytes.size(), kWavFloatHeaderBytes + 2 * 300 * 4);
  const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<std::uint8_t>(bytes[at]) |
                                                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8); };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(bytes.substr(48, 4), "fmt ");
  EXPECT_EQ(u32(52), 40u);
  EXPECT_EQ(u16(56), 0xFFFEu);      // WAVE_FORMAT_EXTENSIBLE
  EXPECT_EQ(u16(58), 2u);           // channels
  EXPECT_EQ(u32(60), 16000u);       // rate
  EXPECT_EQ(u32(64), 16000u * 8);   // bytes a second
  EXPECT_EQ(u16(68), 8u);           // block
  EXPECT_EQ(u16(70), 32u);          // bits
  EXPECT_EQ(u16(72), 22u);          // the extension's size
  EXPECT_EQ(u16(74), 32u);          // valid bits
  EXPECT_EQ(u32(76), 0x3u);         // front left and right
  EXPECT_EQ(bytes.substr(80, 16), std::string("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16));
  EXPECT_EQ(bytes.substr(96, 4), "fact");
  EXPECT_EQ(u32(100), 4u);
  EXPECT_EQ(u32(104), 300u);        // frames
  EXPECT_EQ(bytes.substr(108, 4), "data");
  EXPECT_EQ(u32(112), 2u * 300 * 4);
  EXPECT_EQ(u32(4), bytes.size() - 8);

  auto reader = open_wav(path);
  EXPECT_TRUE(reader.format().is_float);
  EXPECT_EQ(reader.frames(), 300u);
  EXPECT_TRUE(audio_encoder::check_wav_complete(path));
  const auto sox = run_tool({"soxi", path.string()});
  if (sox.ran) {
    EXPECT_EQ(sox.out.find("WARN"), std::string::npos) << sox.out;
    EXPECT_NE(sox.out.find("32-bit Floating Point PCM"), std::string::npos) << sox.out;
  }
  // The 16-bit files keep the plain header.
  auto pcm = WavWriter::create(dir / "b.wav", {16000, 1, WavSampleFormat::Pcm16}).value();
  ASSERT_TRUE(pcm.finalize());
  EXPECT_EQ(std::filesystem::file_size(dir / "b.wav"), kWavHeaderBytes);
}

// A float file an earlier version was writing when it was killed has the
// plain 16-byte "fmt " chunk: it is completed in its own layout.
TEST(WavWriterTest, AnEarlierVersionsFloatFileIsCompletedInItsOwnLayout) {
  ql::test::TempDir dir;
  const auto path = dir / "old.wav";
  std::string bytes = "RIFF";
  bytes += std::string("\x48\x00\x00\x00WAVEJUNK\x1c\x00\x00\x00", 16);
  bytes += std::string(28, '\0');
  bytes += std::string("fmt \x10\x00\x00\x00\x03\x00\x01\x00\x80\xbb\x00\x00\x00\xee\x02\x00\x04\x00\x20\x00", 24);
  bytes += std::string("data\x00\x00\x00\x00", 8);
  ASSERT_EQ(bytes.size(), kWavHeaderBytes);
  const float sample = 0.5f;
  for (int i = 0; i < 100; ++i) bytes.append(reinterpret_cast<const char*>(&sample), 4);
  ASSERT_TRUE(write_file_atomically(path, bytes));
  auto completed = WavWriter::complete_header(path);
  ASSERT_TRUE(completed) << completed.error().message;
  EXPECT_EQ(completed->samples, 100u);
  EXPECT_EQ(completed->spec.format, WavSampleFormat::Float32);
  EXPECT_EQ(std::filesystem::file_size(path), kWavHeaderBytes + 400);
  EXPECT_EQ(open_wav(path).frames(), 100u);
  EXPECT_EQ(wav_samples_at(dir / "old.wav", true, 0, 1).size(), 1u);
}

TEST(WavWriterTest, OnlyFilesLaidOutAsTheWriterLaysThemOutAreCompleted) {
  ql::test::TempDir dir;
  const auto foreign = dir / "foreign.wav";
  // A plain 44-byte-header WAV another program wrote.
  std::string bytes = "RIFF";
  bytes += std::string("\x24\x08\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\xbb\x00\x00"
                       "\x00\x77\x01\x00\x02\x00\x10\x00data\x00\x08\x00\x00", 36);
  bytes += std::string(2048, '\x01');
  ASSERT_TRUE(write_file_atomically(foreign, bytes));
  EXPECT_FALSE(WavWriter::complete_header(foreign));
  EXPECT_EQ(read_file(foreign).value(), bytes);
  const auto stub = dir / "stub.wav";
  ASSERT_TRUE(write_file_atomically(stub, "RIFF"));
  EXPECT_FALSE(WavWriter::complete_header(stub));
  EXPECT_FALSE(WavWriter::complete_header(dir / "missing.wav"));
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

  EXPECT_EQ(open_wav(rec / kMixedAudioFile).frames(), 6u);
  auto pcm = wav_samples_at(rec / kMixedAudioFile, false, 0, 10);
  const std::vector<float> want16{32767 / 32768.0f, -32767 / 32768.0f, 0.0f, 16383 / 32768.0f, -32767 / 32768.0f,
                                  0.0f};
  EXPECT_EQ(pcm, want16);
  EXPECT_TRUE(open_wav(rec / kMixedAudioF32File).format().is_float);
  EXPECT_EQ(wav_samples_at(rec / kMixedAudioF32File, true, 0, 10),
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
    if (auto r = audio_encoder::WavPcmReader::open(rec / kMixedAudioFile); r) frames = r->frames();
    if (frames >= 64 * 960) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(frames, 64u * 960u);
  EXPECT_EQ(read_file(rec / kCaptureAudioStatusFile).value(), R"({"complete":false,"samples":0,"nonzero_samples":0})");
  { auto gone = std::move(tx); }
  saver.join();
  EXPECT_EQ(open_wav(rec / kMixedAudioFile).frames(), 70u * 960u);
  EXPECT_TRUE(audio_encoder::check_wav_complete(rec / kMixedAudioFile));
}

TEST_F(SaveTaskTest, AStopWithNoAudioLeavesValidEmptyFilesAndACompleteStatus) {
  auto [tx, rx] = make_channel<AudioBlock>(0);
  { auto gone = std::move(tx); }
  ASSERT_TRUE(save_audio_to_wav(rec, std::move(rx)));
  EXPECT_EQ(read_file(rec / kCaptureAudioStatusFile).value(), R"({"complete":true,"samples":0,"nonzero_samples":0})");
  for (auto name : {kMixedAudioFile, kMixedAudioF32File}) {
    EXPECT_EQ(open_wav(rec / name).frames(), 0u);
    const auto sox = run_tool({"soxi", "-s", (rec / name).string()});
    if (sox.ran) {
      EXPECT_EQ(sox.out, "0\n") << sox.err;
    }
  }
}

TEST_F(SaveTaskTest, AudioLostOnTheWayToTheFilesLeavesTheFinishedCaptureMarkedIncomplete) {
  struct Case {
    const char* name;
    AudioPipelineDrops lost;
    bool complete;
  };
  const Case cases[] = {
      {"nothing lost", {}, true},
      {"live transcription queues only", {0, 0, 0, 5, 7}, true},
      {"microphone blocks", {3, 0, 0, 0, 0}, false},
      {"speaker blocks", {0, 1, 0, 0, 0}, false},
      {"mixed output", {0, 0, 2, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lost = std::make_shared<AudioPipelineDrops>();
    auto [tx, rx] = make_channel<AudioBlock>(0);
    ASSERT_TRUE(tx.try_send(AudioBlock(960, 0.25f)));
    *lost = c.lost;  // as the mixer does before its senders go
    { auto gone = std::move(tx); }
    SaveAudioOptions options;
    options.lost = lost;
    ASSERT_TRUE(save_audio_to_wav(rec, std::move(rx), options));
    EXPECT_EQ(read_file(rec / kCaptureAudioStatusFile).value(),
              fmt::format(R"({{"complete":{},"samples":960,"nonzero_samples":960}})", c.complete));
    EXPECT_TRUE(audio_encoder::check_wav_complete(rec / kMixedAudioFile));  // the files are finished either way
  }
}

// A save run on a thread of its own whose disk fills up and frees again
// when the test says so (the files' writes fail as a full disk's do).
struct FullDiskSave {
  std::filesystem::path folder;
  std::shared_ptr<std::atomic<int>> disk_full = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<AudioSaveReport> report = std::make_shared<AudioSaveReport>();
  std::vector<std::pair<std::string, double>> failures;  // error, seconds written
  std::vector<double> resumptions;                       // seconds lost
  std::mutex mutex;
  Sender<AudioBlock> tx;
  Receiver<AudioBlock> watch;
  std::optional<Result<SavedAudio>> result;
  std::thread saver;
  int sent = 0;

  explicit FullDiskSave(std::filesystem::path where) : folder(std::move(where)) {
    auto [sender, receiver] = make_channel<AudioBlock>(0);
    tx = std::move(sender);
    watch = receiver;
    saver = std::thread([this, rx = std::move(receiver)]() mutable {
      SaveAudioOptions options;
      options.report = report;
      options.write_fault_for_test = disk_full;
      options.on_write_failed = [this](const std::string& error, double at) {
        std::lock_guard lock(mutex);
        failures.emplace_back(error, at);
      };
      options.on_write_resumed = [this](double lost) {
        std::lock_guard lock(mutex);
        resumptions.push_back(lost);
      };
      result = save_audio_to_wav(folder, std::move(rx), options);
    });
  }
  ~FullDiskSave() {
    if (saver.joinable()) end();
  }
  // Block k holds 960 samples of a level no other block near it has.
  static float level(int k) { return 0.01f + 0.001f * static_cast<float>(k % 500); }
  void send(int blocks) {
    for (int i = 0; i < blocks; ++i, ++sent) ASSERT_TRUE(tx.try_send(AudioBlock(960, level(sent))));
  }
  // Until the save run has taken every block sent.
  void wait_taken() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (watch.size() != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(watch.size(), 0u);
  }
  void end() {
    { auto gone = std::move(tx); }
    saver.join();
  }
};

TEST_F(SaveTaskTest, AFullDiskKeepsTheAudioInMemoryAndWritesItWhenSpaceReturns) {
  FullDiskSave save(rec);
  save.send(100);
  save.wait_taken();
  save.disk_full->store(ENOSPC);
  save.send(200);
  save.wait_taken();
  save.disk_full->store(0);
  save.send(100);
  save.end();

  ASSERT_TRUE(save.result && *save.result) << (save.result ? save.result->error().message : "no result");
  EXPECT_EQ((*save.result)->lost_samples, 0u);
  EXPECT_EQ((*save.result)->samples, 400u * 960u);
  ASSERT_EQ(save.failures.size(), 1u);
  EXPECT_NE(save.failures[0].first.find("No space left on device"), std::string::npos) << save.failures[0].first;
  EXPECT_NEAR(save.failures[0].second, 2.0, 0.1);  // told when the first write after the 100th block failed
  EXPECT_EQ(save.resumptions, std::vector<double>{0.0});
  EXPECT_EQ(save.report->lost_samples(), 0u);
  EXPECT_EQ(read_file(rec / kCaptureAudioStatusFile).value(),
            R"({"complete":true,"samples":384000,"nonzero_samples":384000})");
  // Every block is in both files, in order.
  EXPECT_TRUE(audio_encoder::check_wav_complete(rec / kMixedAudioFile));
  for (int k : {0, 99, 100, 250, 299, 300, 399}) {
    EXPECT_EQ(wav_samples_at(rec / kMixedAudioF32File, true, static_cast<std::uint64_t>(k) * 960 + 5, 1),
              std::vector<float>{FullDiskSave::level(k)})
        << k;
  }
}

TEST_F(SaveTaskTest, AudioPastTheMemoryBoundIsLostAsSilenceAndTheTimeLineKept) {
  constexpr int kBound = static_cast<int>(kSaveBacklogLimitSamples / 960);  // a minute of blocks
  FullDiskSave save(rec);
  save.send(10);
  save.wait_taken();
  save.disk_full->store(ENOSPC);
  save.send(kBound + 100);
  save.wait_taken();
  save.disk_full->store(0);
  save.send(10);
  save.end();

  ASSERT_TRUE(save.result && *save.result);
  const auto& saved = **save.result;
  // About the last 100 blocks of the outage did not fit (the blocks not yet
  // written when the disk filled up count against the bound too).
  EXPECT_NEAR(static_cast<double>(saved.lost_samples), 100.0 * 960, 4.0 * 960);
  EXPECT_EQ(save.report->lost_samples(), saved.lost_samples);
  ASSERT_EQ(save.resumptions.size(), 1u);
  EXPECT_NEAR(save.resumptions[0], saved.lost_samples / 48000.0, 1e-9);
  // The files keep the whole time line: the lost stretch is silence, what
  // follows it is where it was recorded.
  const std::uint64_t total = static_cast<std::uint64_t>(kBound + 120) * 960;
  EXPECT_EQ(open_wav(rec / kMixedAudioFile).frames(), total);
  EXPECT_EQ(wav_samples_at(rec / kMixedAudioF32File, true, total - 20 * 960, 1), std::vector<float>{0.0f});
  EXPECT_EQ(wav_samples_at(rec / kMixedAudioF32File, true, total - 5 * 960, 1),
            std::vector<float>{FullDiskSave::level(kBound + 115)});
  const auto status = nlohmann::json::parse(read_file(rec / kCaptureAudioStatusFile).value());
  EXPECT_EQ(status["complete"], false);
  EXPECT_EQ(status["samples"], total);
  EXPECT_EQ(audio_loss_cause(save.report.get(), nullptr),
            fmt::format("{:.1f} s of the recording's audio could not be saved ({})", saved.lost_samples / 48000.0,
                        save.failures.at(0).first));
}

TEST_F(SaveTaskTest, ADiskStillFullAtTheEndLosesTheBacklogAndLeavesFilesThatPlay) {
  FullDiskSave save(rec);
  save.send(100);
  save.wait_taken();
  save.disk_full->store(ENOSPC);
  save.send(100);
  save.wait_taken();
  save.end();

  ASSERT_TRUE(save.result && *save.result) << save.result->error().message;
  const auto& saved = **save.result;
  EXPECT_TRUE(save.resumptions.empty());
  // What the files hold and what was lost make up the whole recording.
  EXPECT_EQ(saved.samples + saved.lost_samples, 200u * 960u);
  EXPECT_GE(saved.lost_samples, 100u * 960u);
  for (auto name : {kMixedAudioFile, kMixedAudioF32File}) {
    EXPECT_TRUE(audio_encoder::check_wav_complete(rec / name)) << name;
    const auto sox = run_tool({"soxi", "-s", (rec / name).string()});
    if (sox.ran) EXPECT_EQ(sox.exit_code, 0) << sox.err;
  }
  EXPECT_EQ(open_wav(rec / kMixedAudioFile).frames(), saved.samples);
  EXPECT_EQ(nlohmann::json::parse(read_file(rec / kCaptureAudioStatusFile).value())["complete"], false);
  EXPECT_TRUE(audio_loss_cause(save.report.get(), nullptr));
}

TEST_F(SaveTaskTest, ASnippetThatLostAudioCountsAsNotSavedARecordingReportsTheLoss) {
  for (const std::string id : {"snippet_20260101_000000_000_0001", "recording_20260101_000000"}) {
    SCOPED_TRACE(id);
    auto runtime = Runtime::manual();
    EventBus events;
    SettingsStores settings;
    auto failed = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = make_channel<AudioBlock>(0);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(tx.try_send(AudioBlock(960, 0.25f)));
    { auto gone = std::move(tx); }
    SaveAudioOptions options;
    options.report = std::make_shared<AudioSaveReport>();
    options.write_fault_for_test = std::make_shared<std::atomic<int>>(ENOSPC);  // full from the start
    RecorderApp app{*runtime, events, settings};
    runtime->block_on(run_audio_save_task(app, dir / id, std::move(rx), id, failed, options));
    EXPECT_EQ(failed->load(), id.starts_with("snippet_"));
    EXPECT_GT(options.report->lost_samples(), 0u);
  }
}

TEST(AudioLossCause, SaysWhatWasLostOrNothing) {
  AudioSaveReport report;
  EXPECT_EQ(audio_loss_cause(&report, nullptr), std::nullopt);
  report.note_failed_write("cannot write /r/mixed_audio.wav: No space left on device");
  EXPECT_EQ(audio_loss_cause(&report, nullptr), std::nullopt);  // written in the end: nothing lost
  AudioPipelineDrops drops{0, 0, 0, 3, 4};
  EXPECT_EQ(audio_loss_cause(nullptr, &drops), std::nullopt);  // the live queues only
  drops.mic_samples = 2;
  EXPECT_EQ(audio_loss_cause(nullptr, &drops),
            "Part of the recording's audio was lost while recording (2 microphone, 0 system audio and 0 mixed blocks "
            "dropped)");
  report.add_lost_samples(72'000);
  EXPECT_EQ(audio_loss_cause(&report, &drops),
            "1.5 s of the recording's audio could not be saved (cannot write /r/mixed_audio.wav: No space left on "
            "device)");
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
    // the other tests are checked with it; this one with the converter's
    // reader, which takes its header as RF64.)
    std::ifstream head(path, std::ios::binary);
    char tag[4];
    head.read(tag, 4);
    EXPECT_EQ(std::string(tag, 4), "RF64");
    EXPECT_EQ(open_wav(path).frames(), lead + marks.size());
    EXPECT_TRUE(audio_encoder::check_wav_complete(path));
    auto tail = wav_samples_at(path, name == kMixedAudioF32File, lead - 1, marks.size() + 1);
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

namespace ql::audio {
namespace {

// A real process records from the simulated backend and is killed without
// warning: its WAV file plays, losing nothing its header promised a second before.
TEST(SaveCrashTest, AKilledRecordingLeavesAWavThatSoxReadsMissingAtMostTheLastSecond) {
  ql::test::TempDir dir;
  const auto rec = dir / "recording_1";
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string program = ql::test::beside_test_program(QL_RECORD_UNTIL_KILLED), folder = rec.string();
  char* argv[] = {program.data(), folder.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string seen;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen.find("recording\n") == std::string::npos && std::chrono::steady_clock::now() < give_up) {
    pollfd fd{out[0], POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const auto started = std::chrono::steady_clock::now();
  if (seen.find("recording\n") == std::string::npos) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    FAIL() << "the recording process never started: " << seen;
  }
  // What the header promised a second before the kill must survive it. (Its
  // own pace is not measured here: on a loaded machine the simulated
  // microphone and the mixer fall behind the wall clock.)
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> promised;
  while (std::chrono::steady_clock::now() - started < std::chrono::seconds(3)) {
    if (auto reader = audio_encoder::WavPcmReader::open(rec / kMixedAudioFile))
      promised.emplace_back(std::chrono::steady_clock::now(), reader->frames());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  const double recorded = std::chrono::duration<double>(killed - started).count();
  ::waitpid(pid, nullptr, 0);
  std::uint64_t promised_before = 0;
  for (const auto& [when, frames] : promised)
    if (killed - when >= std::chrono::seconds(1)) promised_before = std::max(promised_before, frames);

  EXPECT_EQ(read_file(rec / kCaptureAudioStatusFile).value(), R"({"complete":false,"samples":0,"nonzero_samples":0})");
  const auto soxi = run_tool({"soxi", "-s", (rec / kMixedAudioFile).string()});
  if (!soxi.ran) GTEST_SKIP() << "sox is not installed";
  ASSERT_EQ(soxi.exit_code, 0) << soxi.err;
  const double samples = std::stod(soxi.out);
  EXPECT_GE(samples, static_cast<double>(promised_before));
  EXPECT_GT(samples, 0.0);
  EXPECT_LE(samples, (recorded + 0.1) * 48000.0);
  // Every sample the header promises is there to read.
  const auto read = run_tool({"sox", (rec / kMixedAudioFile).string(), "-t", "s16", "-"});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(static_cast<double>(read.out.size()), samples * 2);
  EXPECT_NE(read.out.find_first_not_of('\0'), std::string::npos);  // the microphone's tone, not silence
}

}  // namespace
}  // namespace ql::audio
