// The WAV tools on real files: durations, joining, cutting, and the 16 kHz
// mono chunks written for speech services.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "audio/wav_file.hpp"
#include "recordings/wav_tools.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_bytes.hpp"

namespace ql::recordings {
namespace {

namespace fs = std::filesystem;
using audio::WavSampleFormat;
using audio::WavSpec;

// Writes integer samples (interleaved) in `format`.
void write_int_wav(const fs::path& path, WavSpec spec, const std::vector<std::int16_t>& samples) {
  auto writer = WavWriter::create(path, spec);
  ASSERT_TRUE(writer) << writer.error().message;
  for (auto s : samples) ASSERT_TRUE(writer->write_i16(s));
  ASSERT_TRUE(writer->finalize());
}
void write_f32_wav(const fs::path& path, WavSpec spec, const std::vector<float>& samples) {
  auto writer = WavWriter::create(path, spec);
  ASSERT_TRUE(writer) << writer.error().message;
  for (auto s : samples) ASSERT_TRUE(writer->write_f32(s));
  ASSERT_TRUE(writer->finalize());
}
// A ramp of `count` samples, wrapping within 16 bits: every position holds
// a value that says where it came from.
std::vector<std::int16_t> ramp(std::size_t count, int start = 0) {
  // The modulus keeps values below 30000, inside the 16-bit limit of 32767. A long ramp repeats:
  // ramp(3, 29999) gives 29999, 0, 1.
  std::vector<std::int16_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>((start + static_cast<int>(i)) % 30000);
  return out;
}
// The outer result tells a read failure and the inner optional the end of the samples, hence the
// double dereference. EXPECT with an early return stands in for ASSERT, which cannot be used in a
// function that returns a value.
std::vector<std::int16_t> read_ints(const fs::path& path) {
  std::vector<std::int16_t> out;
  auto reader = WavReader::open(path);
  EXPECT_TRUE(reader) << path;
  if (!reader) return out;
  while (true) {
    auto s = reader->read_i16();
    EXPECT_TRUE(s);
    if (!s || !*s) break;
    out.push_back(**s);
  }
  return out;
}
std::vector<float> read_floats(const fs::path& path) {
  std::vector<float> out;
  auto reader = WavReader::open(path);
  EXPECT_TRUE(reader) << path;
  if (!reader) return out;
  while (true) {
    auto s = reader->read_f32();
    EXPECT_TRUE(s);
    if (!s || !*s) break;
    out.push_back(**s);
  }
  return out;
}

struct WavToolsTest : ::testing::Test {
  fs::path at(const std::string& name) const { return dir.path() / name; }
  ql::test::TempDir dir;
};

TEST_F(WavToolsTest, SplitCutsBetweenFramesAtTheRequestedMillisecond) {
  // 10 s of mono 48 kHz, cut at 4 s: 4 x 48000 and 6 x 48000 samples.
  const auto source = ramp(480000);
  write_int_wav(at("src.wav"), {48000, 1, WavSampleFormat::Pcm16}, source);
  ASSERT_EQ(wav_duration_ms(at("src.wav")), 10000u);

  // The folders a and b do not exist yet; the split creates them.
  auto counts = split_at_ms(at("src.wav"), 4000, at("a/first.wav"), at("b/second.wav"));
  ASSERT_TRUE(counts) << counts.error().message;
  // 4000 ms x 48000 / 1000 = 192000 samples, and the remaining 288000 go to the second file.
  EXPECT_EQ(*counts, (SplitSampleCounts{192000, 288000}));
  EXPECT_EQ(wav_duration_ms(at("a/first.wav")), 4000u);
  EXPECT_EQ(wav_duration_ms(at("b/second.wav")), 6000u);
  auto first = read_ints(at("a/first.wav"));
  auto second = read_ints(at("b/second.wav"));
  // Joined again, the parts must equal the source, so no sample is lost, doubled or moved at the
  // cut. The second part starts at 192000 % 30000 = 12000 in the ramp, not at a fresh 0.
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(first, source);

  // Stereo: the cut never falls inside a frame. 7 ms at 1000 Hz is frame 7.
  write_int_wav(at("st.wav"), {1000, 2, WavSampleFormat::Pcm16}, ramp(40));
  auto stereo = split_at_ms(at("st.wav"), 7, at("s1.wav"), at("s2.wav"));
  ASSERT_TRUE(stereo) << stereo.error().message;
  // Counts are samples over both channels: 7 frames x 2 = 14, and 40 - 14 = 26.
  EXPECT_EQ(*stereo, (SplitSampleCounts{14, 26}));
  EXPECT_EQ(read_ints(at("s2.wav")), ramp(26, 14));
}

TEST_F(WavToolsTest, SplitRefusesCutsOutsideTheRecording) {
  write_int_wav(at("src.wav"), {16000, 1, WavSampleFormat::Pcm16}, ramp(16000));  // 1000 ms
  struct Case {
    std::uint64_t ms;
    std::string error;
  };
  const std::string range = "ms is out of range for this recording (1000ms total)";
  // A cut must leave audio on both sides, so 0 and the full 1000 ms are refused. The largest
  // 64-bit value would overflow when multiplied by the rate and gets its own error, not a wrapped
  // position that happens to fit.
  for (const auto& c : std::vector<Case>{
           {0, "split_at_ms 0" + range},
           {1000, "split_at_ms 1000" + range},
           {5000, "split_at_ms 5000" + range},
           {std::numeric_limits<std::uint64_t>::max(), "split_at_ms overflow"},
       }) {
    auto counts = split_at_ms(at("src.wav"), c.ms, at("x1.wav"), at("x2.wav"));
    ASSERT_FALSE(counts) << c.ms;
    EXPECT_EQ(counts.error().message, c.error);
    EXPECT_FALSE(fs::exists(at("x1.wav"))) << c.ms;
  }
  // 999 ms is the last frame boundary inside: 15984 + 16 samples.
  auto last = split_at_ms(at("src.wav"), 999, at("x1.wav"), at("x2.wav"));
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, (SplitSampleCounts{15984, 16}));
  // A rate so low that the cut lands in frame 0.
  write_int_wav(at("slow.wav"), {100, 1, WavSampleFormat::Pcm16}, ramp(100));
  // 9 x 100 / 1000 is 0.9, cut down to frame 0, which would leave the first file empty. A nonzero
  // millisecond is therefore not enough; the frame it maps to counts.
  auto early = split_at_ms(at("slow.wav"), 9, at("y1.wav"), at("y2.wav"));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "split_at_ms 9ms is out of range for this recording (1000ms total)");
}

