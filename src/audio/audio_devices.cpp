// Hands out one shared audio host, made by a factory on the first request and kept once that
// succeeds. The functions below it choose the factory: one returns a host that already exists, the
// other connects to PulseAudio at first use. A further function builds a simulated host with a
// microphone and speakers.
#define QL_LOG_TARGET "quillory_recorder_lib::audio"
#include "audio/audio_devices.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/paths.hpp"

namespace ql::audio {

Result<std::shared_ptr<platform::AudioHost>> AudioDevices::host() {
  // The lock is held through the connection attempt, so threads asking at once wait for one host
  // instead of each making its own.
  std::lock_guard lock(mutex_);
  if (host_) {
    // A host that lost its server connects again here.
    if (auto connected = host_->ensure_connected(); !connected) return std::unexpected(connected.error());
    return host_;
  }
  auto made = factory_();
  if (!made) {
    // exchange returns the old flag, so a run of failures logs one warning; the first success
    // after it clears the flag and logs the connection. No host is kept on failure, so the next
    // call tries the factory again.
    if (!std::exchange(failure_logged_, true))
      QL_WARN("[AUDIO]", "No sound server could be reached ({}); there is no microphone until one runs",
              made.error().message);
    return fail(fmt::format("No sound server could be reached, so there is no microphone to record from ({})",
                            made.error().message));
  }
  if (std::exchange(failure_logged_, false)) QL_INFO("[AUDIO]", "Connected to the sound server");
  host_ = *made;
  return host_;
}

Result<std::shared_ptr<SettingsStore>> open_settings_json(SettingsStores& settings) {
  auto file = settings_file_path();
  if (!file) return fail("could not resolve the application data folder");
  return settings.open(*file);
}

std::shared_ptr<AudioDevices> make_audio_devices(std::shared_ptr<platform::AudioHost> host,
                                                 MicrophoneSelectionHooks hooks) {
  return std::make_shared<AudioDevices>(
      [host]() -> Result<std::shared_ptr<platform::AudioHost>> { return host; }, std::move(hooks));
}

std::shared_ptr<AudioDevices> make_pulse_audio_devices(MicrophoneSelectionHooks hooks) {
  return std::make_shared<AudioDevices>([] { return platform::make_pulse_audio_host(); }, std::move(hooks));
}

std::shared_ptr<platform::SimAudioHost> make_simulated_machine_audio(Runtime& runtime, platform::SimSignal mic_signal) {
  auto host = std::make_shared<platform::SimAudioHost>(runtime.clock(), runtime.executor());
  platform::SimDevice mic{"sim-mic", "Simulated Microphone", true, false, {48000, 1, platform::SampleFormat::F32}};
  mic.signal = std::move(mic_signal);
  host->plug(std::move(mic));
  host->plug(platform::SimDevice{"sim-speakers", "Simulated Speakers", false, true});
  host->set_default_input("sim-mic");
  host->set_default_output("sim-speakers");
  return host;
}

}  // namespace ql::audio
