// Opens one capture stream on the chosen device and moves it between absent, built but paused, and
// running, with the outcome kept in s_. start_warm_mic_unit goes through build_warm_mic_unit,
// which has resolve_warm_mic_input make the channels and the stream, and then plays it. Samples
// travel from the stream's callback through the data channel to the owner, and emptied buffers go
// back through the pool. Dropping a unit leaves the running flag alone, so the code here follows
// each drop_unit with mark_stopped.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::warm_mic"
// The warm microphone's input unit and the owner's operations on it:
// resolving the device, building, starting, stopping, dropping and
// rebuilding. All of them run on the owner thread.

#include <fmt/format.h>

#include "audio/capture_callbacks.hpp"
#include "audio/capture_session.hpp"
#include "audio/warm_mic_owner.hpp"
#include "core/logger.hpp"

namespace ql::audio {

namespace {

// Both callbacks hold a share of ctx, so the context lives as long as the stream keeps them. The
// error callback only raises a flag, which the owner reads through has_stream_error; its release
// store pairs with the acquire load there.
template <class T>
platform::CaptureCallbacks warm_callbacks_for(std::shared_ptr<WarmMicCallbackContext> ctx) {
  platform::CaptureCallbacks cb;
  cb.on_data = [ctx](const platform::SampleBuffer& buffer) { on_warm_mic_data(*ctx, buffer.as<T>()); };
  cb.on_error = [ctx](const std::string&) { ctx->stream_error->store(true, std::memory_order_release); };
  return cb;
}

// The callbacks for the formats the warm microphone takes: signed and
// unsigned 16-bit integers and 32-bit floats.
std::optional<platform::CaptureCallbacks> warm_mic_callbacks(std::shared_ptr<WarmMicCallbackContext> ctx,
                                                             platform::SampleFormat format) {
  switch (format) {
    case platform::SampleFormat::F32: return warm_callbacks_for<float>(std::move(ctx));
    case platform::SampleFormat::I16: return warm_callbacks_for<std::int16_t>(std::move(ctx));
    case platform::SampleFormat::U16: return warm_callbacks_for<std::uint16_t>(std::move(ctx));
    default: return std::nullopt;
  }
}

}  // namespace

// Members are destroyed in reverse order of declaration, which would take the channels away before
// the stream. The explicit reset turns that round. The counter is tested first because a
// default-constructed unit has none.
WarmMicInputUnit::~WarmMicInputUnit() {
  const std::uint64_t misses = pool_misses ? pool_misses->load() : 0;
  if (misses != 0) QL_DEBUG("[WarmMic]", "capture buffer pool missed {} times", misses);
  // The stream first: once it is gone no callback touches the channels.
  stream.reset();
}

// Both last-heard times restart at now, so the time spent stopped does not count as missing audio
// or as silence. After an hour's pause an old last_audio_at would be far past the 500 ms stale
// limit at once.
void WarmMicOwner::mark_started() {
  const auto now = now_ms();
  s_.running = true;
  s_.last_audio_at = now;
  s_.last_voice_at = now;
  s_.play_started_at = now;
}

void WarmMicOwner::mark_stopped() {
  s_.running = false;
  s_.play_started_at.reset();
  s_.stopped_at = now_ms();
}

// The preferred name is copied under the lock and the lock released before the device lookup, so a
// slow lookup holds up nobody who changes the preference.
Result<std::unique_ptr<WarmMicInputUnit>> WarmMicOwner::resolve_warm_mic_input() {
  std::optional<std::string> preferred;
  {
    std::lock_guard lock(slots_->preferred_mutex);
    preferred = slots_->preferred_device;
  }
  // The cache is good only for the name it was resolved for. Going from a named device to no
  // preference also counts as a change.
  if (s_.cached_device && s_.cached_device->preferred != preferred) forget_cached_device();

  auto host = QL_TRY(hosts_());
  if (!s_.cached_device) {
    const auto began = clock_->now();
    // Despite its name, this call yields the resolved device when it succeeds.
    auto device = QL_TRY(mic_unavailable_message(*host, preferred));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now() - began).count();
    QL_INFO("[WarmMic]", "resolved input device in {}ms (cached until device change)", took);
    s_.cached_device = WarmMicCachedDevice{preferred, std::move(device)};
  }
  const platform::AudioDeviceInfo device = s_.cached_device->device;

