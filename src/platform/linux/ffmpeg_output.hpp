#pragma once
// The FFmpeg backend's shared pieces: error texts, owners of the FFmpeg
// objects, an output file with its muxer and an AAC track, used by the
// decoder and codecs (ffmpeg_media.cpp), the M4A writer (ffmpeg_output.cpp)
// and the MP4 writer (ffmpeg_mp4.cpp). Private to src/platform/linux.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/media_codec.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ql::platform {

// FFmpeg's text for `code` with the code itself: "<text> (0x<code>)".
std::string ffmpeg_error_text(int code);

inline Error ffmpeg_error(int code) { return Error(ffmpeg_error_text(code)); }

// Owners of the FFmpeg objects.
struct FormatInputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ResamplerFreer {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFreer {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct ScalerFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatInputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

inline constexpr AVRational kHundredNanos{1, 10000000};

// A media file's best stream of one kind with its decoder, read frame by
// frame: the audio decoder (ffmpeg_media.cpp) and a video's still
// (ffmpeg_video_still.cpp) read their files through it.
// The demuxers a recording's media is opened with: MP4, M4A and QuickTime
// (one FFmpeg demuxer) and WAV, the containers the program writes.
inline constexpr const char* kRecordingContainerFormats = "mov,mp4,m4a,3gp,3g2,mj2,wav";

class InputDecoder {
 public:
  // Opens `path` and its best stream of `kind`; the file's other streams
  // are not read. Only a regular file is handed to FFmpeg, whose own open
  // would wait for ever on a FIFO given a media file's name, and only as
  // one of kRecordingContainerFormats, read through the file protocol.
  static Result<InputDecoder> open(const std::filesystem::path& path, AVMediaType kind);

  AVFormatContext* input() const { return input_.get(); }
  AVStream* stream() const { return input_->streams[stream_]; }
  AVCodecContext* codec() const { return codec_.get(); }
  AVRational time_base() const { return time_base_; }

  // Decodes the next frame into `frame`: false at the end of the stream. A
  // damaged packet is skipped, as players do.
  Result<bool> next(AVFrame* frame);

 private:
  Result<void> feed_packet();

  InputPtr input_;
  CodecPtr codec_;
  PacketPtr packet_;
  int stream_ = -1;
  AVRational time_base_{1, 1};
  bool drained_ = false;
};

// An output file with its muxer; the header is written by begin().
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  Result<void> open(const std::filesystem::path& path);

  AVFormatContext* ctx() const { return ctx_; }

  Result<AVStream*> add_stream(const AVCodecContext* codec);

  // Writes the header. `fragmented`: the file is a run of self-contained
  // fragments (an empty movie box first, then one movie fragment per
  // second of video), each written out whole, so that a file cut short by
  // a crash plays up to its last complete fragment.
  Result<void> begin(bool fragmented = false);

  Result<void> write(AVPacket* packet, const AVCodecContext* codec, AVStream* stream);

  Result<void> end();

 private:
  AVFormatContext* ctx_ = nullptr;
};

// Sends one frame (nullptr drains) and writes every packet that comes out.
Result<void> encode_and_write(AVCodecContext* codec, AVFrame* frame, AVPacket* packet, OutputFile& out,
                              AVStream* stream);

// An AAC encoder fed with interleaved 16-bit PCM: converts (and resamples)
// into a FIFO and encodes whole frames of the encoder's frame size.
class AacTrack {
 public:
  Result<void> create(OutputFile& out, PcmLayout input, std::uint32_t output_rate, std::uint32_t bit_rate);

  Result<void> write(std::span<const std::int16_t> interleaved, OutputFile& out);

  // Seconds of sound handed in so far.
  double seconds() const { return input_.sample_rate ? static_cast<double>(input_frames_) / input_.sample_rate : 0.0; }

  Result<void> finish(OutputFile& out);

 private:
  Result<void> convert_into_fifo(const std::uint8_t** src, int frames);
  Result<void> encode_full_frames(OutputFile& out, bool flush_partial);

  PcmLayout input_;
  CodecPtr codec_;
  AVStream* stream_ = nullptr;
  ResamplerPtr resampler_;
  FifoPtr fifo_;
  FramePtr frame_;
  PacketPtr packet_;
  std::vector<float> planes_;
  std::int64_t next_pts_ = 0;
  std::int64_t input_frames_ = 0;
};

// The M4A (AAC) writer (ffmpeg_output.cpp).
Result<std::unique_ptr<AacFileWriter>> create_ffmpeg_m4a(const std::filesystem::path& path, PcmLayout input,
                                                         std::uint32_t output_rate, std::uint32_t bit_rate);

// The MP4 writer, encoding on a thread of its own (ffmpeg_mp4.cpp). The
// size is checked by the caller.
Result<std::unique_ptr<Mp4Writer>> create_ffmpeg_mp4(const std::filesystem::path& path, const Mp4Spec& spec);

// MediaCodecs::video_still_jpeg (ffmpeg_video_still.cpp).
Result<std::string> ffmpeg_video_still_jpeg(const std::filesystem::path& path, std::uint32_t width,
                                            std::uint32_t height);

}  // namespace ql::platform
