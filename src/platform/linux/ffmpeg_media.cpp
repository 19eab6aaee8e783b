// The FFmpeg backend of the media codecs: the audio file decoder here, the
// writers in ffmpeg_output.cpp (M4A) and ffmpeg_mp4.cpp (MP4), a video's
// still in ffmpeg_video_still.cpp.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "platform/linux/ffmpeg_output.hpp"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace ql::platform {

// The code is printed as its 32-bit two's complement, so -28 becomes 0xFFFFFFE4.
// is_file_system_error reads that ending back from the text, so the two must change together.
std::string ffmpeg_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  const auto hex = static_cast<std::uint32_t>(code);
  if (av_strerror(code, text, sizeof text) < 0 || text[0] == '\0') return fmt::format("0x{:08X}", hex);
  return fmt::format("{} (0x{:08X})", text, hex);
}

Result<InputDecoder> InputDecoder::open(const std::filesystem::path& path, AVMediaType kind) {
  // Opened only as a probe: a missing or irregular file gets a text that names the path, and the
  // descriptor is closed at once because FFmpeg opens the file itself.
  if (auto checked = open_regular_file_for_reading(path); !checked)
    return fail(regular_file_open_error_text(path, checked.error()));
  else
    ::close(*checked);
  InputDecoder d;
  AVFormatContext* raw = nullptr;
  // A recording's file is read as the containers the program writes and
  // nothing else: a playlist or a concat list saved under a media file's
  // name would have FFmpeg read the files (or addresses) it names, outside
  // every recordings folder. The "file:" prefix keeps a name holding a
  // colon from being taken for another protocol.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kRecordingContainerFormats, 0);
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path.string();
  const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
  // FFmpeg leaves the options it did not use in the dictionary, so it is freed before the result
  // is looked at, on success and failure alike.
  av_dict_free(&options);
  if (opened < 0) return std::unexpected(ffmpeg_error(opened));
  // Ownership is taken only after success: a failed avformat_open_input has already freed the
  // context. From here each early return closes the file through `d`.
  d.input_.reset(raw);
  if (int rc = avformat_find_stream_info(raw, nullptr); rc < 0) return std::unexpected(ffmpeg_error(rc));
  const AVCodec* codec = nullptr;
  d.stream_ = av_find_best_stream(raw, kind, -1, -1, &codec, 0);
  if (d.stream_ < 0) return std::unexpected(ffmpeg_error(d.stream_));
  // Lets the demuxer skip the packets of the other streams. feed_packet still checks the index,
  // since a demuxer may hand some out anyway.
  for (unsigned i = 0; i < raw->nb_streams; ++i)
    if (static_cast<int>(i) != d.stream_) raw->streams[i]->discard = AVDISCARD_ALL;
  d.time_base_ = raw->streams[d.stream_]->time_base;
  d.codec_.reset(avcodec_alloc_context3(codec));
  if (!d.codec_) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  if (int rc = avcodec_parameters_to_context(d.codec_.get(), raw->streams[d.stream_]->codecpar); rc < 0)
    return std::unexpected(ffmpeg_error(rc));
  // The decoder needs the unit of the packets' timestamps to work out the frames' times.
  d.codec_->pkt_timebase = d.time_base_;
  if (int rc = avcodec_open2(d.codec_.get(), codec, nullptr); rc < 0) return std::unexpected(ffmpeg_error(rc));
  d.packet_.reset(av_packet_alloc());
  if (!d.packet_) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  return d;
}

// Asks the decoder first and feeds it only when it wants input (EAGAIN), because one packet may
// give several frames or none. Once the file has ended and the decoder is flushed, it answers EOF
// instead of EAGAIN, which ends the loop with false.
Result<bool> InputDecoder::next(AVFrame* frame) {
  while (true) {
    const int rc = avcodec_receive_frame(codec_.get(), frame);
    if (rc == 0) return true;
    if (rc == AVERROR_EOF) return false;
    if (rc != AVERROR(EAGAIN)) return std::unexpected(ffmpeg_error(rc));
    QL_TRY(feed_packet());
  }
}

