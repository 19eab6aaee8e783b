#pragma once
// Conversion of recorded audio: a recording's WAV compressed to AAC in an
// MPEG-4 file (".m4a"), the WAV removed once its M4A is proven, and any
// media file's audio decoded back to a 16-bit PCM WAV.
//
// Every conversion writes a temporary file in the destination's folder,
// checks it, and only then renames it over the destination: a crash or a
// failure never leaves a half-written file under the final name, and the
// source is never changed. Temporary files are removed on every failure.
//
// All operations block (file I/O and codecs): run them on blocking worker
// threads. Safe for concurrent use by multiple threads; compressing a WAV and
// removing the same WAV are serialised by the file's lock (audio_file_lock).

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "platform/media_codec.hpp"

namespace ql::audio_encoder {

// The AAC track of a compressed recording.
inline constexpr std::uint32_t kM4aSampleRate = 48000;
inline constexpr std::uint32_t kM4aBitRate = 192000;
// Frames per block read from the WAV while compressing.
inline constexpr std::size_t kEncodeChunkFrames = 4096;
// How far the decoded M4A's duration may differ from the WAV's before the
// M4A is taken as not the same recording (encoder priming and padding stay
// well inside it).
inline constexpr double kM4aDurationToleranceSeconds = 0.1;

// The prefixes and suffixes of the converter's temporary files, which
// carry 6 random letters or digits between them.
inline constexpr std::string_view kEncodeTempPrefix = ".recorder-aac-";
inline constexpr std::string_view kEncodeTempSuffix = ".m4a";
inline constexpr std::string_view kDecodeTempPrefix = ".tmp";
inline constexpr std::string_view kDecodeTempSuffix = ".wav";
// How deep below a recordings root the sweep looks: the root, its project
// folders and its recording folders.
inline constexpr int kConversionSweepDepth = 2;

// True for the name of a converter's temporary file.
bool is_conversion_temporary_name(std::string_view name);

// Removes the temporary files that conversions which never ended (the
// program was killed in the middle) left in `root` and in its folders down
// to kConversionSweepDepth levels (links are not followed), when they were
// last written before `before`: a conversion running now writes its own.
// Nothing else is touched. Returns how many files went; a folder that
// cannot be read is skipped.
std::size_t remove_stale_conversion_temporaries(const std::filesystem::path& root,
                                                std::filesystem::file_time_type before);

class AudioConverter {
 public:
  explicit AudioConverter(std::shared_ptr<platform::MediaCodecs> codecs) : codecs_(std::move(codecs)) {}

  // Compresses `wav` into `destination` (normally the WAV's path with the
  // extension "m4a") and returns the destination. The WAV must be complete
  // and the new file must decode to the WAV's duration before it replaces
  // the destination. When the WAV is gone (an earlier run compressed and
  // removed it), its sibling M4A is verified and returned (or copied to the
  // destination). A failed compression says so; when the new file could not
  // be written (a full disk, a quota, a file-system error) its details are
  // that error and no codec advice is given.
  Result<std::filesystem::path> encode_wav_to_m4a(const std::filesystem::path& wav,
                                                  const std::filesystem::path& destination) const;

  // Deletes `wav` once its sibling M4A decodes to the WAV's duration; keeps
  // it otherwise. A WAV already gone counts as removed.
  Result<void> remove_wav_after_m4a(const std::filesystem::path& wav) const;

  // Decodes the first audio stream of `source` into a 16-bit PCM WAV at
  // `destination`, in the stream's rate and channel count (mono or stereo).
  Result<void> decode_audio_file_to_wav(const std::filesystem::path& source,
                                        const std::filesystem::path& destination) const;

  // Succeeds when the first audio stream of `path` yields at least one
  // decoded sample.
  Result<void> verify_audio_decodes(const std::filesystem::path& path) const;

  // Decodes the whole first audio stream of `path` and returns its length in
  // seconds.
  Result<double> decoded_duration_seconds(const std::filesystem::path& path) const;

  // Steps of the operations above, without temporary files or locks.
  Result<void> decode_to_pcm16_wav(const std::filesystem::path& source,
                                   const std::filesystem::path& destination) const;
  Result<void> encode_aac_m4a(const std::filesystem::path& wav, const std::filesystem::path& destination) const;

 private:
  // Fails unless `m4a` decodes to `wav_seconds` within the tolerance.
  Result<void> check_m4a_covers_wav(const std::filesystem::path& m4a, double wav_seconds) const;

  std::shared_ptr<platform::MediaCodecs> codecs_;
};

}  // namespace ql::audio_encoder