  // The configuration is asked for on each build, even with a cached device, so a changed sample
  // rate is noticed.
  auto config = host->default_input_config(device.id);
  if (!config) return fail(fmt::format("default input config: {}", config.error().message));
  const std::uint16_t channels = config->channels;
  const std::uint32_t rate = config->sample_rate;
  const platform::SampleFormat format = config->format;

  auto [data_tx, data_rx] = make_channel<AudioBlock>(kWarmMicDataCapacity);
  auto [pool_tx, pool_rx] = make_channel<AudioBlock>(kWarmMicPoolCapacity);
  // The buffers go in empty but with room for 4096 samples each. Eight of sixteen places are
  // filled, which leaves space for returned buffers.
  for (std::size_t i = 0; i < kWarmMicPoolFill; ++i) {
    AudioBlock buffer;
    buffer.reserve(kWarmMicBufferSamples);
    (void)pool_tx.try_send(std::move(buffer));
  }
  auto unit = std::make_unique<WarmMicInputUnit>();
  unit->pool_misses = std::make_shared<std::atomic<std::uint64_t>>(0);
  unit->error_flag = std::make_shared<std::atomic<bool>>(false);

  auto ctx = std::make_shared<WarmMicCallbackContext>();
  ctx->pool_rx = pool_rx;
  ctx->pool_tx = pool_tx;
  ctx->pool_misses = unit->pool_misses;
  // The data sender is moved, not copied, so the owner's side keeps only the receiving end. The
  // pool's two ends are copied, since the unit needs them as well.
  ctx->chunks = std::move(data_tx);
  // A device that reports no channels is treated as mono, so the callback does not meet a count of
  // zero.
  ctx->channels = std::max<std::uint16_t>(channels, 1);
  ctx->stream_error = unit->error_flag;
  auto callbacks = warm_mic_callbacks(ctx, format);
  if (!callbacks)
    return fail(fmt::format("unsupported mic sample format: {}", platform::sample_format_name(format)));

  auto stream = host->build_input_stream(device.id, *config, std::move(*callbacks));
  if (!stream) return fail(fmt::format("build input stream: {}", stream.error().message));
  // From here the unit owns the stream, so if the pause below fails, the early return destroys the
  // unit and closes the stream.
  unit->stream = std::move(*stream);
  unit->data = std::move(data_rx);
  unit->pool = std::move(pool_tx);
  unit->pool_view = std::move(pool_rx);
  unit->sample_rate = rate;
  // Built streams may already run on some hosts: the unit starts stopped.
  if (auto paused = unit->pause(); !paused) return std::unexpected(paused.error());
  QL_INFO("[WarmMic]", "input unit built stopped (rate={} ch={} fmt={})", rate, channels,
          platform::sample_format_name(format));
  return unit;
}

// An existing unit is kept as it is. On failure the cached device is forgotten, so the next
// attempt looks it up again, and the sizes in s_ keep their old values.
Result<void> WarmMicOwner::build_warm_mic_unit() {
  if (s_.unit) return {};
  auto unit = resolve_warm_mic_input();
  if (!unit) {
    forget_cached_device();
    return std::unexpected(unit.error());
  }
  s_.sample_rate = (*unit)->sample_rate;
  // The sizes follow the unit's rate: at 48000 Hz the pre-roll holds 24000 samples, the keep
  // 144000 and the capture 14400000. The pre-roll is reset below because its old samples may have
  // another rate.
  s_.pre_roll_capacity = s_.sample_rate / 2;
  s_.prime_keep_capacity = static_cast<std::size_t>(s_.sample_rate) * kWarmMicPrimeKeepMs / 1000;
  s_.capture_limit = static_cast<std::size_t>(s_.sample_rate) * kWarmMicCaptureSeconds;
  s_.pre_roll.reset(s_.pre_roll_capacity);
  end_keep();
  s_.unit = std::move(*unit);
  s_.running = false;
  s_.stopped_at = now_ms();
  return {};
}

