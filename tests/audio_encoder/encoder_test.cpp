/*
 * Runs the converter with real FFmpeg codecs on generated WAV files and checks both the audio and
 * what is left in the folder. The usual path is to write a tone, encode it to M4A, decode it back
 * and compare frame counts, then list the directory so that a stray temporary file shows up.
 * Further tests cover the parts around it: the WAV completeness check, the PCM16 reader, the
 * per-file lock registry and the sweep of old temporary files. Tests that expect a refusal also
 * check that the original recording or the earlier M4A is still there.
 */
#include "audio_encoder/encoder.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>

#include "audio_encoder/audio_file_lock.hpp"
#include "audio_encoder/wav_pcm.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_bytes.hpp"

namespace ql::audio_encoder {
namespace {

using test::tone_pcm16;
using test::wav_bytes;
using test::WavBytesSpec;
using test::write_bytes;

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
// Dot files are included, which is how a leftover temporary file makes a test fail.
std::vector<std::string> folder_entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets its own folder, codecs and converter. The converter is built from codecs_, so
// codecs_ has to be declared before it.
class AudioConverterTest : public ::testing::Test {
 protected:
  // The spec's rate and channel count shape both the header and the tone, but the samples are
  // 16-bit whatever spec.bits says. An existing file of that name is replaced.
  std::filesystem::path write_tone_wav(const std::string& name, double seconds, WavBytesSpec spec = {}) {
    auto path = dir_ / name;
    write_bytes(path, wav_bytes(spec, tone_pcm16(spec.sample_rate, spec.channels, seconds)));
    return path;
  }
  // Decoded frames of `path` at its own rate.
  std::uint64_t decoded_frames(const std::filesystem::path& path) {
    // ASSERT macros return without a value, so a function that returns a count can only use
    // EXPECT.
    auto decoder = codecs_->open_audio_decoder(path);
    EXPECT_TRUE(decoder) << decoder.error().message;
    std::uint64_t samples = 0;
    while (true) {
      auto block = (*decoder)->read();
      EXPECT_TRUE(block);
      // Counted before the end test, because the block that ends the stream may still carry
      // samples.
      samples += block->samples.size();
      if (block->end_of_stream) break;
    }
    // The blocks count samples of all channels together: ten seconds of 48 kHz stereo are 960000
    // samples, or 480000 frames.
    return samples / (*decoder)->layout().channels;
  }

  test::TempDir dir_;
  std::shared_ptr<platform::MediaCodecs> codecs_ = platform::make_ffmpeg_media_codecs();
  AudioConverter converter_{codecs_};
};

TEST_F(AudioConverterTest, TenSecondWavDecodesBackToItsFramesAndLeavesNoTemporaryFile) {
  auto wav = write_tone_wav("mixed_audio.wav", 10.0);
  auto m4a = dir_ / "mixed_audio.m4a";
  auto encoded = converter_.encode_wav_to_m4a(wav, m4a);
  ASSERT_TRUE(encoded) << encoded.error().message;
  EXPECT_EQ(*encoded, m4a);
  const auto frames = decoded_frames(m4a);
  // AAC codes blocks of 1024 samples and pads the ends, so the decoded length need not match
  // exactly. The tolerance of 2048 frames is about 43 ms.
  EXPECT_NEAR(static_cast<double>(frames), 480000.0, 2048.0);
  auto decoder = codecs_->open_audio_decoder(m4a);
  EXPECT_EQ((*decoder)->layout(), (platform::PcmLayout{48000, 2}));
  EXPECT_EQ(folder_entries(dir_.path()), (std::vector<std::string>{"mixed_audio.m4a", "mixed_audio.wav"}));
}

TEST_F(AudioConverterTest, WavsOfOtherFormsCompressToTheirDuration) {
  struct Case {
    const char* what;
    WavBytesSpec spec;
  };
  const Case cases[] = {
      {"mono 16-bit", {.channels = 1}},
      {"44.1 kHz resampled to 48 kHz", {.sample_rate = 44100}},
      {"RF64 header", {.rf64 = true}},
  };
  // The file names repeat, so each round after the first also replaces the M4A of the round
  // before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto wav = write_tone_wav("in.wav", 2.0, c.spec);
    auto encoded = converter_.encode_wav_to_m4a(wav, dir_ / "out.m4a");
    ASSERT_TRUE(encoded) << encoded.error().message;
    // Every case ends at 48 kHz: the 88200 frames of the 44.1 kHz input also become about 96000.
    // Without resampling the count would miss by 7800, well outside the tolerance.
    EXPECT_NEAR(static_cast<double>(decoded_frames(dir_ / "out.m4a")), 96000.0, 2048.0);
  }
}

TEST_F(AudioConverterTest, WavStillBeingWrittenIsRefusedAndNothingIsProduced) {
  WavBytesSpec growing;
  growing.riff_size_error = -4096;  // the header covers less than the file holds
  auto wav = dir_ / "mixed_audio.wav";
  write_bytes(wav, wav_bytes(growing, tone_pcm16(48000, 2, 1.0)));
  auto encoded = converter_.encode_wav_to_m4a(wav, dir_ / "mixed_audio.m4a");
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message,
            "The WAV is incomplete; the original recording was kept. Try again after recording finishes.");
  // The WAV stands alone: a refused encode leaves neither an M4A nor a temporary file.
  EXPECT_EQ(folder_entries(dir_.path()), (std::vector<std::string>{"mixed_audio.wav"}));
}