// Hands the decoder at most one packet of the chosen stream, passing over the others. At the end
// of the file it sends the flush instead, once; after that it does nothing.
Result<void> InputDecoder::feed_packet() {
  while (!drained_) {
    int rc = av_read_frame(input_.get(), packet_.get());
    if (rc == AVERROR_EOF) {
      drained_ = true;
      // A null packet starts the flush, which brings out the frames the decoder still holds back.
      // EOF here means it was flushed before, which is no failure.
      if (int sent = avcodec_send_packet(codec_.get(), nullptr); sent < 0 && sent != AVERROR_EOF)
        return std::unexpected(ffmpeg_error(sent));
      return {};
    }
    if (rc < 0) return std::unexpected(ffmpeg_error(rc));
    const bool ours = packet_->stream_index == stream_;
    if (ours) {
      rc = avcodec_send_packet(codec_.get(), packet_.get());
      // The decoder keeps its own reference to what it needs, so the packet is released whatever
      // the send returned, ready for the next read.
      av_packet_unref(packet_.get());
      // A damaged packet is skipped, as players do: what matters is
      // whether anything comes out.
      if (rc < 0 && rc != AVERROR_INVALIDDATA) return std::unexpected(ffmpeg_error(rc));
      return {};
    }
    av_packet_unref(packet_.get());
  }
  return {};
}

namespace {

// Turns an audio file into interleaved 16-bit samples, one decoded frame for each read. The layout
// is fixed at open, and neither rate nor channel count is ever converted.
class FfmpegAudioDecoder final : public AudioFileDecoder {
 public:
  static Result<std::unique_ptr<AudioFileDecoder>> open(const std::filesystem::path& path) {
    auto input = QL_TRY(InputDecoder::open(path, AVMEDIA_TYPE_AUDIO));
    auto self = std::unique_ptr<FfmpegAudioDecoder>(new FfmpegAudioDecoder(std::move(input)));
    const AVCodecContext* codec = self->input_.codec();
    // Negative values are raised to 0 before the casts, which would otherwise turn them into huge
    // unsigned numbers.
    self->layout_ = {static_cast<std::uint32_t>(std::max(codec->sample_rate, 0)),
                     static_cast<std::uint16_t>(std::max(codec->ch_layout.nb_channels, 0))};
    self->frame_.reset(av_frame_alloc());
    if (!self->frame_) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
    return std::unique_ptr<AudioFileDecoder>(std::move(self));
  }

  PcmLayout layout() const override { return layout_; }

  Result<DecodedAudio> read() override {
    if (!QL_TRY(input_.next(frame_.get()))) {
      DecodedAudio end;
      end.end_of_stream = true;
      return end;
    }
    return convert_frame();
  }

 private:
  explicit FfmpegAudioDecoder(InputDecoder input) : input_(std::move(input)) {}

  Result<DecodedAudio> convert_frame() {
    DecodedAudio out;
    AVFrame* f = frame_.get();
    // A frame with another rate or channel count is dropped and only reported. `layout_` stays as
    // it was, so each further frame of that kind gets the same answer.
    if (f->sample_rate != static_cast<int>(layout_.sample_rate) || f->ch_layout.nb_channels != layout_.channels) {
      av_frame_unref(f);
      out.format_changed = true;
      return out;
    }
    // The decoder's best estimate comes first, as it can fill in a missing or broken timestamp.
    // With neither value known, `time_100ns` keeps its default.
    const std::int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (pts != AV_NOPTS_VALUE) out.time_100ns = av_rescale_q(pts, input_.time_base(), kHundredNanos);
    // Rounded to the nearest unit: 1024 samples at 48000 Hz last 213333 units, about 21.3 ms.
    if (layout_.sample_rate > 0)
      out.duration_100ns = av_rescale(f->nb_samples, 10000000, layout_.sample_rate);
    if (f->nb_samples > 0) {
      // Built at the first frame that has samples, and again if the decoder changes its sample
      // format midway. Rate and channels are the same on both sides, so only the sample format
      // changes.
      if (!resampler_ || f->format != resampler_format_) {
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &f->ch_layout, AV_SAMPLE_FMT_S16, f->sample_rate, &f->ch_layout,
                                     static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        if (rc < 0) return std::unexpected(ffmpeg_error(rc));
        // Owned before swr_init, so a failed start still frees it.
        resampler_.reset(raw);
        if (rc = swr_init(raw); rc < 0) return std::unexpected(ffmpeg_error(rc));
        resampler_format_ = f->format;
      }
      // `samples` counts single values, not one per channel set: 1024 stereo samples need 2048.
      // The packed output format puts all channels in one plane, hence the single `dst`.
      out.samples.resize(static_cast<std::size_t>(f->nb_samples) * layout_.channels);
      auto* dst = reinterpret_cast<std::uint8_t*>(out.samples.data());
      int got = swr_convert(resampler_.get(), &dst, f->nb_samples, const_cast<const std::uint8_t**>(f->extended_data),
                            f->nb_samples);
      if (got < 0) return std::unexpected(ffmpeg_error(got));
      // swr_convert returns samples per channel; the buffer is cut to what was really written.
      out.samples.resize(static_cast<std::size_t>(got) * layout_.channels);
    }
    av_frame_unref(f);
    return out;
  }

