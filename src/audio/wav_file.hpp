#pragma once
// WAV files of mono or multi-channel PCM: 8, 16, 24 or 32-bit integer or
// 32-bit IEEE float. The recorder's own files are 16-bit and float; the WAV
// tools (recordings/wav_tools.hpp) write whatever format their source has.
//
// The writer keeps a file playable at every moment of a long recording:
// - the header is rewritten with the true sizes on every flush, so a killed
//   process leaves a file whose header covers everything flushed;
// - a "JUNK" chunk reserved right after "WAVE" becomes a "ds64" chunk when
//   the file grows past what the 32-bit RIFF sizes can say (4 GiB), turning
//   the file into RF64 in place: no audio is lost after about six hours.
// Runs of silence that fill a whole write buffer are skipped with a seek
// instead of written, so a silent stretch costs no disk blocks.
//
// Integer samples are described by the plain 16-byte "fmt " chunk. Float
// samples use the extensible form readers expect of anything but plain PCM:
// WAVE_FORMAT_EXTENSIBLE with the IEEE float sub-format (a 40-byte "fmt "
// chunk), followed by a "fact" chunk with the sample-frame count.
//
// The codebase's reader of such files (RIFF and RF64) is the converter's,
// audio_encoder/wav_pcm.hpp.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace ql::audio {

enum class WavSampleFormat : std::uint8_t { Pcm16, Float32, Pcm8, Pcm24, Pcm32 };

// Bytes one sample of the format takes.
std::uint32_t wav_sample_bytes(WavSampleFormat format);

struct WavSpec {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 1;
  WavSampleFormat format = WavSampleFormat::Pcm16;
};

// Bytes before the samples in an integer file the writer makes: RIFF header
// 12, JUNK/ds64 chunk 36, "fmt " chunk 24, "data" header 8.
inline constexpr std::uint64_t kWavHeaderBytes = 80;
// The same for a float file: the "fmt " chunk takes 48, and a "fact" chunk
// of 12 follows it.
inline constexpr std::uint64_t kWavFloatHeaderBytes = 116;
// Bytes before the samples in a file of `format`.
std::uint64_t wav_header_bytes(WavSampleFormat format);
// Size of the writer's buffer.
inline constexpr std::size_t kWavWriteBufferBytes = 8192;

// What complete_header found in a file.
struct WavCompletion {
  WavSpec spec;
  std::uint64_t samples = 0;  // sample frames the header now announces
};

// Writes one WAV file. REQUIRES: External synchronization (one writer).
class WavWriter {
 public:
  // Completes the header of a file this writer made and never finished (its
  // process was killed): the sizes become what the file holds, whole sample
  // frames only, turning it into RF64 when that is needed. A file that is
  // not laid out as this writer lays it out is refused and left unchanged;
  // a float file of an earlier version (16-byte "fmt " chunk, no "fact") is
  // completed in its own layout.
  static Result<WavCompletion> complete_header(const std::filesystem::path& path);

  // Creates (or replaces) `path` and writes a header for zero samples.
  static Result<WavWriter> create(const std::filesystem::path& path, WavSpec spec);

  WavWriter(WavWriter&& other) noexcept;
  WavWriter& operator=(WavWriter&& other) noexcept;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  // Closes the file without finalising (what was flushed stays readable).
  ~WavWriter();

  // Appends one sample (interleaved when channels > 1). write_f32 needs a
  // float file. write_i16 needs an integer file and writes the value in the
  // file's depth: unchanged at 16 bits, sign-extended at 24 and 32, and at
  // 8 bits only a value from -128 to 127 (anything else is refused).
  Result<void> write_f32(float sample) {
    if (spec_.format != WavSampleFormat::Float32) return refuse_kind();
    return put(&sample, sizeof sample);
  }
  Result<void> write_i16(std::int16_t sample) {
    if (spec_.format == WavSampleFormat::Pcm16) return put(&sample, sizeof sample);
    return write_i16_widened(sample);
  }
  // Writes the buffer out and rewrites the header with the sizes so far.
  Result<void> flush();
  // Flushes and closes. Idempotent; later writes fail.
  Result<void> finalize();

  std::uint64_t samples_written() const { return data_bytes_ / bytes_per_sample_; }
  bool is_rf64() const { return rf64_; }

  // Test seam: pretend `bytes` of data were already written before the next
  // sample, as a hole in the file (the bytes read as zeros). Lets a test
  // cross 4 GiB without writing 4 GiB.
  Result<void> skip_zero_bytes_for_test(std::uint64_t bytes);
  // Test seam: while `fault` holds an error number other than 0, every
  // write of the buffer fails with it and writes nothing, as a full disk
  // does (the header rewrite, which needs no new space, still works).
  void fail_writes_for_test(std::shared_ptr<const std::atomic<int>> fault) { write_fault_ = std::move(fault); }

 private:
  WavWriter() = default;
  // Called once a sample: a plain copy into the buffer, which is allocated
  // whole, so that a long file costs no more than its bytes.
  Result<void> put(const void* bytes, std::size_t n) {
    if (buffered_ + n > buffer_.size()) {
      if (auto r = write_buffer(); !r) return r;
      if (buffer_.size() < kWavWriteBufferBytes) buffer_.resize(kWavWriteBufferBytes);
    }
    std::memcpy(buffer_.data() + buffered_, bytes, n);
    buffered_ += n;
    data_bytes_ += n;
    return {};
  }
  Result<void> write_i16_widened(std::int16_t sample);
  Result<void> refuse_kind() const;
  Result<void> write_buffer();
  Result<void> write_header();
  std::uint64_t header_bytes() const { return layout_ == Layout::Extensible ? kWavFloatHeaderBytes : kWavHeaderBytes; }
  void close_fd();

  // How the header describes the samples: the plain 16-byte "fmt " chunk,
  // or the extensible one with a "fact" chunk (float).
  enum class Layout : std::uint8_t { Plain, Extensible };

  int fd_ = -1;
  std::filesystem::path path_;
  WavSpec spec_;
  Layout layout_ = Layout::Plain;
  std::uint32_t bytes_per_sample_ = 2;
  std::vector<std::uint8_t> buffer_;  // its first `buffered_` bytes wait to be written
  std::size_t buffered_ = 0;
  std::uint64_t file_pos_ = 0;    // where the buffer goes
  std::uint64_t data_bytes_ = 0;  // sample bytes so far, buffered ones included
  bool rf64_ = false;
  bool finalized_ = false;
  std::shared_ptr<const std::atomic<int>> write_fault_;
};

}  // namespace ql::audio
