/*
 * Measures, joins, cuts and resamples WAV recordings by streaming samples from a reader to a
 * writer. Joining and splitting share one copy loop that starts wherever the reader stands, so the
 * order of the copies decides which samples land in which output. Chunk writing has a single
 * resampling loop, fed by a small read function that hides whether the source holds floats or
 * integers. Errors return early, and a wrapper around the writer then closes off the unfinished
 * output.
 */
#include "recordings/wav_tools.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "recordings/path_safety.hpp"

namespace ql::recordings {

namespace fs = std::filesystem;

namespace {

// A writer that completes its header when it is dropped unfinished, so a
// failed operation leaves a readable (partial) file.
class CompletingWavWriter {
 public:
  explicit CompletingWavWriter(WavWriter writer) : writer_(std::move(writer)) {}
  CompletingWavWriter(CompletingWavWriter&&) = default;
  ~CompletingWavWriter() {
    // A destructor cannot return the result, so code that needs to hear of a failed write must
    // call finalize.
    if (!finalized_) (void)writer_.flush();
  }
  WavWriter& operator*() { return writer_; }
  WavWriter* operator->() { return &writer_; }
  Result<void> finalize() {
    // Set before the call, so a finalize that fails is not followed by a flush from the
    // destructor.
    finalized_ = true;
    return writer_.finalize();
  }