TEST_F(AudioConverterTest, OldM4aIsReplacedOnlyByAVerifiedNewOne) {
  auto m4a = dir_ / "mixed_audio.m4a";
  write_bytes(m4a, "old file");
  WavBytesSpec empty_tail;
  // The header now claims two bytes more than the file holds, so the encode is refused and the
  // earlier M4A must keep its bytes.
  empty_tail.riff_size_error = 2;
  auto wav = dir_ / "mixed_audio.wav";
  write_bytes(wav, wav_bytes(empty_tail, tone_pcm16(48000, 2, 0.5)));
  ASSERT_FALSE(converter_.encode_wav_to_m4a(wav, m4a));
  EXPECT_EQ(read_all(m4a), "old file");

  // Writes a complete WAV to the same path, so the second attempt differs from the first only in
  // its input.
  write_tone_wav("mixed_audio.wav", 1.0);
  ASSERT_TRUE(converter_.encode_wav_to_m4a(wav, m4a));
  EXPECT_NE(read_all(m4a), "old file");
  EXPECT_TRUE(converter_.verify_audio_decodes(m4a));
}

TEST_F(AudioConverterTest, EncodingAgainAfterTheWavWasRemovedReusesTheM4a) {
  auto wav = write_tone_wav("mixed_audio.wav", 1.0);
  auto m4a = dir_ / "mixed_audio.m4a";
  ASSERT_TRUE(converter_.encode_wav_to_m4a(wav, m4a));
  ASSERT_TRUE(converter_.remove_wav_after_m4a(wav));
  EXPECT_FALSE(std::filesystem::exists(wav));
  // Time and content are taken before the second call. An unchanged time shows that the M4A was
  // reused and not written again with equal bytes.
  const auto before = std::filesystem::last_write_time(m4a);
  const auto bytes = read_all(m4a);

  // The WAV is gone, so the call can only succeed through the M4A that lies beside it. This lets a
  // caller repeat a conversion that had already finished.
  auto again = converter_.encode_wav_to_m4a(wav, m4a);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, m4a);
  EXPECT_EQ(std::filesystem::last_write_time(m4a), before);
  EXPECT_EQ(folder_entries(dir_.path()), (std::vector<std::string>{"mixed_audio.m4a"}));

  // Another destination gets a verified copy of the sibling.
  std::filesystem::create_directory(dir_ / "copy");
  auto copied = converter_.encode_wav_to_m4a(wav, dir_ / "copy" / "audio.m4a");
  ASSERT_TRUE(copied) << copied.error().message;
  // Equal bytes show a copy; nothing was decoded and encoded a second time.
  EXPECT_EQ(read_all(dir_ / "copy" / "audio.m4a"), bytes);
  EXPECT_EQ(folder_entries(dir_ / "copy"), (std::vector<std::string>{"audio.m4a"}));
}

