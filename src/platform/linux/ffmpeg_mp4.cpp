// The FFmpeg backend's MP4 writer: H.264 pictures and an AAC sound track in
// a fragmented file, encoded on a writer thread of its own.

#define QL_LOG_TARGET "quillory_recorder_lib::platform::screen_recording"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/thread_name.hpp"
#include "platform/linux/ffmpeg_output.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace ql::platform {
namespace {

// Frame times come in 100 ns units; the video track counts in 1/90000 s, the
// usual clock of video, fine enough that no two captured frames share a time.
constexpr AVRational kVideoTimeBase{1, 90000};

std::uint64_t mp4_be(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// One box inside a buffer: its type and where its payload lies.
struct Mp4Box {
  std::string type;
  std::size_t payload = 0;  // offset in the buffer
  std::size_t size = 0;     // payload bytes
};

// The boxes of bytes [from, to) of `buf`; nothing when they do not fit.
std::vector<Mp4Box> mp4_children(const std::vector<std::uint8_t>& buf, std::size_t from, std::size_t to) {
  std::vector<Mp4Box> out;
  while (from + 8 <= to) {
    std::uint64_t size = mp4_be(buf.data() + from, 4);
    std::size_t header = 8;
    if (size == 1) {
      if (from + 16 > to) return {};
      size = mp4_be(buf.data() + from + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = to - from;
    }
    if (size < header || size > to - from) return {};
    out.push_back({std::string(reinterpret_cast<const char*>(buf.data() + from + 4), 4), from + header,
                   static_cast<std::size_t>(size - header)});
    from += size;
  }
  return out;
}

const Mp4Box* mp4_find(const std::vector<Mp4Box>& boxes, std::string_view type) {
  for (const auto& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

// A fragmented file's movie box is written before any sample exists, with
// durations of zero; the samples live in the fragments. Once the file is
// complete, the movie's and each video and sound track's duration are
// filled in, as an unfragmented file carries them. (A file cut short by a
// crash keeps its zeros: it plays, and it reads as not finished.)
Result<void> write_movie_durations(const std::filesystem::path& path, double video_seconds,
                                   std::optional<double> audio_seconds) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("Cannot reopen the video file: {}", std::strerror(errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto read_at = [&](std::vector<std::uint8_t>& into, std::uint64_t offset) {
    return ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(into.size());
  };
  // The movie box is the second top-level box (after "ftyp").
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> head(16);
  std::vector<std::uint8_t> moov;
  std::uint64_t moov_payload_at = 0;
  for (int box = 0; box < 4 && moov.empty(); ++box) {
    if (!read_at(head, offset)) return fail("The video file has no movie box");
    std::uint64_t size = mp4_be(head.data(), 4);
    std::uint64_t header = 8;
    if (size == 1) {
      size = mp4_be(head.data() + 8, 8);
      header = 16;
    }
    if (size < header) return fail("The video file has a damaged box");
    if (std::string_view(reinterpret_cast<const char*>(head.data() + 4), 4) == "moov") {
      if (size - header > (16u << 20)) return fail("The video file's movie box is too large");
      moov.resize(size - header);
      moov_payload_at = offset + header;
      if (!read_at(moov, moov_payload_at)) return fail("The video file's movie box is cut short");
    }
    offset += size;
  }
  if (moov.empty()) return fail("The video file has no movie box");

  const auto children = mp4_children(moov, 0, moov.size());
  const Mp4Box* mvhd = mp4_find(children, "mvhd");
  if (!mvhd || mvhd->size < 32) return fail("The video file has no movie header");
  const bool mvhd_long = moov[mvhd->payload] == 1;
  const std::uint64_t movie_scale = mp4_be(moov.data() + mvhd->payload + (mvhd_long ? 20 : 12), 4);
  if (movie_scale == 0) return fail("The video file's movie header has no time scale");

  struct Patch {
    std::size_t at;  // offset in `moov`
    int bytes;
    std::uint64_t value;
  };
  std::vector<Patch> patches;
  // A duration in a field of 4 or 8 bytes; a value a 4-byte field cannot
  // hold stays 0 (unknown).
  auto patch = [&](std::size_t at, bool long_field, double seconds, std::uint64_t scale) {
    const auto value = static_cast<std::uint64_t>(std::llround(std::max(seconds, 0.0) * static_cast<double>(scale)));
    if (!long_field && value > 0xFFFFFFFFu) return;
    patches.push_back({at, long_field ? 8 : 4, value});
  };
  double longest = 0.0;
  for (const auto& trak : children) {
    if (trak.type != "trak") continue;
    const auto parts = mp4_children(moov, trak.payload, trak.payload + trak.size);
    const Mp4Box* tkhd = mp4_find(parts, "tkhd");
    const Mp4Box* mdia = mp4_find(parts, "mdia");
    if (!tkhd || !mdia || tkhd->size < 36) continue;
    const auto media = mp4_children(moov, mdia->payload, mdia->payload + mdia->size);
    const Mp4Box* hdlr = mp4_find(media, "hdlr");
    const Mp4Box* mdhd = mp4_find(media, "mdhd");
    if (!hdlr || hdlr->size < 12) continue;
    const std::string_view handler(reinterpret_cast<const char*>(moov.data() + hdlr->payload + 8), 4);
    std::optional<double> seconds;
    if (handler == "vide") seconds = video_seconds;
    if (handler == "soun") seconds = audio_seconds;
    if (!seconds) continue;
    longest = std::max(longest, *seconds);
    const bool tkhd_long = moov[tkhd->payload] == 1;
    patch(tkhd->payload + (tkhd_long ? 28 : 20), tkhd_long, *seconds, movie_scale);
    if (mdhd && mdhd->size >= 32) {
      const bool mdhd_long = moov[mdhd->payload] == 1;
      const std::uint64_t media_scale = mp4_be(moov.data() + mdhd->payload + (mdhd_long ? 20 : 12), 4);
      if (media_scale > 0) patch(mdhd->payload + (mdhd_long ? 24 : 16), mdhd_long, *seconds, media_scale);
    }
  }
  patch(mvhd->payload + (mvhd_long ? 24 : 16), mvhd_long, longest, movie_scale);
  for (const auto& p : patches) {
    std::uint8_t bytes[8];
    for (int i = 0; i < p.bytes; ++i) bytes[i] = static_cast<std::uint8_t>(p.value >> (8 * (p.bytes - 1 - i)));
    if (::pwrite(fd, bytes, static_cast<std::size_t>(p.bytes), static_cast<off_t>(moov_payload_at + p.at)) != p.bytes)
      return fail(fmt::format("Cannot complete the video file: {}", std::strerror(errno)));
  }
  if (::fsync(fd) != 0) return fail(fmt::format("Cannot complete the video file: {}", std::strerror(errno)));
  return {};
}

class FfmpegMp4Writer final : public Mp4Writer {
 public:
  Result<void> create(const std::filesystem::path& path, const Mp4Spec& spec) {
    spec_ = spec;
    path_ = path;
    QL_TRY(out_.open(path));
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) return std::unexpected(ffmpeg_error(AVERROR_ENCODER_NOT_FOUND));
    video_.reset(avcodec_alloc_context3(codec));
    if (!video_) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
    video_->width = static_cast<int>(spec.width);
    video_->height = static_cast<int>(spec.height);
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->time_base = kVideoTimeBase;
    video_->framerate = AVRational{static_cast<int>(spec.frame_rate), 1};
    video_->sample_aspect_ratio = AVRational{1, 1};
    video_->bit_rate = spec.video_bit_rate;
    video_->rc_max_rate = spec.video_bit_rate;
    video_->rc_buffer_size = static_cast<int>(std::min<std::uint64_t>(spec.video_bit_rate * 2ULL, INT32_MAX));
    // A key frame every second starts a fragment every second: a crash
    // loses at most the last second of picture.
    video_->gop_size = static_cast<int>(spec.frame_rate);
    video_->max_b_frames = 0;
    if (out_.ctx()->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    // A screen recorder runs beside the program being recorded: the fastest
    // preset keeps a 1080p capture to a fraction of one core.
    av_dict_set(&options, "preset", "veryfast", 0);
    int rc = avcodec_open2(video_.get(), codec, &options);
    av_dict_free(&options);
    if (rc < 0) return std::unexpected(ffmpeg_error(rc));
    video_stream_ = QL_TRY(out_.add_stream(video_.get()));
    video_stream_->sample_aspect_ratio = video_->sample_aspect_ratio;
    video_stream_->avg_frame_rate = video_->framerate;

    if (spec.audio) {
      audio_.emplace();
      QL_TRY(audio_->create(out_, PcmLayout{spec.audio->sample_rate, spec.audio->channels}, spec.audio->sample_rate,
                            spec.audio->bit_rate));
    }
    picture_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!picture_ || !packet_) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = video_->width;
    picture_->height = video_->height;
    if (rc = av_frame_get_buffer(picture_.get(), 0); rc < 0) return std::unexpected(ffmpeg_error(rc));
    scaler_.reset(sws_getContext(video_->width, video_->height, AV_PIX_FMT_BGRA, video_->width, video_->height,
                                 AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler_) return fail("Could not set up the colour conversion of the screen frames");
    return out_.begin(/*fragmented=*/true);
  }

  Result<void> write_video_frame(std::span<const std::uint8_t> bgra, std::uint32_t stride,
                                 std::int64_t time_100ns) override {
    if (finished_) return fail("The video file is already finished");
    if (stride < spec_.width * 4 || bgra.size() < static_cast<std::size_t>(stride) * spec_.height)
      return fail("The frame does not match the recording size");
    if (int rc = av_frame_make_writable(picture_.get()); rc < 0) return std::unexpected(ffmpeg_error(rc));
    const std::uint8_t* src[1] = {bgra.data()};
    const int src_stride[1] = {static_cast<int>(stride)};
    sws_scale(scaler_.get(), src, src_stride, 0, video_->height, picture_->data, picture_->linesize);
    std::int64_t pts = av_rescale_q(std::max<std::int64_t>(time_100ns, 0), kHundredNanos, kVideoTimeBase);
    if (last_pts_ && pts <= *last_pts_) pts = *last_pts_ + 1;
    last_pts_ = pts;
    picture_->pts = pts;
    return encode_and_write(video_.get(), picture_.get(), packet_.get(), out_, video_stream_);
  }

  Result<void> write_audio(std::span<const std::int16_t> interleaved) override {
    if (finished_) return fail("The video file is already finished");
    if (!audio_) return fail("The video file has no sound track");
    return audio_->write(interleaved, out_);
  }

  Result<void> finish() override {
    if (finished_) return fail("The video file is already finished");
    finished_ = true;
    QL_TRY(encode_and_write(video_.get(), nullptr, packet_.get(), out_, video_stream_));
    if (audio_) QL_TRY(audio_->finish(out_));
    QL_TRY(out_.end());
    // The last picture stays on screen for one frame's time.
    const double frame = spec_.frame_rate ? 1.0 / spec_.frame_rate : 0.0;
    const double video_seconds =
        last_pts_ ? static_cast<double>(*last_pts_) * kVideoTimeBase.num / kVideoTimeBase.den + frame : 0.0;
    return write_movie_durations(path_, video_seconds,
                                 audio_ ? std::optional<double>(audio_->seconds()) : std::nullopt);
  }

 private:
  std::filesystem::path path_;
  Mp4Spec spec_;
  OutputFile out_;
  CodecPtr video_;
  AVStream* video_stream_ = nullptr;
  std::optional<AacTrack> audio_;
  FramePtr picture_;
  PacketPtr packet_;
  ScalerPtr scaler_;
  std::optional<std::int64_t> last_pts_;
  bool finished_ = false;
};

// The MP4 writer the recorder gets: frames and sound are queued and encoded
// on a writer thread of its own, so a slow encode never holds up the
// capture of the next frame. When the writer falls behind, the oldest
// queued picture gives way to the newest (the recording keeps its length
// and loses smoothness, not time); sound is never dropped while there is
// room for it.
class ThreadedMp4Writer final : public Mp4Writer {
 public:
  static constexpr std::size_t kMaxQueuedFrames = 3;
  static constexpr std::size_t kMaxQueuedAudioBlocks = 1000;  // about 20 s of 20 ms blocks

  explicit ThreadedMp4Writer(std::unique_ptr<FfmpegMp4Writer> inner)
      : inner_(std::move(inner)), worker_([this] { run(); }) {}

  ~ThreadedMp4Writer() override {
    {
      std::lock_guard lock(mutex_);
      abandoned_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  Result<void> write_video_frame(std::span<const std::uint8_t> bgra, std::uint32_t stride,
                                 std::int64_t time_100ns) override {
    std::unique_lock lock(mutex_);
    QL_TRY(accepting());
    std::size_t frames = 0;
    for (const auto& item : queue_) frames += item.kind == Item::Video;
    if (frames >= kMaxQueuedFrames) {
      auto oldest = std::find_if(queue_.begin(), queue_.end(), [](const Item& i) { return i.kind == Item::Video; });
      spare_pixels_ = std::move(oldest->pixels);
      queue_.erase(oldest);
      // The recording keeps its length and loses smoothness: said, with the
      // count, as the audio path counts what it drops.
      if (dropped_frames_++ % 100 == 0)
        QL_WARN("[ScreenRec]", "The video encoder is behind the capture; dropped {} frames", dropped_frames_);
    }
    Item item{Item::Video};
    item.pixels = std::move(spare_pixels_);
    spare_pixels_.clear();
    lock.unlock();
    item.pixels.assign(bgra.begin(), bgra.end());  // copied outside the lock
    item.stride = stride;
    item.time_100ns = time_100ns;
    lock.lock();
    QL_TRY(accepting());
    queue_.push_back(std::move(item));
    wake_.notify_all();
    return {};
  }

  Result<void> write_audio(std::span<const std::int16_t> interleaved) override {
    std::lock_guard lock(mutex_);
    QL_TRY(accepting());
    std::size_t blocks = 0;
    for (const auto& item : queue_) blocks += item.kind == Item::Audio;
    if (blocks >= kMaxQueuedAudioBlocks) return fail("The video encoder is too far behind to take more sound");
    Item item{Item::Audio};
    item.samples.assign(interleaved.begin(), interleaved.end());
    queue_.push_back(std::move(item));
    wake_.notify_all();
    return {};
  }

  Result<void> finish() override {
    {
      std::lock_guard lock(mutex_);
      if (finishing_) return fail("The video file is already finished");
      finishing_ = true;
      queue_.push_back(Item{Item::End});
    }
    wake_.notify_all();
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return done_; });
    if (dropped_frames_ > 0)
      QL_WARN("[ScreenRec]", "The video encoder dropped {} frames in all to keep up with the capture", dropped_frames_);
    if (error_) return fail(*error_);
    return {};
  }

 private:
  struct Item {
    enum Kind { Video, Audio, End } kind;
    std::vector<std::uint8_t> pixels;
    std::uint32_t stride = 0;
    std::int64_t time_100ns = 0;
    std::vector<std::int16_t> samples;
  };

  // REQUIRES: mutex_ held.
  Result<void> accepting() const {
    if (error_) return fail(*error_);
    if (finishing_) return fail("The video file is already finished");
    return {};
  }

  void run() {
    set_current_thread_name("ql-mp4-writer");
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return abandoned_ || !queue_.empty(); });
      if (abandoned_ && (queue_.empty() || !finishing_)) break;
      Item item = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      Result<void> step;
      if (!error_) {
        switch (item.kind) {
          case Item::Video: step = inner_->write_video_frame(item.pixels, item.stride, item.time_100ns); break;
          case Item::Audio: step = inner_->write_audio(item.samples); break;
          case Item::End: step = inner_->finish(); break;
        }
      }
      lock.lock();
      if (item.kind == Item::Video && spare_pixels_.empty()) spare_pixels_ = std::move(item.pixels);
      if (!step && !error_) error_ = step.error().message;
      if (item.kind == Item::End) {
        done_ = true;
        wake_.notify_all();
        break;
      }
    }
  }

  std::unique_ptr<FfmpegMp4Writer> inner_;  // used by the worker only
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  std::vector<std::uint8_t> spare_pixels_;  // a frame buffer to reuse
  std::optional<std::string> error_;
  std::uint64_t dropped_frames_ = 0;
  bool finishing_ = false;
  bool done_ = false;
  bool abandoned_ = false;
  std::thread worker_;  // last: starts once everything above exists
};

}  // namespace

Result<std::unique_ptr<Mp4Writer>> create_ffmpeg_mp4(const std::filesystem::path& path, const Mp4Spec& spec) {
  auto writer = std::make_unique<FfmpegMp4Writer>();
  QL_TRY(writer->create(path, spec));
  return std::unique_ptr<Mp4Writer>(std::make_unique<ThreadedMp4Writer>(std::move(writer)));
}

}  // namespace ql::platform
