#pragma once
// One capture run of a recording, on the recording's capture thread:
// resolves and opens the microphone, starts the microphone resampler,
// reports readiness to the waiting set-up, makes sure the recording's
// system-audio capture runs (system_audio_capture.hpp: it outlives the run,
// so a microphone rebuild does not interrupt it), starts the
// default-microphone watcher, then supervises every 100 ms until the
// recording stops, the microphone must be rebuilt or a recovery deadline
// passes, and tears the microphone's side down in order.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio_devices.hpp"
#include "audio/mic_reinit.hpp"
#include "audio/microphone_state.hpp"
#include "audio/pipeline_channels.hpp"
#include "audio/system_audio_capture.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/recorder_app.hpp"

namespace ql::audio {

// Sleeps on the runtime's clock (a manual clock moves only when a test
// advances it).
ThreadSleep clock_thread_sleep(Runtime& runtime);

// The one-shot report of a recording's capture start: whoever takes the
// responder first delivers the result (success, or an error text).
// Safe for concurrent use by multiple threads.
class CaptureReadinessSlot {
 public:
  using Responder = std::function<void(Result<void>)>;
  explicit CaptureReadinessSlot(Responder responder) : responder_(std::move(responder)) {}
  // True when this call delivered `result`; false when one was delivered before.
  bool signal(Result<void> result);
  // True while no result was delivered (the start still waits).
  bool waiting() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Responder> responder_;
};

inline bool signal_capture_readiness(CaptureReadinessSlot& slot, Result<void> result) {
  return slot.signal(std::move(result));
}

// True for names of the virtual microphones meeting programs install.
bool is_virtual_meeting_microphone(std::string_view name);

// The input device for a microphone selection, or the user-facing text
// that says it is unavailable.
Result<platform::AudioDeviceInfo> mic_unavailable_message(platform::AudioHost& host,
                                                          const std::optional<std::string>& selection);

struct CaptureSessionParams {
  // The runtime's clock, the bus the attempt's events go to.
  std::optional<RecorderApp> app;
  std::shared_ptr<AudioDevices> devices;
  Sender<CaptureAudioMessage> mic_sender;
  Sender<CaptureAudioMessage> speaker_sender;
  SharedBool is_recording;
  SharedBool shutting_down;
  std::optional<std::string> mic_device;
  // The recording's system-audio capture, started once the microphone is
  // ready; null: the recording captures no system audio.
  RecordingSystemAudio* system_audio = nullptr;
  std::shared_ptr<CaptureReadinessSlot> readiness;
  MicrophoneSession mic_session;
  std::uint64_t selection_generation = 0;
  std::optional<Instant> recovery_deadline;
  ThreadSleep sleep;
  MicReinitRequest* mic_reinit = &mic_reinit_request();
};

struct CaptureRunSuccess {
  bool reinit_requested = false;
  bool healthy_delivery = false;
  bool operator==(const CaptureRunSuccess&) const = default;
};
using CaptureRunOutcome = Result<CaptureRunSuccess>;

// One capture attempt; blocks the calling thread for the whole attempt.
CaptureRunOutcome run_capture_session(CaptureSessionParams params);

}  // namespace ql::audio
