// The FFmpeg backend's output side shared by its writers: the MP4 muxer's
// output file, the AAC track, and the M4A writer built on them.

#include "platform/linux/ffmpeg_output.hpp"

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace ql::platform {

// Also the path for a writer abandoned before end(): the file is closed without a trailer and
// stays on disk. After a successful end() pb is already null, so only the context is freed.
OutputFile::~OutputFile() {
  if (!ctx_) return;
  if (ctx_->pb) avio_closep(&ctx_->pb);
  avformat_free_context(ctx_);
}

Result<void> OutputFile::open(const std::filesystem::path& path) {
  // The muxer is named outright, so the path's extension has no say in the container: an .m4a path
  // gets the MP4 muxer too.
  if (int rc = avformat_alloc_output_context2(&ctx_, nullptr, "mp4", path.c_str()); rc < 0 || !ctx_)
    return std::unexpected(ffmpeg_error(rc < 0 ? rc : AVERROR_MUXER_NOT_FOUND));
  if (int rc = avio_open(&ctx_->pb, path.c_str(), AVIO_FLAG_WRITE); rc < 0) return std::unexpected(ffmpeg_error(rc));
  return {};
}

// Call it after the codec is opened, since opening fills in the parameters copied here, and before
// begin(), which writes them to the header. The returned stream belongs to ctx_ and dies with it.
Result<AVStream*> OutputFile::add_stream(const AVCodecContext* codec) {
  AVStream* s = avformat_new_stream(ctx_, nullptr);
  if (!s) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  if (int rc = avcodec_parameters_from_context(s->codecpar, codec); rc < 0) return std::unexpected(ffmpeg_error(rc));
  // Only a hint: writing the header may pick another time base, which is why write() rescales each
  // packet.
  s->time_base = codec->time_base;
  return s;
}

Result<void> OutputFile::begin(bool fragmented) {
  AVDictionary* options = nullptr;
  if (fragmented) {
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    // A fragment is kept in memory until it is complete; flushing after
    // every packet then puts only whole fragments in the file.
    ctx_->flush_packets = 1;
  }
  const int rc = avformat_write_header(ctx_, &options);
  // FFmpeg leaves the options it did not use in the dictionary, so it is freed before the result
  // is looked at, on success and failure alike.
  av_dict_free(&options);
  if (rc < 0) return std::unexpected(ffmpeg_error(rc));
  return {};
}

Result<void> OutputFile::write(AVPacket* packet, const AVCodecContext* codec, AVStream* stream) {
  // Encoder ticks become stream ticks: with a codec base of 1/25 and a stream base of 1/12800, a
  // timestamp of 3 becomes 1536.
  av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
  packet->stream_index = stream->index;
  if (int rc = av_interleaved_write_frame(ctx_, packet); rc < 0) return std::unexpected(ffmpeg_error(rc));
  return {};
}

// The trailer goes through pb, so it must come before the close. Closing flushes buffered bytes
// and can fail as well, so its result is reported. It also nulls pb, which keeps the destructor
// from closing again.
Result<void> OutputFile::end() {
  if (int rc = av_write_trailer(ctx_); rc < 0) return std::unexpected(ffmpeg_error(rc));
  if (int rc = avio_closep(&ctx_->pb); rc < 0) return std::unexpected(ffmpeg_error(rc));
  return {};
}

Result<void> encode_and_write(AVCodecContext* codec, AVFrame* frame, AVPacket* packet, OutputFile& out,
                              AVStream* stream) {
  if (int rc = avcodec_send_frame(codec, frame); rc < 0) return std::unexpected(ffmpeg_error(rc));
  while (true) {
    int rc = avcodec_receive_packet(codec, packet);
    // EAGAIN means the encoder wants another frame, EOF that a drain is complete. Reading until
    // one of them leaves the encoder ready to accept the next frame.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
    if (rc < 0) return std::unexpected(ffmpeg_error(rc));
    auto written = out.write(packet, codec, stream);
    av_packet_unref(packet);
    if (!written) return written;
  }
}

// An AAC encoder fed with interleaved 16-bit PCM: converts (and resamples)

Result<void> AacTrack::create(OutputFile& out, PcmLayout input, std::uint32_t output_rate, std::uint32_t bit_rate) {
  input_ = input;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return std::unexpected(ffmpeg_error(AVERROR_ENCODER_NOT_FOUND));
  codec_.reset(avcodec_alloc_context3(codec));
  if (!codec_) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  av_channel_layout_default(&codec_->ch_layout, input.channels);
  codec_->sample_rate = static_cast<int>(output_rate);
  codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  codec_->bit_rate = bit_rate;
  // One tick is one output sample, so timestamps are plain sample counts: frames of 1024 samples
  // start at 0, 1024, 2048.
  codec_->time_base = AVRational{1, static_cast<int>(output_rate)};
  // MP4 keeps the codec's setup data in its header, not in the packets. The flag only works if set
  // before avcodec_open2.
  if (out.ctx()->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int rc = avcodec_open2(codec_.get(), codec, nullptr); rc < 0) return std::unexpected(ffmpeg_error(rc));
  stream_ = QL_TRY(out.add_stream(codec_.get()));

  AVChannelLayout in_layout;
  av_channel_layout_default(&in_layout, input.channels);
  SwrContext* raw = nullptr;
  int rc = swr_alloc_set_opts2(&raw, &codec_->ch_layout, AV_SAMPLE_FMT_FLTP, codec_->sample_rate, &in_layout,
                               AV_SAMPLE_FMT_S16, static_cast<int>(input.sample_rate), 0, nullptr);
  av_channel_layout_uninit(&in_layout);
  if (rc < 0) return std::unexpected(ffmpeg_error(rc));
  // Owned before swr_init, so a failed init still frees it.
  resampler_.reset(raw);
  if (rc = swr_init(raw); rc < 0) return std::unexpected(ffmpeg_error(rc));
  // A starting capacity per channel, not a limit: av_audio_fifo_write grows the FIFO when a block
  // needs more.
  fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, input.channels, codec_->frame_size * 4));
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!fifo_ || !frame_ || !packet_) return std::unexpected(ffmpeg_error(AVERROR(ENOMEM)));
  return {};
}