TEST_F(WavToolsTest, ConcatJoinsInOrderAndKeepsTheFormat) {
  const WavSpec spec{48000, 2, WavSampleFormat::Pcm16};
  write_int_wav(at("a.wav"), spec, ramp(1000, 0));
  write_int_wav(at("b.wav"), spec, ramp(600, 5000));
  // b comes before a, so the result shows that list order counts and not name order.
  const std::vector<fs::path> inputs{at("b.wav"), at("a.wav")};
  auto count = concat_wavs(inputs, at("out/joined.wav"));
  ASSERT_TRUE(count) << count.error().message;
  // Samples over both channels, not frames: 600 + 1000, or 800 stereo frames.
  EXPECT_EQ(*count, 1600u);
  auto expected = ramp(600, 5000);
  auto a = ramp(1000, 0);
  expected.insert(expected.end(), a.begin(), a.end());
  EXPECT_EQ(read_ints(at("out/joined.wav")), expected);
  auto reader = WavReader::open(at("out/joined.wav"));
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->format(), WavReader::open(at("a.wav"))->format());

  // One input is a copy; 8-bit and float files pass unchanged.
  write_int_wav(at("u8.wav"), {8000, 1, WavSampleFormat::Pcm8}, {-128, -1, 0, 1, 127});
  // WAV keeps 8-bit samples unsigned, while the reader and writer deal in signed values from -128
  // to 127. Both ends of that range and the values around zero must survive the conversions.
  ASSERT_EQ(concat_wavs(std::vector<fs::path>{at("u8.wav")}, at("u8copy.wav")), 5u);
  EXPECT_EQ(read_ints(at("u8copy.wav")), (std::vector<std::int16_t>{-128, -1, 0, 1, 127}));
  // These values expose a detour through 16-bit integers: -1.5 would be clamped, and the denormal
  // and 1e-7 would round to zero.
  const std::vector<float> floats{0.25f, -1.5f, std::numeric_limits<float>::denorm_min(), 1e-7f};
  write_f32_wav(at("f.wav"), {44100, 2, WavSampleFormat::Float32}, floats);
  ASSERT_EQ(concat_wavs(std::vector<fs::path>{at("f.wav"), at("f.wav")}, at("ff.wav")), 8u);
  auto both = read_floats(at("ff.wav"));
  ASSERT_EQ(both.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(both[i], floats[i % 4]) << i;
}

