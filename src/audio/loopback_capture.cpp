// Resolves an output endpoint and records what it plays, sending mono blocks to the mixer's
// channel. The capture loop looks the endpoint up itself, opens and starts a stream, then
// alternates between checking its flags, waiting for a bounded time and draining the ready
// packets. Its return value tells the caller whether to finish or to start again. The reopen
// request is a single process-wide flag shared with other threads, and the loop clears it before
// it looks up the output, so a request made during set-up still counts.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::speaker"
#include "audio/loopback_capture.hpp"

#include "audio/microphone_state.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"

namespace ql::audio {
namespace {

Result<platform::EndpointInfo> default_render_endpoint(platform::AudioHost& host) {
  auto endpoint = host.default_output_endpoint();
  if (!endpoint) return fail(fmt::format("Failed to get default render device: {}", endpoint.error().message));
  return endpoint;
}

// Both flags must be set for the loop to go on; a null `run_also` leaves the decision to `run`
// alone.
bool loopback_flags_allow(const std::atomic<bool>& run, const std::atomic<bool>* run_also) {
  if (!run.load(std::memory_order_acquire)) return false;
  return run_also == nullptr || run_also->load(std::memory_order_acquire);
}

}  // namespace

std::atomic<bool>& speaker_reinit_requested() {
  static std::atomic<bool> flag{false};
  return flag;
}

void append_stereo_as_mono(std::span<const float> interleaved, AudioBlock& out) {
  // Testing `i + 1` skips an unpaired last sample and keeps an empty span from being read: {0.2,
  // 0.4, 0.6} appends only 0.3.
  for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) out.push_back((interleaved[i] + interleaved[i + 1]) * 0.5f);
}

Result<platform::EndpointInfo> find_render_endpoint(platform::AudioHost& host,
                                                    const std::optional<std::string>& requested) {
  const auto selection = normalize_device_selection(requested);
  if (!selection) return default_render_endpoint(host);

  // An id that belongs to an input or to an inactive device is not accepted here; it goes on to
  // the search below and may end at the default output.
  if (auto by_id = host.endpoint_by_id(*selection); by_id && by_id->is_output && by_id->active) {
    QL_INFO("[Loopback]", "Selected render endpoint by ID: {}", *selection);
    return *by_id;
  }
  auto outputs = host.output_endpoints();
  if (!outputs) {
    QL_WARN("[Loopback]", "Could not resolve selected render endpoint '{}': {}; falling back to the default output",
            *selection, fmt::format("Failed to enumerate render devices: {}", outputs.error().message));
    return default_render_endpoint(host);
  }
  // The first output in the server's order whose id or name equals the
  // selection, exactly or ignoring ASCII case.
  for (const auto& e : *outputs) {
    const std::string name = e.name.value_or("");
    // Both kinds of match are tried on one endpoint before the next, so the server's order decides
    // between several candidates.
    if (e.id == *selection || name == *selection || text::equals_ignore_ascii_case(e.id, *selection) ||
        text::equals_ignore_ascii_case(name, *selection)) {
      QL_INFO("[Loopback]", "Selected render endpoint by friendly name: {}", *selection);
      return e;
    }
  }
  QL_WARN("[Loopback]", "Selected render endpoint '{}' was not found; falling back to the default output",
          *selection);
  return default_render_endpoint(host);
}

Result<SpeakerCaptureConfig> resolve_speaker_endpoint(platform::AudioHost& host, std::optional<std::uint32_t> sample_rate,
                                                      const std::optional<std::string>& selection) {
  SpeakerCaptureConfig config;
  config.sample_rate = sample_rate.value_or(kSpeakerDefaultSampleRate);
  config.device_selection = normalize_device_selection(selection);
  // The endpoint found is discarded, since only failure matters here. The capture loop repeats the
  // lookup when it starts, so it follows a default that changed in between.
  QL_TRY(find_render_endpoint(host, config.device_selection));
  return config;
}