  InputDecoder input_;
  FramePtr frame_;
  ResamplerPtr resampler_;
  // No real sample format is negative, so the first frame never matches.
  int resampler_format_ = -1;
  PcmLayout layout_;
};

class FfmpegMediaCodecs final : public MediaCodecs {
 public:
  // The level belongs to the whole process, so it holds for every use of FFmpeg in it, not just
  // this object's.
  FfmpegMediaCodecs() { av_log_set_level(AV_LOG_ERROR); }

  Result<std::unique_ptr<AudioFileDecoder>> open_audio_decoder(const std::filesystem::path& path) override {
    return FfmpegAudioDecoder::open(path);
  }

  Result<std::unique_ptr<AacFileWriter>> create_m4a(const std::filesystem::path& path, PcmLayout input,
                                                    std::uint32_t output_rate, std::uint32_t bit_rate) override {
    return create_ffmpeg_m4a(path, input, output_rate, bit_rate);
  }

  Result<std::unique_ptr<Mp4Writer>> create_mp4(const std::filesystem::path& path, const Mp4Spec& spec) override {
    // The writer encodes 4:2:0 pictures, where one colour sample covers 2x2 pixels, so both sides
    // must be even: 1366x768 passes, 1365x768 is refused.
    if (spec.width == 0 || spec.height == 0 || spec.width % 2 || spec.height % 2)
      return fail(fmt::format("Unsupported video size {}x{}", spec.width, spec.height));
    return create_ffmpeg_mp4(path, spec);
  }
  Result<std::string> video_still_jpeg(const std::filesystem::path& path, std::uint32_t width,
                                       std::uint32_t height) override {
    return ffmpeg_video_still_jpeg(path, width, height);
  }
};

}  // namespace

std::shared_ptr<MediaCodecs> make_ffmpeg_media_codecs() { return std::make_shared<FfmpegMediaCodecs>(); }

// Gives the program's own findings about bad data the same ending as FFmpeg's errors;
// is_file_system_error answers false for that code.
std::string invalid_media_data_error(const std::string& detail) {
  return fmt::format("{}: {}", detail, ffmpeg_error_text(AVERROR_INVALIDDATA));
}

// Recognises a full, read-only, failing or forbidden disk from the error text alone, so it works
// only while the text still ends with the code, with nothing appended.
bool is_file_system_error(const Error& error) {
  // "... (0xFFFFFFE4)": the code is the last thing in the text.
  const std::string& text = error.message;
  // The bare "0x..." form, used when FFmpeg has no words for a code, lacks the bracket and so
  // counts as no file system error.
  if (text.size() < 13 || !text.ends_with(")")) return false;
  const std::string_view hex = std::string_view(text).substr(text.size() - 11, 10);
  if (!hex.starts_with("0x")) return false;
  std::uint32_t code = 0;
  for (char c : hex.substr(2)) {
    // Upper-case digits only, as the formatting writes them.
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    code = code * 16 + static_cast<std::uint32_t>(digit);
  }
  // Undoes the unsigned cast: 0xFFFFFFE4 becomes -28 again, which is AVERROR(ENOSPC) on Linux, so
  // the answer is true.
  const int av_code = static_cast<int>(code);
  for (int e : {ENOSPC, EDQUOT, EFBIG, EROFS, EIO, EACCES, EPERM})
    if (av_code == AVERROR(e)) return true;
  return false;
}

}  // namespace ql::platform
