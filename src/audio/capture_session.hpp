#pragma once
// One capture run of a recording, on the recording's capture thread:
// resolves and opens the microphone, starts the microphone resampler,
// reports readiness to the waiting set-up, starts system-audio capture and
// the default-microphone watcher, then supervises every 100 ms until the
// recording stops, the microphone must be rebuilt or a recovery deadline
// passes, and tears everything down in order.
//
// Also the threads a run starts: system-audio capture (one retry per error)
// and the default-output mute watcher.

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
#include "core/clock.hpp"
#include "core/error.hpp"
#include "platform/app_handle.hpp"

namespace ql::audio {

using SharedBool = std::shared_ptr<std::atomic<bool>>;

// Blocks the calling thread for a duration of the runtime's clock.
using ThreadSleep = std::function<void(Duration)>;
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
  platform::AppHandle* app = nullptr;
  std::shared_ptr<AudioDevices> devices;
  Sender<CaptureAudioMessage> mic_sender;
  Sender<CaptureAudioMessage> speaker_sender;
  SharedBool is_recording;
  SharedBool shutting_down;
  std::optional<std::string> mic_device;
  std::optional<std::string> speaker_device;
  bool capture_system_audio = true;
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

// Capture statistics shared with the system-audio thread.
struct SystemAudioStats {
  std::atomic<std::uint64_t> runs{0};
};

struct SystemAudioParams {
  EventBus* events = nullptr;
  std::shared_ptr<platform::AudioHost> host;
  std::optional<std::string> speaker_device;
  std::shared_ptr<SystemAudioStats> stats;
  SharedBool alive;         // cleared by the run's teardown
  SharedBool is_recording;  // cleared by the recording's teardown
  Sender<CaptureAudioMessage> speaker_sender;
  ThreadSleep sleep;
};

// The system-audio capture thread body.
void run_system_audio_capture(SystemAudioParams params);

// The default-output mute watcher thread body: reports a muted or silent
// default output ("system-audio-muted") and its return ("system-audio-unmuted").
void watch_system_output_mute(EventBus& events, std::shared_ptr<platform::AudioHost> host, SharedBool is_recording,
                              SharedBool alive, ThreadSleep sleep);

}  // namespace ql::audio
