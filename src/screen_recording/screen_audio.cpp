/*
 * Produces a paced stream of 16-bit stereo blocks from up to two live sources. The mixer starts
 * one thread per requested source; each sends float blocks through its own channel, and the mixer
 * drains these into one queue per source. The clock, not the arrival of samples, decides how many
 * frames go out, so a source that is late, failed or switched off is heard as silence and does not
 * hold up the track. The queues belong to the mixer thread alone, so they need no lock.
 */
#include "screen_recording/screen_audio.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "core/logger.hpp"
#include "core/thread_name.hpp"

namespace ql::screen_recording {
namespace {

// Every buffer the microphone stream delivers, as stereo float.
void forward_microphone_buffer(const platform::SampleBuffer& buffer, std::uint16_t channels,
                               Sender<ScreenCaptureBlock>& out) {
  ScreenCaptureBlock block;
  auto push_frame = [&](float left, float right) {
    block.push_back(left);
    block.push_back(right);
  };
  auto convert = [&](auto span, auto to_float) {
    // Integer division drops an incomplete last frame, and a channel count of 0 gives no frames in
    // place of a division by zero.
    const std::size_t frames = channels ? span.size() / channels : 0;
    block.reserve(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
      const float left = to_float(span[f * channels]);
      // Mono is copied to both sides; from three channels up, those after the second are ignored.
      push_frame(left, channels > 1 ? to_float(span[f * channels + 1]) : left);
    }
  };
  switch (buffer.format) {
    case platform::SampleFormat::F32:
      convert(buffer.as<float>(), [](float v) { return v; });
      break;
    case platform::SampleFormat::I16:
      // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
      convert(buffer.as<std::int16_t>(), [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
      break;
    default:
      return;  // the stream is opened as F32 or I16 only
  }
  // Never waits: the channel is unbounded; a gone mixer just drops it.
  (void)out.try_send(std::move(block));
}

}  // namespace

std::int16_t mix_screen_audio_sample(float system, float microphone) {
  // Clamping before scaling makes loud passages saturate: 0.8 + 0.5 becomes 1.0 and gives 32767,
  // and -0.8 - 0.5 gives -32767.
  const float sum = std::clamp(system + microphone, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(sum, -32768.0f, 32767.0f));
}

void trim_screen_audio_queue(std::deque<float>& queue) {
  // Limits how far a source can lag behind the output. The cap is even, so a queue of whole stereo
  // frames loses whole frames and left and right keep their places; 96010 samples lose the first
  // 10.
  if (queue.size() > kScreenAudioQueueCap)
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - kScreenAudioQueueCap));
}

std::uint64_t screen_audio_due_frames(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  // 1.5 s is split into 1 and 500000000 / 1e9, which gives 72000 frames; the final cast truncates,
  // so a frame counts only once it is complete.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const double seconds = static_cast<double>(whole.count()) + static_cast<double>((elapsed - whole).count()) / 1e9;
  const double due = seconds * kScreenAudioRate;
  // Converting a double outside the integer's range is undefined behaviour, so the result
  // saturates first.
  if (due >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(due);
}

ScreenPcmBlock mix_screen_audio_block(std::deque<float>& system, std::deque<float>& microphone,
                                      std::uint64_t frames) {
  ScreenPcmBlock block;
  block.reserve(static_cast<std::size_t>(frames) * 2);
  // An empty queue yields silence for that sample only, so a block has its full length even when
  // one source runs dry halfway.
  auto take = [](std::deque<float>& q) {
    if (q.empty()) return 0.0f;
    const float v = q.front();
    q.pop_front();
    return v;
  };
  for (std::uint64_t i = 0; i < frames * 2; ++i) {
    const float s = take(system);
    const float m = take(microphone);
    block.push_back(mix_screen_audio_sample(s, m));
  }
  return block;
}

Result<void> run_screen_audio_capture(platform::AudioHost& host, bool loopback, Sender<ScreenCaptureBlock> out,
                                      std::shared_ptr<std::atomic<bool>> stop_requested) {
  if (loopback) {
    auto endpoint = host.default_output_endpoint();
    if (!endpoint) return fail("default device: " + endpoint.error().message);
    auto capture = host.open_loopback(endpoint->id, kScreenAudioRate);
    if (!capture) return fail("audio client: " + capture.error().message);
    if (auto started = (*capture)->start(); !started) return fail("start stream: " + started.error().message);
    while (!stop_requested->load()) {
      // The wait is bounded so that the stop flag is looked at again even when no data arrives.
      const auto waited = (*capture)->wait(kScreenAudioCaptureWait);
      if (waited == platform::WaitOutcome::TimedOut) continue;
      if (waited == platform::WaitOutcome::Ended)
        return fail("the output went away: " + (*capture)->ended().value_or("the stream ended"));
      ScreenCaptureBlock block;
      // Drains what is ready into one block; a read error ends the drain just as having no more
      // packets does.
      while (true) {
        auto packet = (*capture)->read_packet();
        if (!packet || !*packet) break;
        // Silent packets still take up time, so they add zeros: 480 frames become 960 samples.
        if ((*packet)->silent)
          block.insert(block.end(), (*packet)->frames * 2, 0.0f);
        else
          block.insert(block.end(), (*packet)->interleaved.begin(), (*packet)->interleaved.end());
      }
      if (block.empty()) continue;
      if (!out.try_send(std::move(block))) break;  // unbounded: refused only when the mixer is gone
    }
    (void)(*capture)->stop();
    return {};
  }

  auto device = host.default_input();
  if (!device) return fail("default device: no default microphone");
  // Stereo float is what the mixer takes; a sound server converts for us.
  platform::InputConfig config{kScreenAudioRate, 2, platform::SampleFormat::F32};
  const std::uint16_t channels = config.channels;
  platform::CaptureCallbacks callbacks;
  auto sender = std::make_shared<Sender<ScreenCaptureBlock>>(out);
  callbacks.on_data = [sender, channels](const platform::SampleBuffer& buffer) {
    forward_microphone_buffer(buffer, channels, *sender);
  };
  callbacks.on_error = [](const std::string& error) { QL_WARN("[ScreenRec]", "mic capture error: {}", error); };
  auto stream = host.build_input_stream(device->id, config, std::move(callbacks));
  if (!stream) return fail("initialize client: " + stream.error().message);
  if (auto played = (*stream)->play(); !played) return fail("start stream: " + played.error().message);
  // Samples arrive through the callback, so this thread only waits. The callback ignores refused
  // sends, which is why a closed channel is checked for here.
  while (!stop_requested->load() && !out.is_closed())
    std::this_thread::sleep_for(std::chrono::milliseconds(kScreenAudioMixTurn));
  stream->reset();  // no callback runs after this
  return {};
}

void run_screen_audio_mixer(ScreenAudioHostSource host_source, bool capture_system_audio, bool capture_microphone,
                            Sender<ScreenPcmBlock> out, std::shared_ptr<std::atomic<bool>> stop_requested,
                            const Clock& clock) {
  auto [system_tx, system_rx] = make_channel<ScreenCaptureBlock>(0);
  auto [mic_tx, mic_rx] = make_channel<ScreenCaptureBlock>(0);
  std::vector<std::thread> captures;
  auto start_capture = [&](bool loopback, Sender<ScreenCaptureBlock> tx, const char* what) {
    // The host is obtained inside the new thread, and a failure there is only logged: the mixer
    // carries on without that source.
    captures.emplace_back([host_source, loopback, tx = std::move(tx), stop_requested, what]() mutable {
      set_current_thread_name(loopback ? "ql-screen-loop" : "ql-screen-mic");
      auto host = host_source();
      Result<void> result = host ? run_screen_audio_capture(**host, loopback, std::move(tx), stop_requested)
                                 : Result<void>(std::unexpected(host.error()));
      if (!result) QL_WARN("[ScreenRec]", "{} capture unavailable: {}", what, result.error().message);
    });
  };
  if (capture_system_audio) start_capture(true, system_tx, "loopback");
  if (capture_microphone) start_capture(false, mic_tx, "mic");
  // The mixer keeps no sender of its own: a capture that ends closes its
  // channel, and its source then reads as silence.
  { auto drop_system = std::move(system_tx), drop_mic = std::move(mic_tx); }

  std::deque<float> system_queue, mic_queue;
  const auto start = clock.now();
  std::uint64_t frames_written = 0;
  while (!stop_requested->load()) {
    std::this_thread::sleep_for(kScreenAudioMixTurn);
    for (auto [rx, queue] : {std::pair{&system_rx, &system_queue}, std::pair{&mic_rx, &mic_queue}}) {
      while (auto block = rx->try_recv()) queue->insert(queue->end(), block->begin(), block->end());
      trim_screen_audio_queue(*queue);
    }
    // Owed frames are counted from the start, not per turn, so late wake-ups do not add up: at 23
    // ms 1104 frames are due and at 45 ms 2160, so the second turn sends 1056.
    const auto due = screen_audio_due_frames(clock.now() - start);
    if (frames_written >= due) continue;
    const auto n = due - frames_written;
    if (!out.try_send(mix_screen_audio_block(system_queue, mic_queue, n))) break;
    frames_written += n;
  }
  for (auto& t : captures) t.join();
}

}  // namespace ql::screen_recording
