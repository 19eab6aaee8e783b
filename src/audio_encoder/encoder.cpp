/*
 * Turns a WAV into an M4A, deletes the WAV once the M4A is proven, decodes media back to WAV, and
 * sweeps up abandoned temporaries. Results are built in a temporary beside the destination,
 * checked by decoding or by header, and then moved into place. Encoding and deletion take the same
 * per-WAV lock before they look at the disk, so neither acts on a state the other is changing. The
 * checks compare durations: frames declared by the WAV header against samples actually decoded
 * from the M4A.
 */
#include "audio_encoder/encoder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "audio_encoder/audio_file_lock.hpp"
#include "audio_encoder/wav_pcm.hpp"
#include "core/temp_file.hpp"

namespace ql::audio_encoder {
namespace {

Error encoder_io_error(int err) { return Error(std::system_category().message(err)); }

Result<void> flush_file_to_disk(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(encoder_io_error(errno));
  int rc = ::fsync(fd);
  // Saved before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(encoder_io_error(err));
  return {};
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

bool is_temp_middle(std::string_view text) {
  if (text.size() != 6) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Recurses while `depth` is above zero: started at 2, it reads the root, its folders and their
// folders, and skips anything deeper. Errors on a single entry pass over that entry only.
void sweep_folder(const std::filesystem::path& folder, std::filesystem::file_time_type before, int depth,
                  std::size_t& removed) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    // Looks at the entry itself and not at a link's target, so links are neither descended into
    // nor removed.
    const auto status = it->symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      if (depth > 0) sweep_folder(it->path(), before, depth - 1, removed);
      continue;
    }
    if (!fs::is_regular_file(status) || !is_conversion_temporary_name(it->path().filename().string())) continue;
    const auto written = fs::last_write_time(it->path(), ec);
    if (ec || written >= before) continue;
    // A file that vanished in the meantime makes remove return false and is not counted.
    if (fs::remove(it->path(), ec)) ++removed;
  }
}

std::filesystem::path m4a_sibling(const std::filesystem::path& wav) {
  auto sibling = wav;
  sibling.replace_extension("m4a");
  return sibling;
}

}  // namespace

bool is_conversion_temporary_name(std::string_view name) {
  for (const auto& [prefix, suffix] : {std::pair{kEncodeTempPrefix, kEncodeTempSuffix},
                                       std::pair{kDecodeTempPrefix, kDecodeTempSuffix}}) {
    // The exact length is tested first, so prefix, middle and suffix cannot overlap and the substr
    // stays in range. ".tmpAb3xY9.wav" has 4 + 6 + 4 = 14 characters and matches; ".tmpAb3.wav"
    // has 11 and does not.
    if (name.size() == prefix.size() + 6 + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix) &&
        is_temp_middle(name.substr(prefix.size(), 6)))
      return true;
  }
  return false;
}

std::size_t remove_stale_conversion_temporaries(const std::filesystem::path& root,
                                                std::filesystem::file_time_type before) {
  std::size_t removed = 0;
  sweep_folder(root, before, kConversionSweepDepth, removed);
  return removed;
}

// Stops at the first block with samples, so it proves that decoding starts, not that the whole
// file decodes; check_m4a_covers_wav does the full pass.
Result<void> AudioConverter::verify_audio_decodes(const std::filesystem::path& path) const {
  auto decoder = QL_TRY(codecs_->open_audio_decoder(path));
  while (true) {
    auto block = QL_TRY(decoder->read());
    // Tested before end_of_stream because one block may carry both the only samples and the end
    // mark.
    if (!block.samples.empty()) return {};
    if (block.end_of_stream) return fail(platform::invalid_media_data_error("The file holds no decodable audio"));
  }
}