Result<void> AacTrack::write(std::span<const std::int16_t> interleaved, OutputFile& out) {
  // For stereo, 960 values are 480 frames, while 961 are refused before anything is converted. The
  // channel count must not be zero here.
  if (interleaved.size() % input_.channels != 0) return fail("Audio block ends in a partial sample frame");
  const int frames = static_cast<int>(interleaved.size() / input_.channels);
  const auto* src = reinterpret_cast<const std::uint8_t*>(interleaved.data());
  QL_TRY(convert_into_fifo(&src, frames));
  input_frames_ += frames;
  return encode_full_frames(out, false);
}

Result<void> AacTrack::finish(OutputFile& out) {
  // The order matters: the resampler's tail goes into the FIFO, the FIFO's remainder into the
  // encoder, and only then is the encoder drained, after which it takes no more frames.
  QL_TRY(convert_into_fifo(nullptr, 0));  // what the resampler still holds
  QL_TRY(encode_full_frames(out, true));
  return encode_and_write(codec_.get(), nullptr, packet_.get(), out, stream_);
}

Result<void> AacTrack::convert_into_fifo(const std::uint8_t** src, int frames) {
  // An upper bound that includes samples the resampler has buffered; swr_convert returns the real
  // count, and only that many go to the FIFO.
  const int room = swr_get_out_samples(resampler_.get(), frames);
  if (room < 0) return std::unexpected(ffmpeg_error(room));
  if (room == 0) return {};
  // One buffer holds all channels back to back: with a room of 600, channel 1 starts at float 600.
  // It is a member so its memory is reused between blocks.
  planes_.resize(static_cast<std::size_t>(room) * input_.channels);
  std::vector<std::uint8_t*> plane_ptrs(input_.channels);
  for (int c = 0; c < input_.channels; ++c)
    plane_ptrs[c] = reinterpret_cast<std::uint8_t*>(planes_.data() + static_cast<std::size_t>(c) * room);
  int got = swr_convert(resampler_.get(), plane_ptrs.data(), room, src, frames);
  if (got < 0) return std::unexpected(ffmpeg_error(got));
  if (got > 0) {
    int rc = av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(plane_ptrs.data()), got);
    if (rc < 0) return std::unexpected(ffmpeg_error(rc));
  }
  return {};
}

Result<void> AacTrack::encode_full_frames(OutputFile& out, bool flush_partial) {
  const int frame_size = codec_->frame_size;
  // With 2500 samples waiting and a frame size of 1024, two frames are encoded and 452 samples
  // stay for the next write. With flush_partial a third, short frame takes them, which the encoder
  // accepts only as its last.
  while (av_audio_fifo_size(fifo_.get()) >= frame_size || (flush_partial && av_audio_fifo_size(fifo_.get()) > 0)) {
    const int n = std::min(frame_size, av_audio_fifo_size(fifo_.get()));
    // The encoder may still hold the previous buffer, so the frame drops its reference and gets a
    // new one each round.
    av_frame_unref(frame_.get());
    frame_->nb_samples = n;
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = codec_->sample_rate;
    if (int rc = av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout); rc < 0)
      return std::unexpected(ffmpeg_error(rc));
    if (int rc = av_frame_get_buffer(frame_.get(), 0); rc < 0) return std::unexpected(ffmpeg_error(rc));
    if (int rc = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), n); rc < 0)
      return std::unexpected(ffmpeg_error(rc));
    frame_->pts = next_pts_;
    next_pts_ += n;
    QL_TRY(encode_and_write(codec_.get(), frame_.get(), packet_.get(), out, stream_));
  }
  return {};
}

namespace {

// Runs create, any number of writes, then finish once. out_ is declared before track_ and so
// outlives it, as the track's stream pointer points into out_'s context.
class FfmpegAacFileWriter final : public AacFileWriter {
 public:
  Result<void> create(const std::filesystem::path& path, PcmLayout input, std::uint32_t output_rate,
                      std::uint32_t bit_rate) {
    if (input.channels == 0 || input.sample_rate == 0 || output_rate == 0)
      return fail("Expected nonempty mono or stereo audio");
    QL_TRY(out_.open(path));
    QL_TRY(track_.create(out_, input, output_rate, bit_rate));
    // The header needs the track's stream, so it comes last. Unfragmented, the index is written
    // only by end(), and a file never finished will not play.
    return out_.begin();
  }
  Result<void> write(std::span<const std::int16_t> interleaved) override {
    if (finished_) return fail("The audio file is already finished");
    return track_.write(interleaved, out_);
  }
  Result<void> finish() override {
    if (finished_) return fail("The audio file is already finished");
    // Set before the work, so a finish that fails part-way cannot be repeated on a drained
    // encoder.
    finished_ = true;
    QL_TRY(track_.finish(out_));
    return out_.end();
  }

 private:
  OutputFile out_;
  AacTrack track_;
  bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<AacFileWriter>> create_ffmpeg_m4a(const std::filesystem::path& path, PcmLayout input,
                                                         std::uint32_t output_rate, std::uint32_t bit_rate) {
  auto writer = std::make_unique<FfmpegAacFileWriter>();
  QL_TRY(writer->create(path, input, output_rate, bit_rate));
  return std::unique_ptr<AacFileWriter>(std::move(writer));
}

}  // namespace ql::platform
