#pragma once
// WAV files as the audio converter reads and writes them.
//
// The reader streams any PCM WAV, RIFF/WAVE or RF64 (the form a recording
// takes past 4 GiB), with integer samples of 8 to 32 bits or 32-bit float
// samples, plain or extensible format, and delivers signed 16-bit samples.
// The writer makes 16-bit integer PCM files.

#include <cstdint>
#include <filesystem>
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
};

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

  // Reads up to `max_frames` frames as interleaved 16-bit samples into
  // `out` (resized to what was read); 0 frames at the end. Error: the file
  // ends before the frames its header declares, or cannot be read.
  Result<std::size_t> read_pcm16(std::size_t max_frames, std::vector<std::int16_t>& out);

 private:
  WavPcmReader() = default;
  int fd_ = -1;
  WavFormat format_;
  std::uint64_t frames_ = 0;
  std::uint64_t frames_read_ = 0;
  std::uint64_t next_offset_ = 0;
  std::vector<std::uint8_t> raw_;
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