Result<double> AudioConverter::decoded_duration_seconds(const std::filesystem::path& path) const {
  auto decoder = QL_TRY(codecs_->open_audio_decoder(path));
  const auto layout = decoder->layout();
  if (layout.channels == 0 || layout.sample_rate == 0) return fail("Unsupported decoded PCM format");
  std::uint64_t samples = 0;
  while (true) {
    auto block = QL_TRY(decoder->read());
    if (block.format_changed) return fail("Audio decoder failed or changed format");
    samples += block.samples.size();
    if (block.end_of_stream) break;
  }
  // Samples are counted over all channels: 96000 samples in 2 channels at 48000 Hz are 48000
  // frames, or 1.0 s. The integer division drops a partial last frame.
  return static_cast<double>(samples / layout.channels) / layout.sample_rate;
}

Result<void> AudioConverter::check_m4a_covers_wav(const std::filesystem::path& m4a, double wav_seconds) const {
  const double m4a_seconds = QL_TRY(decoded_duration_seconds(m4a));
  // Works in both directions. Against a 10.000 s WAV, an M4A of 10.080 s passes, while 9.850 s
  // fails because it is 0.150 s off.
  if (std::fabs(m4a_seconds - wav_seconds) > kM4aDurationToleranceSeconds)
    return fail(fmt::format("The compressed audio lasts {:.3f} s but the recording lasts {:.3f} s; the original "
                            "recording was kept.",
                            m4a_seconds, wav_seconds));
  return {};
}

Result<void> AudioConverter::decode_to_pcm16_wav(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination) const {
  auto decoder = QL_TRY(codecs_->open_audio_decoder(source));
  const auto layout = decoder->layout();
  if ((layout.channels != 1 && layout.channels != 2) || layout.sample_rate == 0)
    return fail("Unsupported decoded PCM format");
  auto wav = QL_TRY(Pcm16WavWriter::create(destination, layout.channels, layout.sample_rate));
  std::uint64_t written = 0;
  while (true) {
    auto block = QL_TRY(decoder->read());
    if (block.format_changed) return fail("Audio decoder failed or changed format");
    // Each block must hold whole frames: 5 samples in stereo are refused, since the WAV's channels
    // would no longer line up.
    if (block.samples.size() % layout.channels != 0) return fail("Decoded audio ends in a partial PCM frame");
    QL_TRY(wav.write(block.samples));
    written += block.samples.size();
    // Checked after the write because the last block can still hold samples. Only finalize puts
    // the real sizes into the header, so the file is not usable on the error paths.
    if (block.end_of_stream) {
      if (written == 0) return fail("No audio samples decoded");
      return wav.finalize();
    }
  }
}

Result<void> AudioConverter::decode_audio_file_to_wav(const std::filesystem::path& source,
                                                      const std::filesystem::path& destination) const {
  if (!destination.has_parent_path()) return fail("Missing decode directory");
  auto temp = QL_TRY(TempFile::create_in(destination.parent_path(), kDecodeTempPrefix, kDecodeTempSuffix));
  QL_TRY(decode_to_pcm16_wav(source, temp.path()));
  // Reads the header back from disk and compares its declared size with the file's length.
  // finalize has already closed the writer by this point.
  QL_TRY(check_wav_complete(temp.path()));
  return temp.move_onto(destination);
}

Result<void> AudioConverter::encode_aac_m4a(const std::filesystem::path& wav_path,
                                            const std::filesystem::path& destination) const {
  auto wav = QL_TRY(WavPcmReader::open(wav_path));
  const auto& format = wav.format();
  if ((format.channels != 1 && format.channels != 2) || format.sample_rate == 0 || wav.frames() == 0)
    return fail("Expected nonempty mono or stereo audio");
  auto writer = QL_TRY(codecs_->create_m4a(destination, platform::PcmLayout{format.sample_rate, format.channels},
                                           kM4aSampleRate, kM4aBitRate));
  std::vector<std::int16_t> chunk;
  while (true) {
    auto frames = wav.read_pcm16(kEncodeChunkFrames, chunk);
    // Read failures are turned into invalid-media errors, while those of the M4A writer pass
    // through unchanged. encode_wav_to_m4a chooses its message by the kind of error.
    if (!frames) return fail(platform::invalid_media_data_error(frames.error().message));
    // Zero frames means the WAV is used up; the M4A is completed only here.
    if (*frames == 0) return writer->finish();
    QL_TRY(writer->write(chunk));
  }
}

