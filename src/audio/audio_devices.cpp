#include "audio/audio_devices.hpp"

#include "core/paths.hpp"

namespace ql::audio {

Result<std::shared_ptr<platform::AudioHost>> AudioDevices::host() {
  std::lock_guard lock(mutex_);
  if (host_) return host_;
  auto made = factory_();
  if (!made) return std::unexpected(made.error());
  host_ = *made;
  return host_;
}

Result<std::shared_ptr<SettingsStore>> open_settings_json(platform::AppHandle& app) {
  auto file = settings_file_path();
  if (!file) return fail("could not resolve the application data folder");
  return app.settings.open(*file);
}

std::shared_ptr<AudioDevices> make_audio_devices(std::shared_ptr<platform::AudioHost> host,
                                                 MicrophoneSelectionHooks hooks) {
  return std::make_shared<AudioDevices>(
      [host]() -> Result<std::shared_ptr<platform::AudioHost>> { return host; }, std::move(hooks));
}

std::shared_ptr<AudioDevices> make_pulse_audio_devices(MicrophoneSelectionHooks hooks) {
  return std::make_shared<AudioDevices>([] { return platform::make_pulse_audio_host(); }, std::move(hooks));
}

}  // namespace ql::audio