TEST_F(WavToolsTest, ConcatRefusals) {
  write_int_wav(at("48k.wav"), {48000, 1, WavSampleFormat::Pcm16}, ramp(10));
  write_int_wav(at("16k.wav"), {16000, 1, WavSampleFormat::Pcm16}, ramp(10));
  write_f32_wav(at("f48k.wav"), {48000, 1, WavSampleFormat::Float32}, {0.5f});
  write_int_wav(at("24.wav"), {48000, 1, WavSampleFormat::Pcm24}, {5, 6});

  EXPECT_EQ(concat_wavs({}, at("none.wav")).error().message, "concat_wavs: no input files provided");
  const auto missing = at("missing.wav");
  // The first input sets the format that the others are compared with, and a failure to open it
  // has its own message.
  EXPECT_EQ(concat_wavs(std::vector<fs::path>{missing}, at("o.wav")).error().message,
            "opening first WAV input: " + missing.string());
  EXPECT_EQ(concat_wavs(std::vector<fs::path>{at("48k.wav"), missing}, at("o.wav")).error().message,
            "opening WAV input: " + missing.string());
  EXPECT_EQ(concat_wavs(std::vector<fs::path>{at("48k.wav"), at("16k.wav")}, at("o.wav")).error().message,
            "WAV spec mismatch on " + at("16k.wav").string() +
                ": got 1 ch, 16000 Hz, 16-bit integer, expected 1 ch, 48000 Hz, 16-bit integer. All sources must "
                "share sample rate / channels / bit depth.");
  EXPECT_EQ(concat_wavs(std::vector<fs::path>{at("48k.wav"), at("f48k.wav")}, at("o.wav")).error().message,
            "WAV spec mismatch on " + at("f48k.wav").string() +
                ": got 1 ch, 48000 Hz, 32-bit float, expected 1 ch, 48000 Hz, 16-bit integer. All sources must "
                "share sample rate / channels / bit depth.");
  EXPECT_FALSE(fs::exists(at("o.wav"))) << "refused before the output was created";

  // 24-bit passes the check but its first sample is too wide; the partial
  // output stays, readable.
  auto wide = concat_wavs(std::vector<fs::path>{at("24.wav")}, at("o24.wav"));
  ASSERT_FALSE(wide);
  EXPECT_TRUE(fs::exists(at("o24.wav")));
  EXPECT_TRUE(WavReader::open(at("o24.wav")));

  // The output's folder cannot be made: the creation reports it.
  ql::test::write_bytes(at("file"), "x");
  EXPECT_EQ(concat_wavs(std::vector<fs::path>{at("48k.wav")}, at("file/o.wav")).error().message,
            "creating output WAV: " + at("file/o.wav").string());
}

TEST_F(WavToolsTest, Durations) {
  // 44100 x 2 x 3 / 2 + 2 = 132302 samples, or 66151 frames. That is about 1500.02 ms, which the
  // millisecond function cuts to 1500 while the one in seconds keeps the extra frame.
  write_int_wav(at("stereo.wav"), {44100, 2, WavSampleFormat::Pcm16}, ramp(44100 * 2 * 3 / 2 + 2));  // 1.5 s + 1 frame
  EXPECT_EQ(wav_duration_ms(at("stereo.wav")), 1500u);
  EXPECT_DOUBLE_EQ(*wav_duration_seconds(at("stereo.wav")), (44100.0 * 1.5 + 1) / 44100.0);

  const auto missing = at("missing.wav");
  EXPECT_EQ(wav_duration_ms(missing).error().message, "opening WAV for duration: " + missing.string());
  auto secs = wav_duration_seconds(missing);
  ASSERT_FALSE(secs);
  EXPECT_TRUE(secs.error().message.starts_with("Failed to open audio file for duration: ")) << secs.error().message;

  // The bytes are put together directly to get a header with rate 0, which both functions must
  // catch before dividing by it.
  ql::test::WavBytesSpec zero_rate;
  zero_rate.channels = 1;
  zero_rate.sample_rate = 0;
  ql::test::write_bytes(at("zero.wav"), ql::test::wav_bytes(zero_rate, std::string(20, '\0')));
  EXPECT_EQ(wav_duration_ms(at("zero.wav")).error().message, "WAV header has sample_rate=0: " + at("zero.wav").string());
  EXPECT_EQ(wav_duration_seconds(at("zero.wav")).error().message, "WAV sample rate is zero");
}

