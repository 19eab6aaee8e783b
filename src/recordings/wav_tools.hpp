#pragma once
// The WAV operations that merging, splitting and re-transcription share:
// durations, joining recordings end to end, cutting one in two at a
// millisecond, and writing one range of a recording as a small 16 kHz mono
// chunk for a speech service. Every file goes through the program's WAV
// reader (audio_encoder::WavPcmReader) and writer (audio::WavWriter),
// one sample at a time: no operation holds a file in memory.
//
// Samples travel unconverted: integer files as signed 16-bit values (8 and
// 16 bits pass; a wider file is refused at its first sample as too wide),
// float files as 32-bit floats. An output keeps its source's format.
//
// All operations block (file I/O); they keep no state and take no lock.
// An output writer dropped half-way (a failed operation) still completes
// its header, so a failure leaves a readable, partial file behind; removing
// it is the caller's choice.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "audio/wav_file.hpp"
#include "audio_encoder/encoder.hpp"
#include "audio_encoder/wav_pcm.hpp"
#include "core/error.hpp"
#include "core/temp_file.hpp"

namespace ql::recordings {

using WavReader = audio_encoder::WavPcmReader;
using WavFormat = audio_encoder::WavFormat;
using audio::WavWriter;

// Chunks written for speech services: 16000 Hz, mono, 16-bit integer.
inline constexpr std::uint32_t kWavChunkSampleRate = 16000;

// Whole milliseconds: frames x 1000 / rate, rounded down. Errors:
// "opening WAV for duration: <path>", "WAV header has sample_rate=0: <path>".
Result<std::uint64_t> wav_duration_ms(const std::filesystem::path& path);

// Whole frames / rate, in seconds. Errors: "Failed to open audio file for
// duration: <reader's error>", "WAV sample rate is zero".
Result<double> wav_duration_seconds(const std::filesystem::path& path);

// Writes the inputs one after the other into `output` and returns the
// samples written (all channels, all inputs). Every input is opened and
// compared with the first before anything is written. Errors, in order:
// "concat_wavs: no input files provided"; "opening first WAV input: <path>";
// "opening WAV input: <path>"; "WAV spec mismatch on <path>: got <format>,
// expected <format>. All sources must share sample rate / channels / bit
// depth."; "creating output WAV: <path>"; the reader's or writer's own
// errors while copying. The output's folder is created when missing.
Result<std::uint64_t> concat_wavs(std::span<const std::filesystem::path> inputs,
                                  const std::filesystem::path& output);

struct SplitSampleCounts {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool operator==(const SplitSampleCounts&) const = default;
};

// Cuts `source` between two frames at `split_ms`: the first split_ms x
// rate / 1000 frames (rounded down) go to `first`, the rest to `second`.
// Errors: "opening WAV input: <path>"; "split_at_ms overflow"; "split_at_ms
// <n>ms is out of range for this recording (<total>ms total)" when the cut
// falls in frame 0 or at or past the end; "WAV header has sample_rate=0:
// <path>"; the writer's or reader's own errors.
Result<SplitSampleCounts> split_at_ms(const std::filesystem::path& source, std::uint64_t split_ms,
                                      const std::filesystem::path& first, const std::filesystem::path& second);

// ---- chunks for speech services ----

// Reads `frames` frames from `reader` (already at the chunk's first frame),
// averages each frame's channels and writes them to `destination` at
// 16000 Hz by linear interpolation between frames, padding the tail with
// the last frame's value; returns the samples written. The float form reads
// 32-bit floats; the integer form reads integers and divides each by
// `scale`. Errors: "Failed to create temporary WAV chunk: <e>", "Failed to
// decode float WAV sample: <e>" / "Failed to decode integer WAV sample:
// <e>", "WAV ended before the planned chunk boundary", "Failed to write
// temporary WAV sample: <e>", "Failed to finalize temporary WAV chunk: <e>".
Result<std::uint64_t> write_wav_chunk_f32(WavReader& reader, std::uint16_t channels, std::uint32_t source_rate,
                                          std::uint64_t frames, const std::filesystem::path& destination);
Result<std::uint64_t> write_wav_chunk_int(WavReader& reader, std::uint16_t channels, std::uint32_t source_rate,
                                          std::uint64_t frames, const std::filesystem::path& destination,
                                          float scale);

// The divisor of an integer source of `bits` bits (1 to 32): 2^(bits-1) - 1
// (127, 32767, 8388607), but 2147483648 for 32 bits.
float wav_chunk_int_scale(std::uint16_t bits);

// Writes one chunk sample: clamped to [-1, 1], scaled by 32767, rounded
// (halves away from zero); not-a-number gives 0. Adds 1 to `count`. Error:
// "Failed to write temporary WAV sample: <e>".
Result<void> write_chunk_sample(WavWriter& writer, float value, std::uint64_t& count);

// The chunk planner's two overflow texts.
std::string wav_chunk_range_overflow_error();  // "WAV chunk range overflow"
std::string resampled_wav_size_error();        // "Resampled WAV size overflow"

// ---- audio that is not WAV yet ----

// Decodes the first audio stream of `source` into a new file in the
// system's temporary folder named `prefix`, six random letters or digits
// and ".wav" (16-bit, the stream's rate and channels). The file is removed
// when the returned TempFile goes (keep() hands it over). Errors: the
// temporary file's, or the decoder's text; no file remains then.
Result<TempFile> decode_to_temp_wav(const audio_encoder::AudioConverter& converter,
                                    const std::filesystem::path& source, std::string_view prefix);

}  // namespace ql::recordings
