// Turns a saved recording into mono 16 kHz floats for speech engines that take raw samples. A path
// that is not WAV is first converted to a temporary WAV; from there both cases share the same
// steps: read and scale the samples, mix the channels down, change the rate. Those steps block, so
// the asynchronous entry points run them on the runtime's pool and turn an exception from that
// work into an error result.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::transcript"
#include "transcription/audio_loading.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "audio_encoder/wav_pcm.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "recordings/wav_tools.hpp"

namespace ql::transcription {

namespace fs = std::filesystem;

namespace {

bool loading_is_wav_path(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext.size() == 4 && text::equals_ignore_ascii_case(ext, ".wav");
}

// Reads every sample through `read` (none at the end), dividing by `scale`;
// stops at the first failure.
template <class Read>
void loading_read_all(std::vector<float>& out, Read read, float scale) {
  for (;;) {
    auto sample = read();
    if (!sample || !*sample) return;
    out.push_back(static_cast<float>(**sample) / scale);
  }
}

}  // namespace

std::vector<float> resample_to_rate(std::span<const float> samples, std::uint32_t source_rate,
                                    std::uint32_t target_rate) {
  if (source_rate == target_rate && source_rate != 0) return std::vector<float>(samples.begin(), samples.end());
  if (source_rate == 0 || target_rate == 0 || samples.empty()) return {};
  // Going from 48000 to 16000 Hz the ratio is 3: 10 input samples give floor(3.33) = 3 outputs,
  // read at positions 0, 3 and 6.
  const double ratio = static_cast<double>(source_rate) / static_cast<double>(target_rate);
  const double exact_length = std::floor(static_cast<double>(samples.size()) / ratio);
  // Tested while the length is still a double, because converting a value too large for size_t is
  // undefined.
  if (!(exact_length <= static_cast<double>(kMaxResampledSamples))) return {};
  const auto length = static_cast<std::size_t>(exact_length);
  std::vector<float> out;
  out.reserve(length);
  const std::size_t last = samples.size() - 1;
  for (std::size_t i = 0; i < length; ++i) {
    const double position = ratio * static_cast<double>(i);
    // Both indexes are clamped because raising the rate reaches past the last pair: 4 samples from
    // 8000 to 16000 Hz give 8 outputs, and the last, at position 3.5, has k = k1 = 3 and repeats
    // the final sample.
    const auto k = std::min(static_cast<std::size_t>(position), last);
    const auto f = static_cast<float>(position - static_cast<double>(k));
    const std::size_t k1 = std::min(k + 1, last);
    out.push_back((1.0f - f) * samples[k] + f * samples[k1]);
  }
  return out;
}

Result<std::vector<float>> decode_audio_to_16k_mono(const fs::path& wav) {
  auto opened = audio_encoder::WavPcmReader::open(wav);
  if (!opened) return fail(fmt::format("Failed to open audio file: {}", opened.error().message));
  auto& reader = *opened;
  const auto format = reader.format();
  QL_INFO("[Retranscribe]", "Audio spec: {}", audio_encoder::describe_wav_format(format));

  std::vector<float> samples;
  // The reservation is capped at 2^28 samples; a longer recording still loads, with the vector
  // growing as it goes.
  samples.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(reader.samples(), 1u << 28)));
  if (format.is_float) {
    loading_read_all(samples, [&] { return reader.read_f32(); }, 1.0f);
  } else {
    const float scale = format.bits_per_sample == 32   ? 2147483648.0f
                        : format.bits_per_sample == 24 ? 8388608.0f
                                                       : 32767.0f;
    loading_read_all(samples, [&] { return reader.read_i32(); }, scale);
  }

  if (format.channels == 2) {
    std::vector<float> mono((samples.size() + 1) / 2);
    for (std::size_t i = 0; i < mono.size(); ++i) {
      const float second = 2 * i + 1 < samples.size() ? samples[2 * i + 1] : 0.0f;
      mono[i] = (samples[2 * i] + second) * 0.5f;
    }
    samples = std::move(mono);
  } else if (format.channels > 2) {
    // Each frame's mean; a cut-off last frame is averaged over what it holds.
    const std::size_t channels = format.channels;
    std::vector<float> mono;
    mono.reserve(samples.size() / channels + 1);
    for (std::size_t at = 0; at < samples.size(); at += channels) {
      const std::size_t n = std::min(channels, samples.size() - at);
      float sum = 0.0f;
      for (std::size_t c = 0; c < n; ++c) sum += samples[at + c];
      mono.push_back(sum / static_cast<float>(n));
    }
    samples = std::move(mono);
  }
  // Must follow the mixdown: in interleaved data neighbouring samples belong to different
  // channels, and interpolating would blend them. A header rate of 0 gives an empty list here, not
  // an error.
  if (format.sample_rate != kSpeechSampleRate) samples = resample_to_rate(samples, format.sample_rate, kSpeechSampleRate);
  QL_INFO("[Retranscribe]", "Loaded {} samples @ 16 kHz mono", samples.size());
  return samples;
}

Task<Result<TempFile>> decode_to_temp_wav(Runtime& runtime, std::shared_ptr<const audio_encoder::AudioConverter> converter,
                                          fs::path path) {
  // The work owns its converter and path, so it does not depend on this coroutine's parameters.
  // The converter must not be null, as it is dereferenced there.
  auto work = [converter = std::move(converter), path = std::move(path)] {
    return recordings::decode_to_temp_wav(*converter, path, kRetranscribeTempPrefix);
  };
  try {
    co_return co_await run_blocking(runtime, std::move(work));
  } catch (const std::exception& e) {
    co_return fail(fmt::format("Audio decoding was interrupted: {}", e.what()));
  }
}

Task<Result<std::vector<float>>> load_audio_samples_blocking(Runtime& runtime,
                                                             std::shared_ptr<const audio_encoder::AudioConverter> converter,
                                                             fs::path path) {
  std::optional<TempFile> temp;
  fs::path source = path;
  if (!loading_is_wav_path(path)) {
    auto decoded = co_await decode_to_temp_wav(runtime, std::move(converter), std::move(path));
    if (!decoded) co_return std::unexpected(decoded.error());
    source = decoded->path();
    temp.emplace(std::move(*decoded));
  }
  // The outcome is held here instead of being returned at once, so that the temporary file is
  // removed after a failed read too.
  Result<std::vector<float>> samples = fail("");
  try {
    samples = co_await run_blocking(runtime, [source] { return decode_audio_to_16k_mono(source); });
  } catch (const std::exception& e) {
    samples = fail(fmt::format("Task error: {}", e.what()));
  }
  if (temp) {
    // Removed off the workers, whatever the read came to.
    auto remove = [file = std::move(*temp)]() mutable { TempFile gone = std::move(file); };
    // The closure owns the file by now and destroys it on the pool thread. An exception from that
    // is swallowed and leaves the result as it was.
    temp.reset();
    try {
      co_await run_blocking(runtime, std::move(remove));
    } catch (const std::exception&) {
    }
  }
  if (!samples) co_return std::unexpected(samples.error());
  // Also reached when there are too few samples to make one at 16 kHz: 2 samples at 48000 Hz give
  // floor(0.67) = 0.
  if (samples->empty()) co_return fail("Audio file is empty");
  co_return std::move(*samples);
}

}  // namespace ql::transcription
