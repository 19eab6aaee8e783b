#include "commands/bodies/audio_devices.hpp"

#include "audio/audio_devices.hpp"
#include "audio/audio_settings_commands.hpp"

namespace ql::commands::bodies {
namespace {

Result<std::shared_ptr<audio::AudioDevices>> audio_devices_of(Call& call) {
  return call.app().state.get<audio::AudioDevices>("devices", call.command());
}

}  // namespace

Result<nlohmann::ordered_json> get_microphone_state(Call& call) {
  auto devices = QL_TRY(audio_devices_of(call));
  return devices->microphone().get_microphone_state(call.app(), call.get_optional<std::string>("legacyDevice"));
}

Result<nlohmann::ordered_json> set_microphone_device(Call& call) {
  auto devices = QL_TRY(audio_devices_of(call));
  return devices->microphone().set_microphone_device(call.app(), call.get_optional<std::string>("device"));
}

Task<Result<nlohmann::ordered_json>> list_audio_devices(Call& call) {
  auto devices = audio_devices_of(call);
  if (!devices) co_return std::unexpected(devices.error());
  // Asking the sound server blocks: keep it off the runtime's workers.
  auto list = [d = *devices] { return audio::list_audio_devices(*d); };
  co_return co_await run_blocking(call.app().runtime, std::move(list));
}

Task<Result<std::uint32_t>> get_sample_rate(Call& call) { co_return audio::get_sample_rate(call.app()); }

Task<Result<void>> set_sample_rate(Call& call) {
  co_return audio::set_sample_rate(call.app(), call.get<std::uint32_t>("rate"));
}

Task<Result<bool>> check_microphone_access(Call& call) {
  auto devices = audio_devices_of(call);
  if (!devices) co_return std::unexpected(devices.error());
  co_return co_await audio::check_microphone_access(call.app(), **devices);
}

Task<Result<void>> request_microphone_access(Call& call) {
  auto devices = audio_devices_of(call);
  if (!devices) co_return std::unexpected(devices.error());
  co_return co_await audio::request_microphone_access(call.app(), **devices);
}

}  // namespace ql::commands::bodies