Result<LoopbackEnd> run_wasapi_loopback_capture(platform::AudioHost& host, const SpeakerCaptureConfig& config,
                                                Sender<CaptureAudioMessage> speaker_capture,
                                                const std::atomic<bool>& run, const std::atomic<bool>* run_also) {
  // The output opened below is the current one: an earlier request to
  // reopen it is answered already (and would otherwise cut the first half
  // second of this capture).
  if (speaker_reinit_requested().exchange(false))
    QL_INFO("[Loopback]", "Output change request from before this capture started is already satisfied");
  auto endpoint = QL_TRY(find_render_endpoint(host, config.device_selection));
  QL_INFO("[Loopback]", "Starting loopback capture on: {}", endpoint.name.value_or("Unknown"));
  auto opened = host.open_loopback(endpoint.id, config.sample_rate);
  if (!opened) return fail(fmt::format("Failed to initialize audio client: {}", opened.error().message));
  auto capture = std::move(*opened);
  if (auto started = capture->start(); !started)
    return fail(fmt::format("Failed to start stream: {}", started.error().message));
  QL_INFO("[Loopback]", "Loopback capture started at {}Hz", config.sample_rate);

  AudioBlock buffer;
  buffer.reserve(kLoopbackBufferSamples);
  // Stays as it is when the flag check leaves the loop; the other exits overwrite it.
  LoopbackEnd end = LoopbackEnd::RunFlagCleared;
  for (;;) {
    // Checked before the reopen request, so a loop that is told to stop leaves a pending request
    // unconsumed.
    if (!loopback_flags_allow(run, run_also)) break;
    if (speaker_reinit_requested().exchange(false)) {
      QL_INFO("[Loopback]", "Reinit requested due to output device change");
      end = LoopbackEnd::ReinitRequested;
      break;
    }
    // The time limit matters when no packets come: without it a cleared flag or a reopen request
    // would go unnoticed until the next packet.
    const auto waited = capture->wait(kLoopbackWaitLimit);
    if (waited == platform::WaitOutcome::TimedOut) continue;
    if (waited == platform::WaitOutcome::Ended) {
      QL_WARN("[Loopback]", "Loopback capture on {} ended: {}", endpoint.name.value_or("Unknown"),
              capture->ended().value_or("the stream ended"));
      end = LoopbackEnd::StreamEnded;
      break;
    }
    // Every packet that is ready now: reading one per wake-up falls behind
    // under load and loses audio.
    for (;;) {
      auto packet = capture->read_packet();
      // A read error ends only this round of reading; the outer loop checks its flags and waits
      // again.
      if (!packet) {
        QL_ERROR("[Loopback]", "Read error: {}", packet.error().message);
        break;
      }
      // A successful read without a packet means that nothing more is ready.
      if (!*packet) break;
      buffer.clear();
      // One zero per frame keeps the silent stretch at its real length; 480 silent frames become
      // 480 mono samples.
      if ((*packet)->silent) buffer.assign((*packet)->frames, 0.0f);
      else append_stereo_as_mono((*packet)->interleaved, buffer);
      // Sends a copy so that `buffer` keeps its reserved room for the next packet. The result is
      // ignored because this thread must not wait for the mixer.
      if (!buffer.empty()) (void)speaker_capture.try_send(CaptureAudioMessage(AudioBlock(buffer.begin(), buffer.end())));
    }
  }
  // A stream that ended by itself is not stopped again.
  if (end != LoopbackEnd::StreamEnded) (void)capture->stop();
  QL_INFO("[Loopback]", "Loopback capture stopped");
  return end;
}

std::string default_output_endpoint_key(platform::AudioHost& host) {
  auto endpoint = find_render_endpoint(host, std::nullopt);
  if (!endpoint) return "unknown";
  if (!endpoint->id.empty()) return endpoint->id;
  return endpoint->name.value_or("unknown");
}

std::optional<platform::MuteVolume> default_output_mute_volume(platform::AudioHost& host) {
  return host.default_output_mute_volume();
}

}  // namespace ql::audio