TEST_F(AudioConverterTest, WavIsKeptUnlessItsM4aDecodesToTheSameDuration) {
  // The WAV may only go once its M4A holds the same recording. The steps go through no M4A, an
  // unreadable one, a readable one of the wrong length and finally the right one.
  auto wav = write_tone_wav("mixed_audio.wav", 2.0);
  auto m4a = dir_ / "mixed_audio.m4a";

  EXPECT_FALSE(converter_.remove_wav_after_m4a(wav));  // no M4A yet
  EXPECT_TRUE(std::filesystem::exists(wav));

  write_bytes(m4a, std::string(4096, 'x'));  // not a media file
  EXPECT_FALSE(converter_.remove_wav_after_m4a(wav));
  EXPECT_TRUE(std::filesystem::exists(wav));

  // An M4A of a shorter take: it decodes, but not to the WAV's length.
  auto shorter = write_tone_wav("short.wav", 1.0);
  // Puts one second of audio where the M4A of the two-second WAV belongs, so decoding alone is not
  // enough to pass.
  ASSERT_TRUE(converter_.encode_wav_to_m4a(shorter, m4a));
  auto refused = converter_.remove_wav_after_m4a(wav);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("the original recording was kept"), std::string::npos)
      << refused.error().message;
  EXPECT_TRUE(std::filesystem::exists(wav));

  ASSERT_TRUE(converter_.encode_wav_to_m4a(wav, m4a));
  EXPECT_TRUE(converter_.remove_wav_after_m4a(wav));
  EXPECT_FALSE(std::filesystem::exists(wav));
  // Removing a WAV that no longer exists counts as success, so the call can be repeated.
  EXPECT_TRUE(converter_.remove_wav_after_m4a(wav));  // already gone
}

TEST_F(AudioConverterTest, DecodeToWavGivesPcm16OfTheSourceAndLeavesNoTemporaryFile) {
  auto wav = write_tone_wav("in.wav", 1.0, {.channels = 1, .sample_rate = 48000});
  auto m4a = dir_ / "in.m4a";
  ASSERT_TRUE(converter_.encode_wav_to_m4a(wav, m4a));
  // A folder of its own, so that the listing at the end shows only what the decode wrote.
  std::filesystem::create_directory(dir_ / "out");
  auto out = dir_ / "out" / "decoded.wav";
  auto decoded = converter_.decode_audio_file_to_wav(m4a, out);
  ASSERT_TRUE(decoded) << decoded.error().message;
  // The finished file must pass the same check that refuses a WAV still being written, so its
  // header sizes have to be final.
  EXPECT_TRUE(check_wav_complete(out));
  auto reader = WavPcmReader::open(out);
  ASSERT_TRUE(reader);
  // The mono source stays mono, so frames and samples are the same number here.
  EXPECT_EQ(reader->format().channels, 1);
  EXPECT_EQ(reader->format().sample_rate, 48000u);
  EXPECT_EQ(reader->format().bits_per_sample, 16);
  EXPECT_NEAR(static_cast<double>(reader->frames()), 48000.0, 2048.0);
  EXPECT_EQ(folder_entries(dir_ / "out"), (std::vector<std::string>{"decoded.wav"}));
}

