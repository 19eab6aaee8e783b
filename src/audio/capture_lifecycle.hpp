#pragma once
// The recording session's real set-up and tear-down: the capture thread
// with its recovery loop, the mixer, the save task and the output-device
// watcher, over the pipeline channels of one recording.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "audio/audio_devices.hpp"
#include "audio/recording_state_machine.hpp"
#include "platform/app_handle.hpp"

namespace ql::audio {

// How long set-up waits for the capture thread's readiness report.
inline constexpr Duration kCaptureReadinessTimeout = std::chrono::seconds(10);

// What the session asks of the recording around it.
struct CaptureLifecycleHooks {
  // The folder the session writes its audio files into.
  std::function<std::filesystem::path(const StartSessionParams&)> recording_dir;
  // Both capture channels closed without a stop: stop the recording with
  // this reason ("channels-disconnected"). Returns at once.
  std::function<void(std::string reason)> source_ended;
  // Capture of the session failed for good after it started. Returns at once.
  std::function<void(std::string session_id)> capture_failed;
};

// The real set-up and tear-down. `app` and `devices` must outlive it.
std::shared_ptr<SessionLifecycle> make_capture_session_lifecycle(platform::AppHandle& app,
                                                                 std::shared_ptr<AudioDevices> devices,
                                                                 CaptureLifecycleHooks hooks);

// Notices a change of the default output while the recording runs (once a
// second) and asks the system-audio capture to reopen on the new one.
Task<void> watch_output_device(EventBus& events, Clock& clock, std::shared_ptr<platform::AudioHost> host,
                               std::shared_ptr<std::atomic<bool>> is_recording,
                               std::shared_ptr<std::atomic<bool>> shutting_down);

}  // namespace ql::audio