TEST_F(WavToolsTest, ChunkSamplesAreScaledRoundedAndClamped) {
  auto writer = WavWriter::create(at("c.wav"), {16000, 1, WavSampleFormat::Pcm16});
  ASSERT_TRUE(writer);
  // Samples are limited to -1..1 and scaled by 32767. 0.5 gives 16383.5, rounded away from zero to
  // 16384; -1.5 ends at -32767, so -32768 is not reached. NaN becomes 0, as converting it straight
  // to an integer is undefined in C++.
  const std::vector<std::pair<float, std::int16_t>> cases{
      {0.5f, 16384}, {1.5f, 32767}, {-1.5f, -32767}, {-0.5f, -16384}, {0.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 32767},
      {1.0f / 32767.0f * 0.49f, 0}};
  std::uint64_t count = 0;
  // count is passed by reference and goes up by one per sample written, so one counter can run
  // through a whole chunk.
  for (const auto& [value, expected] : cases) ASSERT_TRUE(write_chunk_sample(*writer, value, count));
  ASSERT_TRUE(writer->finalize());
  EXPECT_EQ(count, cases.size());
  auto written = read_ints(at("c.wav"));
  ASSERT_EQ(written.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(written[i], cases[i].second) << cases[i].first;

  EXPECT_EQ(wav_chunk_int_scale(8), 127.0f);
  EXPECT_EQ(wav_chunk_int_scale(16), 32767.0f);
  EXPECT_EQ(wav_chunk_int_scale(24), 8388607.0f);
  // A float holds 24 significant bits, so 2147483647 has no exact form and becomes 2147483648,
  // while 8388607 above is still exact.
  EXPECT_EQ(wav_chunk_int_scale(32), 2147483648.0f);
  EXPECT_EQ(wav_chunk_range_overflow_error(), "WAV chunk range overflow");
  EXPECT_EQ(resampled_wav_size_error(), "Resampled WAV size overflow");
}

TEST_F(WavToolsTest, ChunksAreMonoAt16kHz) {
  // Stereo float at 48 kHz: every third frame's channel average.
  std::vector<float> stereo;
  // The first channel rises by 1/8000 a frame and the second stays silent, so each averaged value
  // tells which frame it came from. The highest, 4799 / 8000, stays below 1 and is not clamped.
  for (int k = 0; k < 4800; ++k) {
    stereo.push_back(static_cast<float>(k) / 8000.0f);
    stereo.push_back(0.0f);
  }
  write_f32_wav(at("f.wav"), {48000, 2, WavSampleFormat::Float32}, stereo);
  auto reader = WavReader::open(at("f.wav"));
  ASSERT_TRUE(reader);
  // The chunk starts where the reader stands, so the caller seeks first.
  ASSERT_TRUE(reader->seek_frame(1200));
  // 2400 frames at 48000 Hz are 50 ms, so the chunk has 2400 x 16000 / 48000 = 800 samples.
  auto count = write_wav_chunk_f32(*reader, 2, 48000, 2400, at("chunk.wav"));
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(*count, 800u);
  auto chunk = read_ints(at("chunk.wav"));
  ASSERT_EQ(chunk.size(), 800u);
  for (std::size_t i = 0; i < chunk.size(); i += 97) {
    // Output i comes from input frame 1200 + 3i, and halving averages it with the silent channel.
    // For i = 97 that is frame 1491: 1491 / 8000 / 2 x 32767 is about 3053.47.
    const float value = static_cast<float>(1200 + 3 * i) / 8000.0f / 2.0f;
    EXPECT_NEAR(chunk[i], std::round(value * 32767.0f), 1.0) << i;
  }
  auto format = WavReader::open(at("chunk.wav"))->format();
  EXPECT_EQ(format.sample_rate, 16000u);
  EXPECT_EQ(format.channels, 1u);
  EXPECT_EQ(format.bits_per_sample, 16u);

  // 8 kHz integer upsampled: halfway values between frames.
  write_int_wav(at("i.wav"), {8000, 1, WavSampleFormat::Pcm16}, {0, 100, 200, 300});
  auto ints = WavReader::open(at("i.wav"));
  ASSERT_TRUE(ints);
  // Doubling the rate puts the outputs at input positions 0, 0.5, 1 and so on up to 3.5. A half
  // position takes the mean of its neighbours, such as 50 between 0 and 100; the last has no frame
  // after it and repeats 300.
  ASSERT_EQ(write_wav_chunk_int(*ints, 1, 8000, 4, at("up.wav"), wav_chunk_int_scale(16)), 8u);
  auto up = read_ints(at("up.wav"));
  const std::vector<std::int16_t> expected{0, 50, 100, 150, 200, 250, 300, 300};
  EXPECT_EQ(up, expected);

  // A file shorter than the plan.
  auto short_reader = WavReader::open(at("i.wav"));
  // Asks for 5 frames of a file with 4: running out is an error, not a shorter chunk. Each call
  // takes a newly opened reader, because reading moves its position.
  auto over = write_wav_chunk_int(*short_reader, 1, 8000, 5, at("over.wav"), 32767.0f);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "WAV ended before the planned chunk boundary");
  // The wrong kind of reader for the float writer.
  auto wrong = WavReader::open(at("i.wav"));
  auto refused = write_wav_chunk_f32(*wrong, 1, 8000, 4, at("wrong.wav"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Failed to decode float WAV sample: ")) << refused.error().message;
  // A destination that cannot be created.
  auto again = WavReader::open(at("i.wav"));
  // Split and concat make missing folders for their outputs, but the chunk writer does not: the
  // caller must provide the folder.
  auto uncreated = write_wav_chunk_int(*again, 1, 8000, 4, at("no/such/dir/c.wav"), 32767.0f);
  ASSERT_FALSE(uncreated);
  EXPECT_TRUE(uncreated.error().message.starts_with("Failed to create temporary WAV chunk: "));
}

TEST_F(WavToolsTest, WriterStoresIntegersInItsOwnDepth) {
  struct Case {
    WavSampleFormat format;
    std::int16_t value;
    bool fits;
  };
  // 8-bit is tested at both limits and one step past each, as a value that does not fit must be
  // refused, not wrapped. The deeper formats take the 16-bit extremes.
  for (const auto& c : std::vector<Case>{{WavSampleFormat::Pcm8, -128, true},
                                         {WavSampleFormat::Pcm8, 127, true},
                                         {WavSampleFormat::Pcm8, 128, false},
                                         {WavSampleFormat::Pcm8, -129, false},
                                         {WavSampleFormat::Pcm24, -32768, true},
                                         {WavSampleFormat::Pcm32, 32767, true}}) {
    auto writer = WavWriter::create(at("d.wav"), {8000, 1, c.format});
    ASSERT_TRUE(writer);
    EXPECT_EQ(static_cast<bool>(writer->write_i16(c.value)), c.fits) << c.value;
    EXPECT_FALSE(writer->write_f32(0.5f)) << "an integer file takes no floats";
    // A refused write does not spoil the writer: it can still be finalised, even when no sample
    // was accepted.
    ASSERT_TRUE(writer->finalize());
    if (!c.fits) continue;
    auto reader = WavReader::open(at("d.wav"));
    ASSERT_TRUE(reader);
    // Read as 32-bit, which is wide enough for each depth tested.
    auto wide = reader->read_i32();
    ASSERT_TRUE(wide && *wide);
    // The number is stored as it is, not scaled to the new depth: -32768 in a 24-bit file comes
    // back as -32768, not -8388608.
    EXPECT_EQ(**wide, c.value);
  }
}

}  // namespace
}  // namespace ql::recordings
