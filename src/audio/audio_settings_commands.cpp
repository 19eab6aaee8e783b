// Serves the audio settings from three sources: the audio host for the device list, the settings
// store for the sample rate, and the microphone probe for access. Both microphone commands go
// through one probe runner, whose nested result keeps "the probe could not run" apart from "the
// probe said no". They differ only in how they pass on the second case. Nothing is kept here
// between calls.
#define QL_LOG_TARGET "quillory_recorder_lib::audio"
#include "audio/audio_settings_commands.hpp"

#include <exception>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audio/microphone_probe.hpp"
#include "core/logger.hpp"

namespace ql::audio {
namespace {

// Called once for each direction, so a device that supports both input and output gets two
// entries.
void append_device_entries(std::vector<AudioDevice>& out, const std::vector<platform::AudioDeviceInfo>& devices,
                           bool inputs, const std::optional<platform::AudioDeviceInfo>& default_device) {
  // Empty when there is no default device or it has no name; then no entry is marked as default.
  const std::optional<std::string> default_name = default_device ? default_device->name : std::nullopt;
  for (const auto& d : devices) {
    if ((inputs ? d.supports_input : d.supports_output) == false || !d.name) continue;
    out.push_back({*d.name, *d.name, default_name && *default_name == *d.name,
                   inputs ? AudioDeviceType::Input : AudioDeviceType::Output});
  }
}

// The probe on the blocking pool; nullopt-free: the outer error is the
// task's failure, the inner one the probe's answer.
Task<Result<Result<void>>> run_probe_on_pool(Runtime& runtime, AudioDevices& devices) {
  auto host = devices.host();
  // A failed host lookup is returned as the probe's own answer, so check_microphone_access turns
  // it into false instead of an error. The lambda copies the host but refers to the runtime, which
  // must outlive the pool job.
  auto probe = [&runtime, host]() -> Result<void> {
    if (!host) return fail(microphone_probe_message("find", "", host.error().message));
    return probe_default_microphone(runtime, **host);
  };
  // Stays empty only when the job threw; the exception's text then becomes the outer error.
  std::optional<Result<void>> answer;
  std::string failure;
  try {
    answer = co_await run_blocking(runtime, std::move(probe));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!answer) co_return fail(failure);
  co_return std::move(*answer);
}

}  // namespace

Result<std::vector<AudioDevice>> list_audio_devices(AudioDevices& devices) {
  auto host = QL_TRY(devices.host());
  auto all = QL_TRY(host->devices());
  std::vector<AudioDevice> out;
  append_device_entries(out, all, true, host->default_input());
  append_device_entries(out, all, false, host->default_output());
  return out;
}

Result<std::uint32_t> get_sample_rate(SettingsStores& settings) {
  auto store = QL_TRY(open_settings_json(settings));
  auto value = store->get(kAudioSampleRateKey);
  // Compared as 64 bits before narrowing: a stored 4294967296 gives the default, where a plain
  // cast would wrap to 0. The list of valid rates is not consulted here, so a stored 8000 is
  // returned as it is.
  if (value && value->is_number_unsigned() &&
      value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  return kDefaultAudioSampleRate;
}

Result<void> set_sample_rate(SettingsStores& settings, std::uint32_t rate) {
  if (std::find(std::begin(kValidAudioSampleRates), std::end(kValidAudioSampleRates), rate) ==
      std::end(kValidAudioSampleRates))
    return fail(fmt::format("Invalid sample rate: {}. Valid rates: [{}]", rate, fmt::join(kValidAudioSampleRates, ", ")));
  auto store = QL_TRY(open_settings_json(settings));
  store->set(kAudioSampleRateKey, rate);
  // A failed save returns here, so the log line below stands only for a rate that was saved.
  QL_TRY(store->save());
  QL_INFO("", "Audio sample rate set to: {} Hz", rate);
  return {};
}

Task<Result<bool>> check_microphone_access(Runtime& runtime, AudioDevices& devices) {
  auto outcome = co_await run_probe_on_pool(runtime, devices);
  if (!outcome) co_return fail(fmt::format("The microphone readiness check could not run: {}", outcome.error().message));
  if (!*outcome) {
    QL_WARN("[Microphone]", "Microphone readiness probe failed: {}", outcome->error().message);
    co_return false;
  }
  co_return true;
}

Task<Result<void>> request_microphone_access(Runtime& runtime, AudioDevices& devices) {
  auto outcome = co_await run_probe_on_pool(runtime, devices);
  if (!outcome)
    co_return fail(fmt::format("The microphone readiness request could not run: {}", outcome.error().message));
  co_return *outcome;
}

}  // namespace ql::audio
