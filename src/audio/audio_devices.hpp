#pragma once
// The audio device services the program shares: the audio host (connected
// on first use, and again after a failed attempt) and the microphone
// record. The program's set-up builds one with make_pulse_audio_devices and
// puts it under management; tests, and the program when it is told to
// (--simulated-audio), build one on a SimAudioHost. Without a sound server
// there is no microphone: the program never falls back to a simulated one.
//
// Safe for concurrent use by multiple threads.

#include <functional>
#include <memory>
#include <mutex>

#include "audio/microphone_state.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/audio_host.hpp"
#include "platform/sim/sim_audio_host.hpp"

namespace ql::audio {

class AudioDevices {
 public:
  using HostFactory = std::function<Result<std::shared_ptr<platform::AudioHost>>()>;

  AudioDevices(HostFactory factory, MicrophoneSelectionHooks hooks = {})
      : factory_(std::move(factory)), microphone_(std::move(hooks)) {}

  // The host, connecting when no connection was made yet, and again when
  // the connection to the sound server was lost. Errors: "No sound server
  // could be reached, so there is no microphone to record from ({})" with
  // the reason; a host whose server went away: its kSoundServerLost text.
  // The first failure after a success (or at start) is logged as a warning.
  Result<std::shared_ptr<platform::AudioHost>> host();
  MicrophoneCaptureState& microphone() { return microphone_; }

 private:
  HostFactory factory_;
  std::mutex mutex_;
  std::shared_ptr<platform::AudioHost> host_;
  bool failure_logged_ = false;  // guarded by mutex_
  MicrophoneCaptureState microphone_;
};

// The shared store of "settings.json" in the application data folder.
// Errors: no data folder resolves, or the store cannot be opened (its text).
Result<std::shared_ptr<SettingsStore>> open_settings_json(SettingsStores& settings);

// Services on an existing host (tests, or a host built elsewhere).
std::shared_ptr<AudioDevices> make_audio_devices(std::shared_ptr<platform::AudioHost> host,
                                                 MicrophoneSelectionHooks hooks = {});
// Services on the user's PulseAudio (or PipeWire) server.
std::shared_ptr<AudioDevices> make_pulse_audio_devices(MicrophoneSelectionHooks hooks = {});

// The simulated machine the program records from when told to
// (--simulated-audio): a default microphone "Simulated Microphone" (id
// "sim-mic", mono 32-bit float at 48000 Hz, 10 ms blocks, `mic_signal`;
// empty: silence) and a default output "Simulated Speakers" (id
// "sim-speakers") that plays nothing. Its streams run on `runtime`'s clock
// and executor, which must outlive it.
std::shared_ptr<platform::SimAudioHost> make_simulated_machine_audio(Runtime& runtime,
                                                                     platform::SimSignal mic_signal = {});

}  // namespace ql::audio
