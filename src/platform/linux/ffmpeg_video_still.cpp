// A still picture of a video file, as a small JPEG: the screen recordings
// list shows one for each row. Made here rather than by the pages: a video
// element in the pages' web process loads the whole media stack (the
// decoders and their dozens of libraries) into that process, which keeps
// it for the rest of its life, for a picture of a few kilobytes.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/linux/ffmpeg_output.hpp"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace ql::platform {
namespace {

constexpr AVRational kMicros{1, 1000000};
// The picture shown: a second in, or half-way through a shorter video.
constexpr std::int64_t kStillAtMicros = 1000000;
// At most this many pictures are decoded looking for the still's time (a
// file whose pictures carry no times would otherwise be decoded whole).
constexpr int kMostPictures = 600;
// A JPEG quality of about 70 %: small, and sharp enough for a row.
constexpr int kJpegScale = 5;

// Where the still is taken, in microseconds from the start: a second in,
// or half-way through a shorter video; the first picture when the length
// is unknown (a recording written in fragments may not say it).
std::int64_t still_time(const AVFormatContext& input, const AVStream& stream) {
  std::int64_t length = AV_NOPTS_VALUE;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
    length = av_rescale_q(stream.duration, stream.time_base, kMicros);
  else if (input.duration != AV_NOPTS_VALUE && input.duration > 0)
    length = av_rescale_q(input.duration, AVRational{1, AV_TIME_BASE}, kMicros);
  if (length == AV_NOPTS_VALUE) return 0;
  return std::min(kStillAtMicros, length / 2);
}

// The picture shown at `at` (the last one that starts by then), decoded
// from the start: a second of a screen recording is a few dozen pictures,
// and reading from the start needs no seek, which a fragmented file may
// not allow. The last picture decoded when the video is shorter.
Result<FramePtr> picture_at(InputDecoder& video, std::int64_t at) {
  FramePtr frame(av_frame_alloc());
  FramePtr kept(av_frame_alloc());
  if (!frame || !kept) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  // Times count from the first picture: the encoder's delay may start the
  // track's times later than the file says it starts.
  std::int64_t start = AV_NOPTS_VALUE;
  bool have = false;
  for (int decoded = 0; decoded < kMostPictures; ++decoded) {
    if (!QL_TRY(video.next(frame.get()))) break;
    const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (start == AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE) start = pts;
    const std::int64_t when = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts - start, video.time_base(), kMicros);
    if (have && when > at) break;
    av_frame_unref(kept.get());
    av_frame_move_ref(kept.get(), frame.get());
    have = true;
    if (when >= at) break;
  }
  if (!have) return fail(invalid_media_data_error("the video holds no picture"));
  return kept;
}

// `picture` scaled to cover `width` x `height` (the longer side cropped,
// the middle kept), in the JPEG encoder's pixel format.
Result<FramePtr> covering(const AVFrame& picture, int width, int height) {
  const double scale = std::max(static_cast<double>(width) / picture.width, static_cast<double>(height) / picture.height);
  // The part of the picture that fills the box, in even pixels for the
  // halved colour planes.
  int crop_w = std::clamp(static_cast<int>(std::lround(width / scale)) & ~1, 2, picture.width & ~1);
  int crop_h = std::clamp(static_cast<int>(std::lround(height / scale)) & ~1, 2, picture.height & ~1);
  int left = ((picture.width - crop_w) / 2) & ~1;
  int top = ((picture.height - crop_h) / 2) & ~1;
  const auto format = static_cast<AVPixelFormat>(picture.format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return fail(invalid_media_data_error("unsupported picture format"));
  // The crop: each plane's rows start further in. A picture whose pixels
  // are not whole bytes, or are a palette's, is scaled whole.
  const std::uint8_t* planes[4] = {};
  const bool croppable = !(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM));
  if (!croppable) {
    crop_w = picture.width;
    crop_h = picture.height;
    left = top = 0;
  }
  int step[4] = {};
  av_image_fill_max_pixsteps(step, nullptr, desc);
  for (int p = 0; p < 4 && picture.data[p]; ++p) {
    const bool colour = p == 1 || p == 2;
    const int x = colour ? left >> desc->log2_chroma_w : left;
    const int y = colour ? top >> desc->log2_chroma_h : top;
    planes[p] = picture.data[p] + static_cast<std::ptrdiff_t>(y) * picture.linesize[p] + x * step[p];
  }
  ScalerPtr scaler(sws_getContext(crop_w, crop_h, format, width, height, AV_PIX_FMT_YUVJ420P, SWS_AREA, nullptr,
                                  nullptr, nullptr));
  if (!scaler) return fail(invalid_media_data_error("the picture could not be scaled"));
  FramePtr out(av_frame_alloc());
  if (!out) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  out->format = AV_PIX_FMT_YUVJ420P;
  out->width = width;
  out->height = height;
  if (int rc = av_frame_get_buffer(out.get(), 0); rc < 0) return std::unexpected(ffmpeg_error(rc));
  sws_scale(scaler.get(), planes, picture.linesize, 0, crop_h, out->data, out->linesize);
  return out;
}

Result<std::string> encoded_jpeg(const AVFrame& picture) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!encoder) return fail("This build of FFmpeg has no JPEG encoder");
  CodecPtr codec(avcodec_alloc_context3(encoder));
  if (!codec) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  codec->width = picture.width;
  codec->height = picture.height;
  codec->pix_fmt = AV_PIX_FMT_YUVJ420P;
  codec->color_range = AVCOL_RANGE_JPEG;
  codec->time_base = AVRational{1, 25};
  codec->flags |= AV_CODEC_FLAG_QSCALE;
  codec->global_quality = FF_QP2LAMBDA * kJpegScale;
  if (int rc = avcodec_open2(codec.get(), encoder, nullptr); rc < 0) return std::unexpected(ffmpeg_error(rc));
  FramePtr frame(av_frame_clone(&picture));
  if (!frame) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  frame->quality = codec->global_quality;
  frame->pts = 0;
  if (int rc = avcodec_send_frame(codec.get(), frame.get()); rc < 0) return std::unexpected(ffmpeg_error(rc));
  if (int rc = avcodec_send_frame(codec.get(), nullptr); rc < 0) return std::unexpected(ffmpeg_error(rc));
  PacketPtr packet(av_packet_alloc());
  if (!packet) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  if (int rc = avcodec_receive_packet(codec.get(), packet.get()); rc < 0) return std::unexpected(ffmpeg_error(rc));
  return std::string(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
}

}  // namespace

Result<std::string> ffmpeg_video_still_jpeg(const std::filesystem::path& path, std::uint32_t width,
                                            std::uint32_t height) {
  if (width < 2 || height < 2 || width > 4096 || height > 4096 || width % 2 || height % 2)
    return fail(fmt::format("Unsupported still size {}x{}", width, height));
  auto video = QL_TRY(InputDecoder::open(path, AVMEDIA_TYPE_VIDEO));
  const std::int64_t at = still_time(*video.input(), *video.stream());
  auto picture = QL_TRY(picture_at(video, at));
  if (picture->width < 2 || picture->height < 2) return fail(invalid_media_data_error("the picture is empty"));
  auto still = QL_TRY(covering(*picture, static_cast<int>(width), static_cast<int>(height)));
  return encoded_jpeg(*still);
}

}  // namespace ql::platform
