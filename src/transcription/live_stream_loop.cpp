#define QL_LOG_TARGET "quillory_recorder_lib::transcription::fsm"
#include "transcription/live_stream_loop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

#include "audio/mixing.hpp"
#include "audio/resample.hpp"
#include "app/settings_values.hpp"
#include "core/logger.hpp"
#include "transcription/asr_messages.hpp"
#include "transcription/live_frames.hpp"

namespace ql::transcription {

bool should_close_billable_stream(const std::optional<audio::WatchReceiver<bool>>& hosted_transcript,
                                  const std::optional<audio::WatchReceiver<bool>>& viewer_demand) {
  return (hosted_transcript && hosted_transcript->get()) || (viewer_demand && !viewer_demand->get());
}

std::string_view live_frame_name(LiveFrameKind kind) {
  switch (kind) {
    case LiveFrameKind::Mixed:
      return "mixed";
    case LiveFrameKind::MicOnly:
      return "mic-only";
    case LiveFrameKind::SpeakerOnly:
      return "speaker-only";
  }
  return {};
}

LiveStreamLoopBase::LiveStreamLoopBase(const TranscriptionServices& services, LiveStreamInputs inputs,
                                       audio::LiveQueuePolicy policy, LiveLoopTraits traits)
    : services_(services),
      clock_(services.clock()),
      millis_(live_process_millis(clock_)),
      in_(std::move(inputs)),
      policy_(policy),
      traits_(std::move(traits)),
      last_transcript_at_(std::make_shared<std::atomic<std::uint64_t>>(millis_.now_ms())),
      watchdog_(new_live_stream_watchdog(millis_, last_transcript_at_)),
      rng_(std::random_device{}()) {
  const Instant now = clock_.now();
  last_mic_ = now;
  last_speaker_ = now;
}

Task<void> LiveStreamLoopBase::read_session() {
  database_ = in_.database;
  if (auto shared = in_.app_state) {
    auto locked = co_await shared->lock();
    recording_id_ = co_await locked->current_recording_id->get();
  }
}

std::optional<nlohmann::json> LiveStreamLoopBase::read_language_setting() {
  auto value = app::read_settings_value(services_.settings, "transcription_language");
  if (!value) return std::nullopt;
  return *value;
}

void LiveStreamLoopBase::begin_streaming(std::uint64_t stream_id) {
  watchdog_.stream_generation->store(stream_id);
  watchdog_.transcript_position_ms->store(0);
  watchdog_.audio_sent_ms = 0;
  watchdog_.note_voiced_audio();
  last_transcript_at_->store(millis_.now_ms());
  watchdog_.lag_sampled = false;
  watchdog_.lag_growing = false;

  assembler_ = std::make_shared<SharedTranscriptAssembler>();
  if (database_ && recording_id_)
    writer_ = LiveTranscriptWriter::start(services_.runtime.executor(), clock_, *database_, *recording_id_,
                                          in_.recording_dir, in_.outcome);
  LiveTranscriptHandler handler{.events = &services_.events,
                                .recording_id = recording_id_,
                                .current_stream_id = watchdog_.stream_generation,
                                .last_transcript_at = last_transcript_at_,
                                .transcript_end_ms = watchdog_.transcript_position_ms,
                                .interim_gate = std::make_shared<InterimGate>(),
                                .assembler = assembler_,
                                .recording_dir = in_.recording_dir,
                                .start_offset_secs = in_.start_offset_secs,
                                .writer = writer_,
                                .millis = millis_,
                                .source = traits_.source};
  registration_ = LiveTranscriptRegistration(services_.events, std::move(handler));

  next_keepalive_ = clock_.now();
  last_send_ = clock_.now();
}

bool LiveStreamLoopBase::producers_gone(const Receiver<audio::AudioBlock>& queue) {
  return !queue || queue.is_disconnected();
}

bool LiveStreamLoopBase::can_deliver(const Receiver<audio::AudioBlock>& queue) {
  return queue && !(queue.is_disconnected() && queue.size() == 0);
}

bool LiveStreamLoopBase::channels_closed() const { return producers_gone(in_.mic) && producers_gone(in_.speaker); }

bool LiveStreamLoopBase::should_close_billable() const {
  return should_close_billable_stream(in_.hosted_transcript, in_.viewer_demand);
}

Task<LiveInput> LiveStreamLoopBase::next_input() {
  std::array<int, 3> order{0, 1, 2};
  std::shuffle(order.begin(), order.end(), rng_);
  for (int source : order) {
    if (source == 2) {
      if (clock_.now() >= next_keepalive_) {
        next_keepalive_ += traits_.keepalive_period;
        co_return LiveInput{LiveInputKind::Tick, {}};
      }
      continue;
    }
    auto& queue = source == 0 ? in_.mic : in_.speaker;
    if (!queue) continue;
    if (auto block = queue.try_recv())
      co_return LiveInput{source == 0 ? LiveInputKind::Mic : LiveInputKind::Speaker, std::move(*block)};
  }
  const Instant deadline = std::min(clock_.now() + traits_.pass_wait, next_keepalive_);
  // One queue is waited on, the one that delivered last (so a source
  // playing alone is taken at once); the other is looked at again within
  // the pass's wait.
  auto* first = last_from_speaker_ ? &in_.speaker : &in_.mic;
  auto* second = last_from_speaker_ ? &in_.mic : &in_.speaker;
  auto* queue = can_deliver(*first) ? first : can_deliver(*second) ? second : nullptr;
  if (queue == nullptr) {
    co_await sleep_until(clock_, traits_.idle_waits_for_tick ? next_keepalive_ : deadline);
    co_return LiveInput{};
  }
  auto block = co_await queue->recv_until(&clock_, deadline);
  if (!block) co_return LiveInput{};
  co_return LiveInput{queue == &in_.mic ? LiveInputKind::Mic : LiveInputKind::Speaker, std::move(*block)};
}

void LiveStreamLoopBase::take_block(Receiver<audio::AudioBlock>& queue, audio::AudioBlock block,
                                    std::vector<float>& buffer, Instant& last_block, std::string_view queue_label,
                                    std::string_view buffer_label) {
  auto samples = audio::drop_stale_live_audio_blocks(queue, std::move(block), policy_, queue_label);
  auto resampled = audio::resample_audio(samples, audio::kPipelineSampleRate, kLiveStreamRateHz);
  buffer.insert(buffer.end(), resampled.begin(), resampled.end());
  last_block = clock_.now();
  cap_live_buffer(buffer, traits_.buffer_cap_frames * traits_.frame_samples, buffer_label);
}

bool LiveStreamLoopBase::take_input(LiveInput& input) {
  switch (input.kind) {
    case LiveInputKind::Mic:
      last_from_speaker_ = false;
      take_block(in_.mic, std::move(input.block), mic_, last_mic_, traits_.label + " mic queue",
                 traits_.label + " mic buffer");
      return false;
    case LiveInputKind::Speaker:
      last_from_speaker_ = true;
      take_block(in_.speaker, std::move(input.block), speaker_, last_speaker_, traits_.label + " speaker queue",
                 traits_.label + " speaker buffer");
      return false;
    case LiveInputKind::Tick:
      return true;
    case LiveInputKind::Nothing:
      return false;
  }
  return false;
}

void LiveStreamLoopBase::mix() {
  audio::mix_pending_samples(mic_, speaker_, mixed_, audio::kMicMixGain, audio::kSpeakerMixGain);
}

void LiveStreamLoopBase::mix_and_cap() {
  mix();
  cap_live_buffer(mixed_, traits_.buffer_cap_frames * traits_.frame_samples, traits_.label + " mixed buffer");
}

std::optional<LiveFrame> LiveStreamLoopBase::next_frame(FramePass& pass) {
  const std::size_t n = traits_.frame_samples;
  if (pass.stage == 0) {
    if (mixed_.size() >= n) return LiveFrame{LiveFrameKind::Mixed, take_front(mixed_, n)};
    pass.stage = 1;
    pass.now = clock_.now();
  }
  if (pass.stage == 1) {
    pass.stage = 2;
    if (mic_.size() >= n && speaker_.empty() && pass.now - last_speaker_ >= traits_.single_source_quiet) {
      auto frame = take_front(mic_, n);
      scale_and_clamp(frame, 1.0f);
      return LiveFrame{LiveFrameKind::MicOnly, std::move(frame)};
    }
  }
  if (pass.stage == 2) {
    pass.stage = 3;
    if (speaker_.size() >= n && mic_.empty() && pass.now - last_mic_ >= traits_.single_source_quiet) {
      auto frame = take_front(speaker_, n);
      scale_and_clamp(frame, audio::kSpeakerMixGain);
      return LiveFrame{LiveFrameKind::SpeakerOnly, std::move(frame)};
    }
  }
  return std::nullopt;
}

std::string LiveStreamLoopBase::frame_step(LiveFrameKind kind) const {
  return fmt::format("{} {} audio send", traits_.label, live_frame_name(kind));
}

void LiveStreamLoopBase::note_frame_sent(const std::vector<float>& frame) {
  last_send_ = clock_.now();
  watchdog_.add_audio_sent(static_cast<std::uint64_t>(
      std::llround(static_cast<double>(frame.size()) / static_cast<double>(kLiveStreamRateHz) * 1000.0)));
  if (is_voiced_frame(frame)) watchdog_.note_voiced_audio();
}

void LiveStreamLoopBase::log_stall_reset(std::string_view reason) const {
  QL_WARN(fmt::format("[{}]", traits_.label),
          "Resetting live stream due to {} (sent_audio={:.1f}s transcript_end={:.1f}s)", reason,
          static_cast<double>(watchdog_.audio_sent_ms) / 1000.0,
          static_cast<double>(watchdog_.transcript_position_ms->load()) / 1000.0);
}

void LiveStreamLoopBase::note_replacement(std::uint64_t stream_id) {
  watchdog_.note_live_stream_reset(stream_id);
  std::atomic<bool> unused{false};
  audio::drain_live_queues_at_reconnect(in_.mic, in_.speaker, mic_, speaker_, mixed_,
                                        in_.outcome ? in_.outcome->live_transcript_incomplete : unused, traits_.label);
  last_send_ = clock_.now();
}

std::vector<LiveTail> LiveStreamLoopBase::take_tails() {
  mix();
  std::vector<LiveTail> tails;
  if (!mixed_.empty()) tails.push_back({"mixed", std::exchange(mixed_, {})});
  if (!mic_.empty()) {
    auto samples = std::exchange(mic_, {});
    scale_and_clamp(samples, 1.0f);
    tails.push_back({"mic", std::move(samples)});
  }
  if (!speaker_.empty()) {
    auto samples = std::exchange(speaker_, {});
    scale_and_clamp(samples, audio::kSpeakerMixGain);
    tails.push_back({"speaker", std::move(samples)});
  }
  return tails;
}

std::string LiveStreamLoopBase::tail_step(std::string_view what) const {
  return fmt::format("{} tail {} audio send", traits_.label, what);
}

Task<void> LiveStreamLoopBase::wait_for_last_transcript(std::uint64_t baseline) {
  bool tail = false;
  {
    std::lock_guard lock(assembler_->mutex);
    tail = assembler_->assembler.has_uncommitted_tail();
  }
  const bool snippet = recording_id_ && is_snippet_id(*recording_id_);
  co_await wait_for_tail_drain(tail_drain_params(traits_.label, last_transcript_at_, baseline, snippet, tail), clock_,
                               millis_);
}

Task<void> LiveStreamLoopBase::store_interim_tail() {
  // Lines already queued land before the tail that follows them.
  if (writer_) (void)co_await writer_->flush(traits_.line_drain_limit);
  co_await flush_interim_tail(recording_id_, assembler_, in_.recording_dir, traits_.label, database_);
}

Task<void> LiveStreamLoopBase::release_transcript_handler() {
  registration_.reset();
  if (writer_) (void)co_await writer_->finish(traits_.line_drain_limit);
}

}  // namespace ql::transcription