 private:
  WavWriter writer_;
  bool finalized_ = false;
};

// The writer's format for a file of `format` (the reader accepts no other
// depths).
audio::WavSpec wav_tool_spec(const WavFormat& format) {
  audio::WavSampleFormat sample = audio::WavSampleFormat::Pcm16;
  // The float flag decides first; bits_per_sample matters for integer files only.
  if (format.is_float) {
    sample = audio::WavSampleFormat::Float32;
  } else {
    switch (format.bits_per_sample) {
      case 8: sample = audio::WavSampleFormat::Pcm8; break;
      case 24: sample = audio::WavSampleFormat::Pcm24; break;
      case 32: sample = audio::WavSampleFormat::Pcm32; break;
      default: sample = audio::WavSampleFormat::Pcm16; break;
    }
  }
  return audio::WavSpec{format.sample_rate, format.channels, sample};
}

Result<CompletingWavWriter> create_tool_writer(const fs::path& path, const WavFormat& format) {
  return CompletingWavWriter(QL_TRY(WavWriter::create(path, wav_tool_spec(format))));
}

void create_parent_folders(const fs::path& path) {
  // A failure here is dropped because creating the output file comes next and reports a folder
  // that is still missing.
  std::error_code ignored;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
}

// Copies up to `limit` samples (all when none) from `reader` to `writer`,
// adding each to `count`. Integer files travel as 16-bit values, float
// files as 32-bit floats.
Result<void> copy_wav_samples(WavReader& reader, WavWriter& writer, std::optional<std::uint64_t> limit,
                              std::uint64_t& count) {
  // No limit becomes the largest 64-bit count, so the end of the file is what stops the loop.
  std::uint64_t left = limit.value_or(std::numeric_limits<std::uint64_t>::max());
  if (reader.format().is_float) {
    while (left > 0) {
      auto sample = QL_TRY(reader.read_f32());
      // Running out of samples before the limit is not an error; the caller can tell from count.
      if (!sample) break;
      QL_TRY(writer.write_f32(*sample));
      ++count;
      --left;
    }
  } else {
    while (left > 0) {
      auto sample = QL_TRY(reader.read_i16());
      if (!sample) break;
      QL_TRY(writer.write_i16(*sample));
      ++count;
      --left;
    }
  }
  return {};
}

}  // namespace

Result<std::uint64_t> wav_duration_ms(const fs::path& path) {
  auto reader = WavReader::open(path);
  if (!reader) return fail(fmt::format("opening WAV for duration: {}", path_text(path)));
  const auto& format = reader->format();
  if (format.sample_rate == 0) return fail(fmt::format("WAV header has sample_rate=0: {}", path_text(path)));
  // The reader counts samples across channels, so 96000 stereo samples are 48000 frames.
  const std::uint64_t frames = reader->samples() / format.channels;
  // The 128-bit product cannot wrap. 44101 frames at 44100 Hz give 44101000 / 44100, rounded down
  // to 1000 ms.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(frames) * 1000 / format.sample_rate);
}

Result<double> wav_duration_seconds(const fs::path& path) {
  auto reader = WavReader::open(path);
  if (!reader) return fail(fmt::format("Failed to open audio file for duration: {}", reader.error().message));
  const auto& format = reader->format();
  if (format.sample_rate == 0) return fail("WAV sample rate is zero");
  const std::uint64_t frames = reader->samples() / format.channels;
  return static_cast<double>(frames) / static_cast<double>(format.sample_rate);
}

Result<std::uint64_t> concat_wavs(std::span<const fs::path> inputs, const fs::path& output) {
  if (inputs.empty()) return fail("concat_wavs: no input files provided");
  WavFormat expected;
  {
    // The enclosing block ends this reader before the loop below opens the first input again.
    auto first = WavReader::open(inputs.front());
    if (!first) return fail(fmt::format("opening first WAV input: {}", path_text(inputs.front())));
    expected = first->format();
  }
  // Every input is checked before anything is written.
  for (const auto& input : inputs) {
    auto reader = WavReader::open(input);
    if (!reader) return fail(fmt::format("opening WAV input: {}", path_text(input)));
    // Samples are copied under a single header, so an input with another rate or channel count
    // would play at the wrong speed or with its channels mixed up.
    if (reader->format() != expected) {
      return fail(fmt::format(
          "WAV spec mismatch on {}: got {}, expected {}. All sources must share sample rate / channels / bit depth.",
          path_text(input), audio_encoder::describe_wav_format(reader->format()),
          audio_encoder::describe_wav_format(expected)));
    }
  }
  create_parent_folders(output);
  // The output must differ from every input, because it is created before the inputs are read for
  // copying.
  auto writer = create_tool_writer(output, expected);
  if (!writer) return fail(fmt::format("creating output WAV: {}", path_text(output)));
  // Shared by all inputs: copy_wav_samples adds to it without resetting it, so it ends as the
  // grand total.
  std::uint64_t count = 0;
  for (const auto& input : inputs) {
    auto reader = QL_TRY(WavReader::open(input));
    QL_TRY(copy_wav_samples(reader, **writer, std::nullopt, count));
  }
  // Called explicitly so that a failure to complete the file reaches the caller.
  QL_TRY(writer->finalize());
  return count;
}

Result<SplitSampleCounts> split_at_ms(const fs::path& source, std::uint64_t split_ms, const fs::path& first,
                                      const fs::path& second) {
  auto reader = WavReader::open(source);
  if (!reader) return fail(fmt::format("opening WAV input: {}", path_text(source)));
  const WavFormat format = reader->format();
  const std::uint64_t frames = reader->samples() / format.channels;
  std::uint64_t scaled = 0;
  // A product beyond 64 bits is refused, since a wrapped one could pass the range check below as
  // an ordinary frame.
  if (__builtin_mul_overflow(split_ms, static_cast<std::uint64_t>(format.sample_rate), &scaled))
    return fail("split_at_ms overflow");
  // Nothing calls this with rate 0 (the duration read refuses such a file
  // first); say so rather than divide by it.
  if (format.sample_rate == 0) return fail(fmt::format("WAV header has sample_rate=0: {}", path_text(source)));
  // 1500 ms at 44100 Hz gives 66150000 / 1000, frame 66150.
  const std::uint64_t split_frame = scaled / 1000;
  // Either case would leave one part empty. With 16000 frames at 16000 Hz, 1000 ms gives frame
  // 16000 and is refused, while 999 ms gives frame 15984 and passes.
  if (scaled < 1000 || split_frame >= frames) {
    const auto total = static_cast<std::uint64_t>(static_cast<unsigned __int128>(frames) * 1000 / format.sample_rate);
    return fail(fmt::format("split_at_ms {}ms is out of range for this recording ({}ms total)", split_ms, total));
  }
  create_parent_folders(first);
  create_parent_folders(second);
  auto first_writer = QL_TRY(create_tool_writer(first, format));
  // Both outputs exist before any sample moves, so a second file that cannot be created is noticed
  // before the copying starts.
  auto second_writer = QL_TRY(create_tool_writer(second, format));
  SplitSampleCounts counts;
  // The limit counts samples, hence the channel factor, which keeps the cut from separating the
  // channels of a frame. The reader is left at the split frame, and the next copy takes the rest
  // from there, so these two calls cannot change places.
  QL_TRY(copy_wav_samples(*reader, *first_writer, split_frame * format.channels, counts.first));
  QL_TRY(copy_wav_samples(*reader, *second_writer, std::nullopt, counts.second));
  QL_TRY(first_writer.finalize());
  QL_TRY(second_writer.finalize());
  return counts;
}

// ------------------------------------------------------------------ chunks

namespace {

// The chunk algorithm over one way of reading a sample as a float in
// [-1, 1] (`read` gives none at the end of the file).
template <class ReadSample>
Result<std::uint64_t> write_wav_chunk(std::uint16_t channels, std::uint32_t source_rate, std::uint64_t frames,
                                      const fs::path& destination, ReadSample read) {
  auto created = WavWriter::create(destination, {kWavChunkSampleRate, 1, audio::WavSampleFormat::Pcm16});
  if (!created) return fail(fmt::format("Failed to create temporary WAV chunk: {}", created.error().message));
  CompletingWavWriter writer(std::move(*created));
  // Source frames per output sample: 3.0 at 48000 Hz, 0.5 at 8000 Hz.
  const double ratio = static_cast<double>(source_rate) / static_cast<double>(kWavChunkSampleRate);
  const auto end = static_cast<double>(frames);
  // Position of the next output sample, measured in source frames. Together with the previous
  // frame's value it is all the loop carries over, so memory use does not grow with the chunk.
  double pos = 0.0;
  float previous = 0.0f;
  std::uint64_t count = 0;
  for (std::uint64_t k = 0; k < frames; ++k) {
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < channels; ++c) {
      auto sample = QL_TRY(read());
      // Unlike in copy_wav_samples, an early end is an error here, because the caller asked for an
      // exact number of frames.
      if (!sample) return fail("WAV ended before the planned chunk boundary");
      sum += *sample;
    }
    const float value = sum / static_cast<float>(channels);
    // The first frame has no predecessor to interpolate from, so it is written as it is.
    if (k == 0) {
      QL_TRY(write_chunk_sample(*writer, value, count));
      pos = ratio;
    } else {
      const auto here = static_cast<double>(k);
      // Writes each output sample due between frames k-1 and k, which may be none or several. At
      // 8000 Hz, positions 0.5 and 1.0 are both written at k = 1; at 48000 Hz, position 3.0 waits
      // until k = 3.
      while (pos <= here && pos < end) {
        // Weight of the current frame against the previous one. At 44100 Hz the second output
        // sample lies at 2.75625, so at k = 3 the weight is 0.75625.
        const auto w = static_cast<float>(std::clamp(pos - (here - 1.0), 0.0, 1.0));
        QL_TRY(write_chunk_sample(*writer, previous + w * (value - previous), count));
        pos += ratio;
      }
    }
    previous = value;
  }
  // Upsampling leaves positions beyond the last frame. Four frames at 8000 Hz reach this point
  // with seven samples written and pos at 3.5; one repeat of the last value makes eight.
  while (pos < end) {
    QL_TRY(write_chunk_sample(*writer, previous, count));
    pos += ratio;
  }
  if (auto done = writer.finalize(); !done)
    return fail(fmt::format("Failed to finalize temporary WAV chunk: {}", done.error().message));
  return count;
}

}  // namespace

