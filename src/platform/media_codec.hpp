#pragma once
// The media codecs the recorder needs: decoding the first audio stream of any
// media file to 16-bit PCM, compressing 16-bit PCM to AAC in an MPEG-4 audio
// file (".m4a"), writing screen recordings as H.264 video with an AAC sound
// track in an MPEG-4 file, and a still picture of a video as a JPEG.
//
// Linux builds it on FFmpeg (make_ffmpeg_media_codecs); there is no simulated
// backend: FFmpeg works on plain files, so tests run the real one.
//
// Errors are user-readable texts. A codec library failure is written as the
// library's message, a blank and its code in parentheses as 0x followed by
// eight upper-case hexadecimal digits.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::platform {

// Interleaved PCM: frames per second and samples per frame.
struct PcmLayout {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  bool operator==(const PcmLayout&) const = default;
};

// One step of a decoder.
struct DecodedAudio {
  // Interleaved signed 16-bit samples in the decoder's layout(); empty at the
  // end of the stream and when the format changed.
  std::vector<std::int16_t> samples;
  // Presentation time and duration of these samples, in units of 100 ns.
  std::int64_t time_100ns = 0;
  std::int64_t duration_100ns = 0;
  // The stream switched to another rate or channel count: the samples of
  // this step were not converted.
  bool format_changed = false;
  // No samples are left.
  bool end_of_stream = false;
};

// Decodes one file's first audio stream. REQUIRES: External synchronization.
class AudioFileDecoder {
 public:
  virtual ~AudioFileDecoder() = default;
  // The layout of every block read() returns: the stream's own rate and
  // channel count.
  virtual PcmLayout layout() const = 0;
  // The next decoded block. Error: the file cannot be read or decoded.
  virtual Result<DecodedAudio> read() = 0;
};

// Writes an MPEG-4 file with one AAC track. REQUIRES: External
// synchronization. Destroying it without finish() leaves a file without its
// movie box (an unfinished file).
class AacFileWriter {
 public:
  virtual ~AacFileWriter() = default;
  // Appends interleaved samples in the input layout given at creation; a
  // partial last frame is refused.
  virtual Result<void> write(std::span<const std::int16_t> interleaved) = 0;
  // Encodes what is buffered and writes the movie box. Later calls fail.
  virtual Result<void> finish() = 0;
};

struct Mp4AudioSpec {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
  std::uint32_t bit_rate = 192000;
};

struct Mp4Spec {
  std::uint32_t width = 0;   // even
  std::uint32_t height = 0;  // even
  std::uint32_t frame_rate = 30;  // nominal; frames carry their own times
  std::uint32_t video_bit_rate = 2000000;
  std::optional<Mp4AudioSpec> audio;  // no sound track when absent
};

// Writes an H.264 (+ AAC) MPEG-4 file, encoding on a writer thread of its
// own: the calls queue their data and return; a writer failure is reported
// by the next call. When the writer falls behind, the oldest queued picture
// is dropped for the newest. REQUIRES: External synchronization.
class Mp4Writer {
 public:
  virtual ~Mp4Writer() = default;
  // One picture of 8-bit BGRA pixels, `stride` bytes per row, exactly the
  // size given in its `Mp4Spec`, shown at `time_100ns` after the start. A time not after the
  // previous frame's is moved just past it.
  virtual Result<void> write_video_frame(std::span<const std::uint8_t> bgra, std::uint32_t stride,
                                         std::int64_t time_100ns) = 0;
  // Appends interleaved 16-bit samples to the sound track, which is
  // continuous: its time is the count of sample frames written so far.
  // Error when the file has no sound track.
  virtual Result<void> write_audio(std::span<const std::int16_t> interleaved) = 0;
  // Drains the encoders and writes the movie box. Later calls fail.
  virtual Result<void> finish() = 0;
};

// Safe for concurrent use by multiple threads; each object it makes is used
// by one thread at a time.
class MediaCodecs {
 public:
  virtual ~MediaCodecs() = default;
  virtual Result<std::unique_ptr<AudioFileDecoder>> open_audio_decoder(const std::filesystem::path& path) = 0;
  // Creates (or empties) `path`. The track has `output_rate` and the input's
  // channel count; the input is resampled when the rates differ.
  virtual Result<std::unique_ptr<AacFileWriter>> create_m4a(const std::filesystem::path& path, PcmLayout input,
                                                            std::uint32_t output_rate, std::uint32_t bit_rate) = 0;
  // Creates (or empties) `path`.
  virtual Result<std::unique_ptr<Mp4Writer>> create_mp4(const std::filesystem::path& path, const Mp4Spec& spec) = 0;
  // A still of the video in `path` as a JPEG of `width` x `height` (even,
  // at most 4096) that covers the box: the picture's longer side cropped,
  // its middle kept. The picture shown a second in, half-way through a
  // shorter video, or the first one when the file does not say its length.
  virtual Result<std::string> video_still_jpeg(const std::filesystem::path& path, std::uint32_t width,
                                               std::uint32_t height) = 0;
};

// The FFmpeg backend (libavformat, libavcodec with libx264 and the native AAC
// encoder, libswresample, libswscale).
std::shared_ptr<MediaCodecs> make_ffmpeg_media_codecs();

// The text of an "invalid data" failure that carries `detail`, in the form
// of the codec library's errors.
std::string invalid_media_data_error(const std::string& detail);

// Whether a codec failure is the file system refusing a read or write (no
// space left, a quota, a file too large, a read-only or failing disk, no
// permission), read from the error code its text ends with.
bool is_file_system_error(const Error& error);

}  // namespace ql::platform
