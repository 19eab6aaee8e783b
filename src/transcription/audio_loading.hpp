#pragma once
// A saved recording as the speech engines that take raw samples want it:
// one list of 32-bit float samples, mono, at 16000 Hz. A file that is not
// WAV is first decoded into a temporary WAV in the system's temporary
// folder ("ql-retranscribe-" + 6 random letters or digits + ".wav"), which
// is gone again when the load ends, whatever its outcome.
//
// The decoding, reading and resampling run on the runtime's blocking pool;
// the asynchronous operations only start that work and wait for it. The
// whole recording is held in memory.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "audio_encoder/encoder.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/temp_file.hpp"

namespace ql::transcription {

inline constexpr std::uint32_t kSpeechSampleRate = 16000;
inline constexpr std::string_view kRetranscribeTempPrefix = "ql-retranscribe-";

// The file's samples at 16 kHz mono. A path whose extension is "wav" in any
// letter case is read as it is; anything else is decoded first (the
// decoder's error text is returned unchanged). Errors: "Failed to open
// audio file: <reason>", "Task error: <reason>" when the reading work
// ended abnormally, "Audio decoding was interrupted: <reason>" when the
// decoding did, and "Audio file is empty" when no sample was read.
Task<Result<std::vector<float>>> load_audio_samples_blocking(Runtime& runtime,
                                                             std::shared_ptr<const audio_encoder::AudioConverter> converter,
                                                             std::filesystem::path path);

// The audio of `path` decoded into a new temporary WAV, on the blocking
// pool; the file goes with the returned TempFile. Errors: the temporary
// file's or the decoder's text, or "Audio decoding was interrupted:
// <reason>".
Task<Result<TempFile>> decode_to_temp_wav(Runtime& runtime, std::shared_ptr<const audio_encoder::AudioConverter> converter,
                                          std::filesystem::path path);

// Blocking: reads a WAV whole into 16 kHz mono samples. Integer samples are
// divided by 2147483648 (32 bits), 8388608 (24 bits) or 32767 (every other
// depth); float samples stay as stored. Two channels become the mean of
// each pair (an odd last sample is halved), more channels the mean of each
// frame; another rate is resampled with resample_to_rate. Reading stops at
// the first sample the file cannot deliver, keeping what came before it.
// Logs the file's format and the number of samples. Error: "Failed to open
// audio file: <reader's error>".
Result<std::vector<float>> decode_audio_to_16k_mono(const std::filesystem::path& wav);

// The most samples a resampling gives: a conversion whose output would be
// longer gives none (a damaged header's rate must not allocate without
// bound).
inline constexpr std::size_t kMaxResampledSamples = std::size_t{1} << 31;

// Linear resampling: ratio = source / target; output length = input length
// / ratio rounded down; output i is (1 - f) x input[k] + f x input[k1] with
// k + f = ratio x i and k1 = min(k + 1, n - 1). Equal rates give a copy; a
// rate of 0, or an output longer than kMaxResampledSamples, gives an empty
// result.
std::vector<float> resample_to_rate(std::span<const float> samples, std::uint32_t source_rate,
                                    std::uint32_t target_rate);

}  // namespace ql::transcription