// A list of other files saved under a recording's name is not read: FFmpeg
// would otherwise play the files it names, wherever they are.
TEST_F(AudioConverterTest, APlaylistSavedAsARecordingIsNotFollowed) {
  auto wav = write_tone_wav("elsewhere.wav", 1.0, {.channels = 1, .sample_rate = 16000});
  auto elsewhere = dir_ / "elsewhere.m4a";
  ASSERT_TRUE(converter_.encode_wav_to_m4a(wav, elsewhere));
  // Shows that the target decodes on its own. The refusals below are then due to the playlist and
  // not to a broken target.
  ASSERT_GT(decoded_frames(elsewhere), 0u);
  const auto planted = dir_ / "mixed_audio.m4a";
  write_bytes(planted, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + elsewhere.string() + "\n#EXT-X-ENDLIST\n");
  std::filesystem::create_directory(dir_ / "out");
  // Refused when the codec layer opens it as well as through the converter, and the decode leaves
  // nothing in the output folder.
  EXPECT_FALSE(codecs_->open_audio_decoder(planted));
  EXPECT_FALSE(converter_.decode_audio_file_to_wav(planted, dir_ / "out" / "a.wav"));
  EXPECT_TRUE(folder_entries(dir_ / "out").empty());
  // A recording whose name holds a colon is still its own file.
  auto colon = write_tone_wav("hls:part.wav", 0.5, {.channels = 1, .sample_rate = 16000});
  // Half a second at 16 kHz is exactly 8000 frames; PCM has no codec padding, so no tolerance is
  // needed.
  EXPECT_EQ(decoded_frames(colon), 8000u);
}

