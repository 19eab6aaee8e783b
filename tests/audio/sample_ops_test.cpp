/*
 * Feeds short, hand-checkable sample vectors through mixing, PCM16 conversion and resampling and
 * compares every result with a value worked out in the test. Mixing consumes the two inputs and
 * appends to the output, so its tests look at all three vectors after the call. Exact comparison
 * is used where the test repeats the same float arithmetic, and a tolerance where rounding may
 * differ. The tests share only constants and a ramp helper, so they can run in any order.
 */
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "audio/mixing.hpp"
#include "audio/pcm.hpp"
#include "audio/resample.hpp"

namespace ql::audio {
namespace {

// NaN is unequal even to itself, so tests that expect it in a result use isnan or memcmp instead
// of EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each value is computed from its index, not by repeated addition, so rounding does not build up.
// With the defaults, value i is i itself.
std::vector<float> ramp(std::size_t n, float start = 0.0f, float step = 1.0f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + step * static_cast<float>(i);
  return v;
}

// ---- mixing ----

TEST(MixPendingSamples, MixesTheCommonLengthAndKeepsTheLongerRemainderInOrder) {
  const auto mic_src = ramp(480, 0.0f, 0.001f);
  auto mic = mic_src;
  auto speaker = std::vector<float>(300, 0.1f);
  std::vector<float> out = {0.25f};  // earlier output stays in front
  // Of 480 and 300 samples, 300 pairs are mixed and appended after the one earlier sample, giving
  // 301. The microphone keeps its last 180 samples for the next call.
  mix_pending_samples(mic, speaker, out, kMicMixGain, kSpeakerMixGain);

  ASSERT_EQ(out.size(), 301u);
  EXPECT_EQ(out[0], 0.25f);
  // The literal factors 1.0 and 0.7 pin the two gain constants: changing either one fails this
  // exact comparison.
  EXPECT_EQ(out[1], 0.0f * 1.0f + 0.1f * 0.7f);
  EXPECT_EQ(out[300], mic_src[299] * 1.0f + 0.1f * 0.7f);
  EXPECT_TRUE(speaker.empty());
  EXPECT_EQ(mic, std::vector<float>(mic_src.begin() + 300, mic_src.end()));

  // The speaker side can be the longer one just as well.
  std::vector<float> mic2(2, 0.0f), spk2 = {0.1f, 0.2f, 0.3f, 0.4f};
  // The mixer appends, so the output has to be emptied before its size can be checked again.
  out.clear();
  mix_pending_samples(mic2, spk2, out, kMicMixGain, kSpeakerMixGain);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_TRUE(mic2.empty());
  EXPECT_EQ(spk2, (std::vector<float>{0.3f, 0.4f}));
}

TEST(MixPendingSamples, AnEmptySideChangesNothing) {
  std::vector<float> mic = {0.5f, 0.5f}, speaker, out = {1.0f};
  mix_pending_samples(mic, speaker, out, kMicMixGain, kSpeakerMixGain);
  EXPECT_EQ(mic.size(), 2u);
  EXPECT_EQ(out, std::vector<float>{1.0f});
  // The same vectors with the roles swapped, so that now the microphone side is the empty one.
  // Waiting samples must survive until the other side delivers.
  mix_pending_samples(speaker, mic, out, kMicMixGain, kSpeakerMixGain);
  EXPECT_EQ(mic.size(), 2u);
  EXPECT_EQ(out.size(), 1u);
}

TEST(MixPendingSamples, ClampsToUnitRangeAndTurnsNonFiniteResultsIntoFullScale) {
  struct Case {
    float mic, speaker, expected;
  };
  // The speaker is scaled by 0.7 before the sum is clamped: 0.8 + 0.5 * 0.7 = 1.15 becomes 1.
  // Infinities keep their sign, while NaN has to come out as -1, not as silence.
  const Case cases[] = {
      {0.8f, 0.5f, 1.0f},     // 1.15 clamped
      {-0.8f, -0.5f, -1.0f},  // -1.15 clamped
      {0.5f, 0.5f, 0.5f + 0.5f * 0.7f},
      {kNaN, 0.0f, -1.0f},
      {0.0f, kNaN, -1.0f},
      {kInf, 0.0f, 1.0f},
      {-kInf, 0.0f, -1.0f},
      {kInf, -kInf, -1.0f},  // inf - inf is NaN
  };
  for (const auto& c : cases) {
    std::vector<float> mic = {c.mic}, speaker = {c.speaker}, out;
    mix_pending_samples(mic, speaker, out, kMicMixGain, kSpeakerMixGain);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], c.expected) << c.mic << " + " << c.speaker;
  }
}

// ---- PCM16 ----

