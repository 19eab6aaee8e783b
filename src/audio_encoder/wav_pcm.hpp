#pragma once
// The program's WAV reader, and the audio converter's 16-bit writer.
//
// The reader streams any PCM WAV, RIFF/WAVE or RF64 (the form a recording
// takes past 4 GiB), with integer samples of 8 to 32 bits or 32-bit float
// samples, plain or extensible format. It delivers blocks of signed 16-bit
// samples (the converter), or samples one at a time in the file's own kind
// (the WAV tools and the re-transcription's audio loading).
// The writer makes 16-bit integer PCM files. (The recorder's general writer,
// every depth and float, is audio/wav_file.hpp.)

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::audio_encoder {

struct WavFormat {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  bool is_float = false;
  std::uint16_t block_align = 0;  // bytes per frame
  bool operator==(const WavFormat&) const = default;
};

// "{channels} ch, {rate} Hz, {bits}-bit integer" (or "float").
std::string describe_wav_format(const WavFormat& format);

// Bytes the per-sample reads take from the file at a time.
inline constexpr std::size_t kWavSampleReadBufferBytes = 8192;

// The text check_wav_complete returns for a file whose sizes do not match.
inline constexpr const char* kWavIncompleteMessage =
    "The WAV is incomplete; the original recording was kept. Try again after recording finishes.";

// Succeeds when the file's header says exactly its length: "RIFF" + size +
// "WAVE" with size + 8 equal to the length, or "RF64" + "WAVE" whose "ds64"
// chunk carries that size. A file still being written (or cut off) fails with
// kWavIncompleteMessage; a file that cannot be read with the I/O error's text.
Result<void> check_wav_complete(const std::filesystem::path& path);

// The sample conversions to signed 16 bits: integers of `bits` bits are
// shifted to 16 bits; floats are clamped to [-1, 1], scaled by 32767 and
// truncated toward zero, NaN giving 0.
std::int16_t int_sample_to_pcm16(std::int32_t value, std::uint16_t bits);
std::int16_t float_sample_to_pcm16(float value);

// Reads one WAV's samples front to back. REQUIRES: External synchronization.
class WavPcmReader {
 public:
  // Reads the header. Errors: the I/O error's text, or what is wrong with
  // the header ("Not a WAV file", "Unsupported WAV sample format", ...).
  static Result<WavPcmReader> open(const std::filesystem::path& path);

  WavPcmReader(WavPcmReader&& other) noexcept;
  WavPcmReader& operator=(WavPcmReader&& other) noexcept;
  WavPcmReader(const WavPcmReader&) = delete;
  WavPcmReader& operator=(const WavPcmReader&) = delete;
  ~WavPcmReader();

  const WavFormat& format() const { return format_; }
  // Frames the header declares.
  std::uint64_t frames() const { return frames_; }
  // Samples (all channels counted) the header declares: the data size over
  // the size of one sample, so a cut-off last frame counts what it holds.
  std::uint64_t samples() const { return samples_; }

  // ---- one sample at a time, in the file's own kind ----
  // These share one position, which starts at the first sample; read_pcm16
  // keeps its own: use one style per reader. Each returns none once every
  // declared sample was read. A sample the file cannot deliver (it ends
  // early, a read fails) is an error and counts as read. A kind the file
  // does not hold is an error that reads nothing.

  // Moves the position to the first sample of `frame`. Error: past the end.
  Result<void> seek_frame(std::uint64_t frame);
  // Integer files of at most 16 bits (8-bit ones as -128 to 127). Wider
  // integers are refused as too wide; float files as the wrong kind.
  Result<std::optional<std::int16_t>> read_i16() {
    if (!format_.is_float && format_.bits_per_sample == 16 && sample_pos_ < samples_ && buf_pos_ + 2 <= buf_len_) {
      const std::uint8_t* p = take_buffered(2);
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    }
    return read_i16_slow();
  }
  // Integer files of any width, sign-extended.
  Result<std::optional<std::int32_t>> read_i32() {
    const std::size_t width = format_.bits_per_sample / 8u;
    if (!format_.is_float && width >= 2 && width <= 4 && sample_pos_ < samples_ && buf_pos_ + width <= buf_len_) {
      const std::uint8_t* p = take_buffered(width);
      std::uint32_t u = 0;
      for (std::size_t b = 0; b < width; ++b) u |= static_cast<std::uint32_t>(p[b]) << (8 * b);
      u <<= 32 - 8 * width;  // sign-extend through the top bit
      return static_cast<std::int32_t>(u) >> (32 - 8 * width);
    }
    return read_i32_slow();
  }
  // 32-bit float files, as stored.
  Result<std::optional<float>> read_f32() {
    if (format_.is_float && sample_pos_ < samples_ && buf_pos_ + 4 <= buf_len_) {
      const std::uint8_t* p = take_buffered(4);
      float v;
      __builtin_memcpy(&v, p, sizeof v);
      return v;
    }
    return read_f32_slow();
  }

  // Reads up to `max_frames` frames as interleaved 16-bit samples into
  // `out` (resized to what was read); 0 frames at the end. Error: the file
  // ends before the frames its header declares, or cannot be read.
  Result<std::size_t> read_pcm16(std::size_t max_frames, std::vector<std::int16_t>& out);

 private:
  WavPcmReader() = default;
  const std::uint8_t* take_buffered(std::size_t bytes) {
    const std::uint8_t* p = buffer_.data() + buf_pos_;
    buf_pos_ += bytes;
    ++sample_pos_;
    return p;
  }
  // The next sample's bytes (refilling the buffer), none at the end.
  Result<std::optional<const std::uint8_t*>> next_sample_bytes();
  Result<std::optional<std::int16_t>> read_i16_slow();
  Result<std::optional<std::int32_t>> read_i32_slow();
  Result<std::optional<float>> read_f32_slow();

  int fd_ = -1;
  WavFormat format_;
  std::uint64_t frames_ = 0;
  std::uint64_t frames_read_ = 0;
  std::uint64_t next_offset_ = 0;
  std::vector<std::uint8_t> raw_;
  // The per-sample reads.
  std::uint64_t data_offset_ = 0;  // file offset of the first sample
  std::uint64_t samples_ = 0;
  std::uint64_t sample_pos_ = 0;   // the next sample to deliver
  std::vector<std::uint8_t> buffer_;
  std::size_t buf_pos_ = 0;        // the next sample's bytes in buffer_
  std::size_t buf_len_ = 0;
};

// Writes a 16-bit integer PCM WAV (RIFF, so at most 4 GiB of samples).
// REQUIRES: External synchronization.
class Pcm16WavWriter {
 public:
  // Creates (or empties) `path`.
  static Result<Pcm16WavWriter> create(const std::filesystem::path& path, std::uint16_t channels,
                                       std::uint32_t sample_rate);

  Pcm16WavWriter(Pcm16WavWriter&& other) noexcept;
  Pcm16WavWriter& operator=(Pcm16WavWriter&& other) noexcept;
  Pcm16WavWriter(const Pcm16WavWriter&) = delete;
  Pcm16WavWriter& operator=(const Pcm16WavWriter&) = delete;
  ~Pcm16WavWriter();

  Result<void> write(std::span<const std::int16_t> samples);
  // Writes the header's sizes, flushes to disk and closes.
  Result<void> finalize();

 private:
  Pcm16WavWriter() = default;
  Result<void> flush_buffer();
  int fd_ = -1;
  std::uint16_t channels_ = 0;
  std::uint32_t sample_rate_ = 0;
  std::uint64_t data_bytes_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace ql::audio_encoder