Result<std::uint64_t> write_wav_chunk_f32(WavReader& reader, std::uint16_t channels, std::uint32_t source_rate,
                                          std::uint64_t frames, const fs::path& destination) {
  auto read = [&reader]() -> Result<std::optional<float>> {
    auto sample = reader.read_f32();
    if (!sample) return fail(fmt::format("Failed to decode float WAV sample: {}", sample.error().message));
    return *sample;
  };
  return write_wav_chunk(channels, source_rate, frames, destination, read);
}

Result<std::uint64_t> write_wav_chunk_int(WavReader& reader, std::uint16_t channels, std::uint32_t source_rate,
                                          std::uint64_t frames, const fs::path& destination, float scale) {
  auto read = [&reader, scale]() -> Result<std::optional<float>> {
    auto sample = reader.read_i32();
    if (!sample) return fail(fmt::format("Failed to decode integer WAV sample: {}", sample.error().message));
    // The end of the file has to be passed on before the division, which needs a sample to work
    // on.
    if (!*sample) return std::optional<float>();
    return std::optional<float>(static_cast<float>(**sample) / scale);
  };
  return write_wav_chunk(channels, source_rate, frames, destination, read);
}

float wav_chunk_int_scale(std::uint16_t bits) {
  // A float cannot hold 2^31 - 1 exactly. For smaller depths the most negative integer lands just
  // below -1 (-128 / 127 is about -1.008), and the clamp in write_chunk_sample absorbs that.
  if (bits >= 32) return 2147483648.0f;
  return static_cast<float>((std::uint64_t{1} << (bits - 1)) - 1);
}

Result<void> write_chunk_sample(WavWriter& writer, float value, std::uint64_t& count) {
  std::int16_t sample = 0;
  // Clamping lets not-a-number through, and converting it to an integer is undefined, so such a
  // value keeps the initial 0.
  if (!std::isnan(value)) {
    // 0.5 becomes 16383.5 and rounds to 16384; -1 becomes -32767.
    const float scaled = std::round(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
    sample = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
  }
  if (auto written = writer.write_i16(sample); !written)
    return fail(fmt::format("Failed to write temporary WAV sample: {}", written.error().message));
  ++count;
  return {};
}

std::string wav_chunk_range_overflow_error() { return "WAV chunk range overflow"; }
std::string resampled_wav_size_error() { return "Resampled WAV size overflow"; }

Result<TempFile> decode_to_temp_wav(const audio_encoder::AudioConverter& converter, const fs::path& source,
                                    std::string_view prefix) {
  auto temp = TempFile::create(prefix, ".wav");
  if (!temp) return std::unexpected(temp.error());
  // On a decoding error the early return destroys temp, and the file goes with it.
  QL_TRY(converter.decode_audio_file_to_wav(source, temp->path()));
  return std::move(*temp);
}

}  // namespace ql::recordings
