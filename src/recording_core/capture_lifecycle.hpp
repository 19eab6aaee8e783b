#pragma once
// The recording session's real set-up and tear-down: the capture thread
// with its recovery loop, the mixer, the save task and the output-device
// watcher, over the pipeline channels of one recording.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "audio/audio_devices.hpp"
#include "recording_core/recording_core_services.hpp"
#include "recording_core/recording_state_machine.hpp"
#include "recording_core/session_setup.hpp"

namespace ql::recording_core {

// How long set-up waits for the capture thread's readiness report.
inline constexpr Duration kCaptureReadinessTimeout = std::chrono::seconds(10);

// The real set-up and tear-down over `services` and `devices`. The session
// writes its files into the Start's `recording_dir`. The parts `services`
// refers to and `devices` must outlive the set-up.
std::shared_ptr<SessionLifecycle> make_capture_session_lifecycle(RecordingCoreServices services,
                                                                 std::shared_ptr<audio::AudioDevices> devices,
                                                                 SessionHooks hooks);

// The same, as the factory the program builds its state machine with.
SessionLifecycleFactory capture_session_lifecycle_factory(RecordingCoreServices services,
                                                          std::shared_ptr<audio::AudioDevices> devices);

// Notices a change of the default output while the recording runs (once a
// second) and asks the system-audio capture to reopen on the new one. The
// default output is asked of the sound server on the blocking pool: the
// answer is a round trip to another process.
Task<void> watch_output_device(EventBus& events, Runtime& runtime, std::shared_ptr<platform::AudioHost> host,
                               std::shared_ptr<std::atomic<bool>> is_recording,
                               std::shared_ptr<std::atomic<bool>> shutting_down);

}  // namespace ql::recording_core