TEST_F(AudioConverterTest, FailuresLeaveNoFileBehind) {
  auto empty = dir_ / "empty.wav";
  // A header with no sample data behind it.
  write_bytes(empty, wav_bytes({}, ""));
  std::filesystem::create_directory(dir_ / "out");
  // Drops the path from an encode result so that encodes and decodes fit in one table.
  auto as_void = [](const Result<std::filesystem::path>& r) -> Result<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  struct Case {
    const char* what;
    Result<void> result;
    std::string message;  // empty: any message
  };
  // A bare file name has an empty parent path, which is refused instead of being taken as the
  // current folder.
  auto missing_dir_decode = converter_.decode_audio_file_to_wav(empty, "decoded.wav");
  auto missing_dir_encode = converter_.encode_wav_to_m4a(empty, "audio.m4a");
  // The conversions run while this table is built; the loop only looks at their results.
  const Case cases[] = {
      {"decode of zero samples", converter_.decode_audio_file_to_wav(empty, dir_ / "out" / "a.wav"),
       "No audio samples decoded"},
      {"encode of zero samples", as_void(converter_.encode_wav_to_m4a(empty, dir_ / "out" / "a.m4a")),
       ""},
      {"decode of a missing file", converter_.decode_audio_file_to_wav(dir_ / "nope.m4a", dir_ / "out" / "b.wav"), ""},
      {"decode destination without folder", missing_dir_decode, "Missing decode directory"},
      {"encode destination without folder", as_void(missing_dir_encode),
       "Missing audio destination directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result);
    if (!c.message.empty()) EXPECT_EQ(c.result.error().message, c.message);
  }
  EXPECT_TRUE(folder_entries(dir_ / "out").empty());
}

// ------------------------------------------------------------- WAV reading

TEST(WavCompleteness, HeaderSizeMustMatchTheFileLength) {
  test::TempDir dir;
  // 0.01 s of 16-bit stereo at 48 kHz is 480 frames, or 1920 bytes.
  const std::string data = tone_pcm16(48000, 2, 0.01);
  struct Case {
    const char* what;
    std::string bytes;
    bool complete;
  };
  // An error of one byte in either direction is enough to refuse. RF64 keeps its real size as 64
  // bits in the ds64 chunk, so that is the one compared. The AVI case has a size that fits its 12
  // bytes, leaving the form type as the only thing wrong; its length is passed explicitly because
  // the literal contains zero bytes.
  const Case cases[] = {
      {"RIFF whose size matches", wav_bytes({}, data), true},
      {"RIFF one byte short", wav_bytes({.riff_size_error = -1}, data), false},
      {"RIFF one byte long", wav_bytes({.riff_size_error = 1}, data), false},
      {"RF64 whose ds64 size matches", wav_bytes({.rf64 = true}, data), true},
      {"RF64 whose ds64 size is stale", wav_bytes({.rf64 = true, .riff_size_error = -960}, data), false},
      {"not a WAVE form", std::string("RIFF\x04\x00\x00\x00" "AVI ", 12), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir / "a.wav", c.bytes);
    auto r = check_wav_complete(dir / "a.wav");
    EXPECT_EQ(r.has_value(), c.complete);
    if (!c.complete && !r) EXPECT_EQ(r.error().message, kWavIncompleteMessage);
  }
  write_bytes(dir / "short.wav", "RIFF");
  EXPECT_FALSE(check_wav_complete(dir / "short.wav"));
  auto missing = check_wav_complete(dir / "missing.wav");
  ASSERT_FALSE(missing);
  // A missing file reports the system's error and not the incomplete message, which would suggest
  // trying again later.
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

TEST(WavSampleConversion, EverySampleFormatBecomesSigned16Bits) {
  EXPECT_EQ(float_sample_to_pcm16(1.5f), 32767);
  EXPECT_EQ(float_sample_to_pcm16(-1.5f), -32767);
  EXPECT_EQ(float_sample_to_pcm16(-1.0f), -32767);
  EXPECT_EQ(float_sample_to_pcm16(0.5f), 16383);
  // NaN becomes silence here, while f32_to_pcm16_bytes turns it into -32767. The two conversions
  // are not interchangeable.
  EXPECT_EQ(float_sample_to_pcm16(std::numeric_limits<float>::quiet_NaN()), 0);
  // Integers keep their top 16 bits: 24-bit values move right by 8 and 8-bit values move left by
  // 8. Unlike floats, they can reach -0x8000.
  EXPECT_EQ(int_sample_to_pcm16(0x123456, 24), 0x1234);
  EXPECT_EQ(int_sample_to_pcm16(-0x800000, 24), -0x8000);
  EXPECT_EQ(int_sample_to_pcm16(0x7F, 8), 0x7F00);
  EXPECT_EQ(int_sample_to_pcm16(0x12345678, 32), 0x1234);
}

TEST(WavPcmReading, ReadsEachLayoutAsSigned16BitFrames) {
  test::TempDir dir;
  // Builds sample data from byte values in file order. Taking int allows values above 0x7F inside
  // the braces, where a char could be a narrowing error.
  auto le = [](std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
  };
  float f_half = 0.5f, f_over = 1.5f;
  std::string floats(8, '\0');
  std::memcpy(floats.data(), &f_half, 4);
  std::memcpy(floats.data() + 4, &f_over, 4);
  struct Case {
    const char* what;
    WavBytesSpec spec;
    std::string data;
    std::vector<std::int16_t> expected;
  };
  // The bytes 56 34 12 are 0x123456 and give 0x1234. For 8 bits, 128 is subtracted first, so 0x80
  // is silence and 0x00 the lowest value. In the extensible case the tag 0xFFFE refers to the
  // sub-format, where 3 means float, and 1.5 is clamped.
  const Case cases[] = {
      {"24-bit stereo is shifted right by 8",
       {.channels = 2, .bits = 24},
       le({0x56, 0x34, 0x12, 0x00, 0x00, 0x80}),
       {0x1234, -0x8000}},
      {"8-bit is unsigned around 128", {.channels = 1, .bits = 8}, le({0x80, 0xFF, 0x00}), {0, 0x7F00, -0x8000}},
      {"extensible float", {.format_tag = 0xFFFE, .sub_format = 3, .channels = 2, .bits = 32}, floats, {16383, 32767}},
      {"RF64 16-bit", {.channels = 1, .rf64 = true}, le({0x01, 0x80}), {-32767}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(dir / "a.wav", wav_bytes(c.spec, c.data));
    auto reader = WavPcmReader::open(dir / "a.wav");
    ASSERT_TRUE(reader) << reader.error().message;
    std::vector<std::int16_t> out;
    // Asks for more frames than any case holds, so a short read must return what is there without
    // an error.
    auto n = reader->read_pcm16(100, out);
    ASSERT_TRUE(n);
    EXPECT_EQ(out, c.expected);
    // At the end of the data the reader returns zero frames. The fallback of 99 makes an error
    // fail this check too.
    EXPECT_EQ(reader->read_pcm16(100, out).value_or(99), 0u);
  }

  // A header that promises more samples than the file holds.
  write_bytes(dir / "cut.wav", wav_bytes({}, le({1, 0, 2, 0})).substr(0, 80 + 2));
  // Opening still succeeds; the missing bytes surface as an error from the read, not as a short
  // count.
  auto cut = WavPcmReader::open(dir / "cut.wav");
  ASSERT_TRUE(cut);
  std::vector<std::int16_t> out;
  EXPECT_FALSE(cut->read_pcm16(10, out));

  // Format tag 2 is ADPCM, which is refused on opening, before a sample is read.
  write_bytes(dir / "adpcm.wav", wav_bytes({.format_tag = 2}, le({1, 0, 2, 0})));
  auto adpcm = WavPcmReader::open(dir / "adpcm.wav");
  ASSERT_FALSE(adpcm);
  EXPECT_EQ(adpcm.error().message, "Unsupported WAV sample format");
}

TEST(AudioFileLockRegistry, OneFileSharesOneLockWhateverItsSpelling) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "rec");
  auto a = audio_file_lock(dir / "rec" / "mixed_audio.wav");
  auto b = audio_file_lock(dir / "rec" / ".." / "rec" / "mixed_audio.wav");
  // Compares the pointers: both spellings must lead to the same lock object, or two holders could
  // work on one file at once. The file itself does not exist, only its folder.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, audio_file_lock(dir / "rec" / "other.wav"));
  // Once nobody holds it, the next caller gets a fresh lock.
  std::weak_ptr<AudioFileLock> weak = a;
  a.reset();
  b.reset();
  audio_file_lock(dir / "unrelated.wav");
  EXPECT_TRUE(weak.expired());
}

TEST(AudioFileLockRegistry, HolderLeftByAnExceptionMarksTheLockInterrupted) {
  test::TempDir dir;
  auto lock = audio_file_lock(dir / "a.wav");
  try {
    // The throw destroys this guard during unwinding, which releases the lock and records that its
    // work did not finish. Without the release, the next guard could not take it.
    AudioFileLockGuard guard(lock);
    throw std::runtime_error("encoder crashed");
  } catch (const std::runtime_error&) {
  }
  AudioFileLockGuard next(lock);
  // The mark lives in the lock, so the next holder learns that the work before it was cut short.
  EXPECT_TRUE(next.interrupted());
}

}  // namespace
}  // namespace ql::audio_encoder