TEST(Pcm16, ConvertsClampsAndTruncatesLowByteFirst) {
  struct Case {
    float in;
    std::int16_t out;
  };
  // The scale is 32767 and the fraction is cut off toward zero: 0.5 gives 16383.5 and so 16383,
  // and -0.5 gives -16383. Full scale is symmetric, so -32768 does not appear even for -inf.
  const Case cases[] = {
      {1.0f, 32767},   {-1.0f, -32767}, {1.5f, 32767},    {-2.0f, -32767}, {0.00001f, 0},
      {0.0f, 0},       {-0.0f, 0},      {0.5f, 16383},    {-0.5f, -16383}, {kNaN, -32767},
      {kInf, 32767},   {-kInf, -32767}, {1e-30f, 0},      {0.99999f, 32766},
  };
  std::vector<float> in;
  for (const auto& c : cases) in.push_back(c.in);
  const auto bytes = f32_to_pcm16_bytes(in);
  ASSERT_EQ(bytes.size(), in.size() * 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Joins the two bytes as an unsigned number first; the outer cast then restores the sign, so
    // 0x8001 reads as -32767.
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i]) |
                                             static_cast<std::uint16_t>(bytes[2 * i + 1]) << 8);
    EXPECT_EQ(v, cases[i].out) << "input " << cases[i].in;
  }
  EXPECT_EQ(bytes[0], 0xff);  // 32767 = 0x7fff, low byte first
  EXPECT_EQ(bytes[1], 0x7f);
  EXPECT_TRUE(f32_to_pcm16_bytes({}).empty());
}

TEST(Pcm16, AppendKeepsEarlierBytes) {
  std::vector<std::uint8_t> out = {0xaa};
  const float in[] = {-1.0f};
  append_pcm16_bytes(in, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xaa, 0x01, 0x80}));  // -32767 = 0x8001
}

// ---- resampling ----

TEST(ResampleAudio, DecimatesByAveragingAndDropsThePartialGroup) {
  // 4801 samples make 1600 groups of three with one left over, which must not yield an output.
  const auto in = ramp(4801, 0.0f, 0.0001f);
  const auto out = resample_audio(in, 48000, 16000);
  ASSERT_EQ(out.size(), 1600u);
  for (std::size_t j = 0; j < out.size(); ++j) {
    const float expected = (in[3 * j] + in[3 * j + 1] + in[3 * j + 2]) / 3.0f;
    ASSERT_EQ(out[j], expected) << j;
  }
  // Other exact divisors use the same rule.
  const std::vector<float> six = {1, 2, 3, 4, 5, 6, 7};
  // A ratio of 2 averages pairs, (1 + 2) / 2 = 1.5, and a ratio of 6 averages 1 to 6 into 3.5. The
  // seventh value fills no group either time.
  EXPECT_EQ(resample_audio(six, 32000, 16000), (std::vector<float>{1.5f, 3.5f, 5.5f}));
  EXPECT_EQ(resample_audio(six, 96000, 16000), (std::vector<float>{3.5f}));
  EXPECT_TRUE(resample_audio(std::vector<float>{1, 2}, 48000, 16000).empty());
}

TEST(ResampleAudio, InterpolatesWhenTheRatesDoNotDivide) {
  // 16 kHz -> 48 kHz: step 1/3; the last outputs hold the final input value.
  const std::vector<float> in = {0.0f, 0.3f, 0.6f, 0.9f};
  const auto up = resample_audio(in, 16000, 48000);
  ASSERT_EQ(up.size(), 12u);
  EXPECT_EQ(up[0], 0.0f);
  EXPECT_NEAR(up[1], 0.1f, 1e-6);
  EXPECT_NEAR(up[2], 0.2f, 1e-6);
  EXPECT_NEAR(up[3], 0.3f, 1e-6);
  // Output 8 sits at input position 8/3, two thirds of the way from 0.6 to 0.9, which is 0.8. From
  // output 9 on, the position is 3 or more and has no right neighbour.
  EXPECT_NEAR(up[8], 0.6f + 0.3f * (8.0f / 3.0f - 2.0f), 1e-5);
  for (std::size_t j = 9; j < 12; ++j) EXPECT_NEAR(up[j], 0.9f, 1e-6) << j;

  // 44.1 kHz -> 48 kHz: floor(441 / 0.91875) = 480 outputs, each between its neighbours.
  const auto in441 = ramp(441, 0.0f, 0.001f);
  const auto out48 = resample_audio(in441, 44100, 48000);
  ASSERT_EQ(out48.size(), 480u);
  const float step = 44100.0f / 48000.0f;
  float p = 0.0f;
  // The position is summed in float step by step because the comparison below is exact; j * step
  // would round differently.
  for (std::size_t j = 0; j < out48.size(); ++j, p += step) {
    const auto i = static_cast<std::size_t>(p);
    const float s0 = in441[std::min<std::size_t>(i, 440)];
    // The last input sample has no successor, so it is held.
    const float s1 = i + 1 < 441 ? in441[i + 1] : s0;
    ASSERT_EQ(out48[j], (s1 - s0) * (p - static_cast<float>(i)) + s0) << j;
  }

  // Downward without an exact divisor interpolates too.
  EXPECT_EQ(resample_audio(ramp(480), 48000, 44100).size(), 441u);
}