Result<void> WarmMicOwner::start_warm_mic_unit() {
  QL_TRY(build_warm_mic_unit());
  if (s_.running) return {};
  auto played = s_.unit->play();
  if (played) {
    mark_started();
    return {};
  }
  QL_WARN("[WarmMic]", "start failed ({}); re-resolving the device and retrying", played.error().message);
  // The unit has to go before the second build, which would otherwise return at once with the one
  // that failed. There is one retry; if it fails too, no unit is left and the next start builds
  // afresh.
  drop_unit("start failure");
  mark_stopped();
  forget_cached_device();
  QL_TRY(build_warm_mic_unit());
  auto again = s_.unit->play();
  if (again) {
    mark_started();
    return {};
  }
  drop_unit("start failure");
  mark_stopped();
  return fail(fmt::format("could not start the microphone: {}", again.error().message));
}

// The pre-roll and the keep are emptied even when the unit is not running. The capture is left
// alone, so a rebuild in the middle of a dictation can go on with it.
void WarmMicOwner::stop_warm_mic_unit(std::string_view reason) {
  s_.pre_roll.clear();
  end_keep();
  if (!s_.running) return;
  if (!s_.unit) {
    s_.running = false;
    return;
  }
  auto paused = s_.unit->pause();
  if (!paused) {
    QL_ERROR("[WarmMic]", "stop failed ({}): {}; dropping the unit", reason, paused.error().message);
    drop_unit("stop failure");
    mark_stopped();
    return;
  }
  // Draining comes after the pause, so that audio from before the stop does not turn up as the
  // first buffers of the next start. The unit stays built, and starting it again takes only a
  // play.
  mark_stopped();
  while (auto buffer = s_.unit->data.try_recv()) return_buffer_to_pool(std::move(*buffer));
  QL_INFO("[WarmMic]", "input unit stopped ({})", reason);
}

void WarmMicOwner::drop_unit(std::string_view reason) {
  auto unit = std::move(s_.unit);
  if (!unit) return;
  unit.reset();
  QL_INFO("[WarmMic]", "input unit dropped ({})", reason);
}

void WarmMicOwner::rebuild_warm_mic_unit(std::string_view reason) {
  if (!s_.running) {
    drop_unit(reason);
    mark_stopped();
    forget_cached_device();
    s_.last_rebuild_at = now_ms();
    QL_INFO("[WarmMic]", "deferred rebuild ({}); next prewarm/arm rebuilds", reason);
    return;
  }
  // Saved now because build_warm_mic_unit overwrites the rate.
  const std::uint32_t old_rate = s_.sample_rate;
  stop_warm_mic_unit(reason);
  drop_unit(reason);
  mark_stopped();
  forget_cached_device();
  // Noted before the build, so a failed attempt counts as a rebuild too.
  s_.last_rebuild_at = now_ms();
  if (auto built = build_warm_mic_unit(); !built) {
    QL_WARN("[WarmMic]", "rebuild failed ({}): {}", reason, built.error().message);
    return;
  }
  if (s_.sample_rate != old_rate && s_.armed && !s_.capture.empty()) {
    // Samples at two rates in one clip would play back distorted.
    QL_WARN("[WarmMic]", "device rate {}->{} mid-dictation; dropping {} pre-rebuild samples to avoid distortion",
            old_rate, s_.sample_rate, s_.capture.size());
    s_.capture.clear();
  }
  if (auto started = start_warm_mic_unit(); !started) {
    QL_WARN("[WarmMic]", "restart after rebuild failed: {}", started.error().message);
    return;
  }
  const auto now = now_ms();
  s_.last_audio_at = now;
  s_.last_voice_at = now;
  // A prime still in force keeps what the new unit hears for its arm.
  if (s_.prime_deadline && !s_.armed) begin_keep();
  QL_INFO("[WarmMic]", "input unit rebuilt ({})", reason);
}

// Clearing keeps the buffer's memory for the next fill. With no unit there is no pool, and a
// buffer that the pool refuses is freed on return.
void WarmMicOwner::return_buffer_to_pool(AudioBlock buffer) {
  if (!s_.unit) return;
  buffer.clear();
  (void)s_.unit->pool.try_send_keep(buffer);
}

}  // namespace ql::audio