namespace ql::audio_encoder {
namespace {

// Sets the process's file size limit (a write past it fails with "File too
// large", as a full disk fails with its own error) and puts it back.
class FileSizeLimit {
 public:
  // The limit applies to the whole process, so every file write while this object lives is
  // affected. Keep its scope to the call under test.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // The signal a write past the limit raises would end the test program.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    // Only the soft limit is lowered. The hard limit stays, because a process without privileges
    // could not raise it again.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Restores the limit before the signal handler, so there is no moment with the low limit and a
  // fatal signal.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  // The handler that was installed before, kept so the destructor can put it back.
  void (*previous_)(int) = nullptr;
};

TEST_F(AudioConverterTest, AFileSystemThatRefusesTheWriteIsNamedWithoutAdviceToInstallAnything) {
  auto wav = write_tone_wav("mixed_audio.wav", 10.0);
  const std::string original = read_all(wav);
  // Declared outside the limited scope and filled with an error, so the checks run after the limit
  // is lifted and a call that never ran cannot pass.
  Result<std::filesystem::path> encoded = fail("not run");
  {
    // The WAV of about 1.9 MB was written before the limit applies, so it is the encoder's own
    // output that fails, partway through.
    FileSizeLimit limit(64 * 1024);  // the M4A of 10 s is about 240 KiB
    encoded = converter_.encode_wav_to_m4a(wav, dir_ / "mixed_audio.m4a");
  }
  ASSERT_FALSE(encoded);
  EXPECT_TRUE(encoded.error().message.starts_with(
      "Could not compress this recording to M4A. Your original audio was kept. Details: File too large"))
      << encoded.error().message;
  EXPECT_EQ(encoded.error().message.find("install"), std::string::npos);
  // The original is untouched and no temporary file is left.
  EXPECT_EQ(read_all(wav), original);
  EXPECT_EQ(folder_entries(dir_.path()), std::vector<std::string>{"mixed_audio.wav"});
}

TEST(ConversionLeftoversTest, OnlyTheConvertersOwnTemporaryNamesMatch) {
  // A match needs the leading dot, the exact prefix, six letters or digits and the extension that
  // belongs to the prefix. The misses each break one part: five or seven characters, a hyphen
  // among the six, the other extension, no dot, or a further suffix.
  const std::pair<const char*, bool> cases[] = {
      {".recorder-aac-Q7x2Lm.m4a", true}, {".tmpA1b2C3.wav", true},     {".recorder-aac-Q7x2L.m4a", false},
      {".recorder-aac-Q7x2Lm.wav", false}, {".tmpA1b2C3.m4a", false},    {".tmp-a1b2c.wav", false},
      {"recorder-aac-Q7x2Lm.m4a", false},  {".tmpA1b2C3D.wav", false},   {"mixed_audio.wav", false},
      {".tmpA1b2C3.wav.part", false},
  };
  for (const auto& [name, matches] : cases) EXPECT_EQ(is_conversion_temporary_name(name), matches) << name;
}

TEST(ConversionLeftoversTest, TheSweepRemovesOldLeftoversInRecordingFoldersOnly) {
  namespace fs = std::filesystem;
  test::TempDir root;
  // The cut-off handed to the sweep. Files put as old are dated an hour before it, while the
  // others keep the time of their writing and stand for a conversion in progress.
  const auto before = fs::file_time_type::clock::now();
  auto put = [&](const fs::path& file, bool old) {
    fs::create_directories(file.parent_path());
    write_bytes(file, "x");
    if (old) fs::last_write_time(file, before - std::chrono::hours(1));
  };
  const fs::path old_in_recording = root / "recording_1" / ".recorder-aac-Aa11Bb.m4a";
  const fs::path old_in_project = root / "Project" / "recording_2" / ".tmpCc22Dd.wav";
  const fs::path old_at_root = root / ".tmpEe33Ff.wav";
  const fs::path running_now = root / "recording_1" / ".recorder-aac-Gg44Hh.m4a";
  // Three folders down, one deeper than a recording inside a project, which is as far as the sweep
  // goes.
  const fs::path too_deep = root / "a" / "b" / "c" / ".tmpIi55Jj.wav";
  // Old enough to be swept, but its name does not match, so age alone must not remove a file.
  const fs::path users_file = root / "recording_1" / "mixed_audio.wav";
  for (const auto& f : {old_in_recording, old_in_project, old_at_root, too_deep, users_file}) put(f, true);
  put(running_now, false);
  // A link to a folder elsewhere is not followed.
  test::TempDir elsewhere;
  // Old and with a matching name, so only the refusal to follow the link keeps this file.
  put(elsewhere / ".tmpKk66Ll.wav", true);
  fs::create_directory_symlink(elsewhere.path(), root / "linked");

  EXPECT_EQ(remove_stale_conversion_temporaries(root.path(), before), 3u);
  for (const auto& f : {old_in_recording, old_in_project, old_at_root}) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : {running_now, too_deep, users_file, elsewhere / ".tmpKk66Ll.wav"}) EXPECT_TRUE(fs::exists(f)) << f;
  // A root that does not exist is nothing to do.
  EXPECT_EQ(remove_stale_conversion_temporaries(root / "missing", before), 0u);
}

}  // namespace
}  // namespace ql::audio_encoder