TEST(ResampleAudio, EqualRatesCopyAndEmptyInputOrZeroRateGiveNothing) {
  const std::vector<float> in = {0.1f, -0.2f, kNaN, 0.4f};
  const auto copy = resample_audio(in, 44100, 44100);
  ASSERT_EQ(copy.size(), in.size());
  // Compares the raw bytes, since the NaN in the input would fail a comparison by value.
  EXPECT_EQ(std::memcmp(copy.data(), in.data(), in.size() * sizeof(float)), 0);

  const std::pair<std::uint32_t, std::uint32_t> rates[] = {{48000, 16000}, {16000, 48000}, {1, 1}};
  for (auto [s, t] : rates) EXPECT_TRUE(resample_audio({}, s, t).empty());

  const std::pair<std::uint32_t, std::uint32_t> zero_rates[] = {{0, 48000}, {48000, 0}, {0, 0}};
  for (auto [s, t] : zero_rates) EXPECT_TRUE(resample_audio(in, s, t).empty()) << s << "->" << t;
}

TEST(ResampleAudio, NonFiniteSamplesStayLocalAndNeverCrash) {
  std::vector<float> in(48, 0.25f);
  // Index 4 falls in the group 3 to 5, which is output 1, so outputs 0 and 2 must stay untouched.
  in[4] = kNaN;
  in[20] = kInf;
  const auto down = resample_audio(in, 48000, 16000);
  ASSERT_EQ(down.size(), 16u);
  EXPECT_TRUE(std::isnan(down[1]));
  EXPECT_EQ(down[0], 0.25f);
  EXPECT_EQ(down[2], 0.25f);
  const auto up = resample_audio(in, 44100, 48000);
  // 48 / 0.91875 is 52.2, so 52 outputs: bad sample values must not disturb the position or the
  // count.
  EXPECT_EQ(up.size(), 52u);
  EXPECT_EQ(up.back(), 0.25f);
}

TEST(ResampleAudio, LongInputsStayOnTime) {
  // Ten seconds at 44.1 kHz in one call (a whole file, not a capture block):
  // output j must sit at input position j * 44100 / 48000.
  const std::size_t n = 441000;
  const auto in = ramp(n);  // value == index, exact in float up to 2^24
  const auto out = resample_audio(in, 44100, 48000);
  ASSERT_EQ(out.size(), 480000u);
  for (std::size_t j : {std::size_t{1000}, std::size_t{100000}, std::size_t{300000}, std::size_t{479000}}) {
    // As each input value is its own index, an output directly shows the position it was read
    // from: j = 1000 must give 918.75. Any drift that grows with the length breaks the 0.05
    // tolerance at the later points.
    const double expected = static_cast<double>(j) * 44100.0 / 48000.0;
    EXPECT_NEAR(out[j], expected, 0.05) << j;
  }
  // Output 479999 lies at 440999.08, past the last input index, so it holds the final value.
  EXPECT_EQ(out.back(), static_cast<float>(n - 1));
}

// Past the float-position limit, counts are exact: whole seconds stay
// whole seconds on exact ratios.
TEST(ResampleAudio, LongInputsGiveTheExactSampleCount) {
  const struct {
    std::uint32_t source, target;
    std::size_t seconds;
  } cases[] = {{48000, 44100, 1}, {96000, 44100, 1}, {48000, 22050, 1}, {44100, 48000, 1},
               {16000, 44100, 3}, {48000, 44100, 60}, {22050, 48000, 2}};
  for (const auto& c : cases) {
    const auto out = resample_audio(std::vector<float>(c.source * c.seconds, 0.25f), c.source, c.target);
    EXPECT_EQ(out.size(), c.target * c.seconds) << c.source << "->" << c.target;
  }
  // One sample short of a whole second: the count rounds down.
  EXPECT_EQ(resample_audio(std::vector<float>(47999, 0.0f), 48000, 44100).size(), 44099u);
}

TEST(ResampleAudio, IntoReusesTheBufferAndReplacesItsContents) {
  std::vector<float> out(5000, 9.0f);
  const auto* before = out.data();
  resample_audio_into(ramp(480), 48000, 16000, out);
  EXPECT_EQ(out.size(), 160u);
  // 160 results fit in the existing capacity of at least 5000, so the storage must not move.
  // Callers can thus reuse one buffer without a new allocation.
  EXPECT_EQ(out.data(), before);
  EXPECT_EQ(out[0], 1.0f);
}

}  // namespace
}  // namespace ql::audio