Result<std::filesystem::path> AudioConverter::encode_wav_to_m4a(const std::filesystem::path& wav,
                                                                const std::filesystem::path& destination) const {
  // Taken before the WAV is looked for, so remove_wav_after_m4a cannot delete it between the
  // existence check and the end of the encoding.
  AudioFileLockGuard guard(audio_file_lock(wav));
  if (guard.interrupted()) return fail("Audio conversion was interrupted. Retry the upload.");
  if (!destination.has_parent_path()) return fail("Missing audio destination directory");
  auto temp = QL_TRY(TempFile::create_in(destination.parent_path(), kEncodeTempPrefix, kEncodeTempSuffix));

  // Stays empty when there is no WAV to measure against, which skips the duration check below.
  std::optional<double> wav_seconds;
  if (file_exists(wav)) {
    QL_TRY(check_wav_complete(wav));
    {
      // The inner scope closes this reader before encode_aac_m4a opens the WAV again. A sample
      // rate of zero leaves wav_seconds empty, and encode_aac_m4a then refuses the file.
      auto header = QL_TRY(WavPcmReader::open(wav));
      if (header.format().sample_rate > 0)
        wav_seconds = static_cast<double>(header.frames()) / header.format().sample_rate;
    }
    if (auto encoded = encode_aac_m4a(wav, temp.path()); !encoded) {
      // A file that could not be written is the disk's doing, not the
      // codecs': no advice to install anything.
      if (platform::is_file_system_error(encoded.error()))
        return fail(fmt::format("Could not compress this recording to M4A. Your original audio was kept. Details: {}",
                                encoded.error().message));
      return fail(fmt::format("Could not compress this recording to M4A. Your original audio was kept. Ensure the "
                              "FFmpeg audio libraries are installed, then retry. Details: {}",
                              encoded.error().message));
    }
  } else {
    const auto sibling = m4a_sibling(wav);
    // The M4A already stands where it is wanted, so it is only verified and nothing is copied or
    // moved.
    if (destination == sibling) {
      QL_TRY(verify_audio_decodes(destination));
      return destination;
    }
    QL_TRY(verify_audio_decodes(sibling));
    std::error_code ec;
    std::filesystem::copy_file(sibling, temp.path(), std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return fail(ec.message());
  }

  // Runs for both branches: a copied sibling is checked again here, as the copy itself could be
  // damaged.
  QL_TRY(verify_audio_decodes(temp.path()));
  if (wav_seconds) {
    // The WAV goes away once this file exists: prove it holds all of it.
    QL_TRY(check_m4a_covers_wav(temp.path(), *wav_seconds));
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on a file whose contents were not yet stored.
  QL_TRY(flush_file_to_disk(temp.path()));
  if (auto moved = temp.move_onto(destination); !moved)
    return fail(fmt::format("Could not save compressed audio: {}", moved.error().message));
  return destination;
}

Result<void> AudioConverter::remove_wav_after_m4a(const std::filesystem::path& wav) const {
  AudioFileLockGuard guard(audio_file_lock(wav));
  if (guard.interrupted()) return fail("Audio cleanup lock was interrupted");
  const auto m4a = m4a_sibling(wav);
  // Comes before the existence check, so a WAV that is already gone counts as success only when
  // its M4A decodes.
  QL_TRY(verify_audio_decodes(m4a));
  if (!file_exists(wav)) return {};
  // Deleting is final: the M4A must hold as much audio as the WAV.
  auto header = QL_TRY(WavPcmReader::open(wav));
  if (header.format().sample_rate == 0) return fail("Expected nonempty mono or stereo audio");
  const double wav_seconds = static_cast<double>(header.frames()) / header.format().sample_rate;
  QL_TRY(check_m4a_covers_wav(m4a, wav_seconds));
  std::error_code ec;
  // remove returns false without an error when the file was already gone, which is accepted as
  // removed.
  if (!std::filesystem::remove(wav, ec) && ec) return fail(ec.message());
  return {};
}

}  // namespace ql::audio_encoder
