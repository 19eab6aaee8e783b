#pragma once
// A manual runtime with the simulated shell, a private home for
// "settings.json", and a SimAudioHost whose clock is the runtime's.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/nlohmann.hpp"

#include "audio/audio_devices.hpp"
#include "core/fs_util.hpp"
#include "platform/sim/sim_audio_host.hpp"
#include "support/real_app.hpp"

namespace ql::audio::test {

struct DeviceFixture : ql::test::RealApp {
  std::shared_ptr<platform::SimAudioHost> host =
      std::make_shared<platform::SimAudioHost>(runtime->clock(), runtime->executor());

  std::filesystem::path settings_path() const { return home.app_data() / "settings.json"; }
  // Sets keys through the shared store (which keeps the file in memory)
  // and saves it.
  void write_settings(const nlohmann::json& values) {
    auto store = settings.open(settings_path());
    ASSERT_TRUE(store);
    for (const auto& [key, value] : values.items()) (*store)->set(key, value);
    ASSERT_TRUE((*store)->save());
  }
  nlohmann::json stored() const {
    if (!std::filesystem::exists(settings_path())) return nlohmann::json::object();
    return nlohmann::json::parse(read_file(settings_path()).value());
  }
  // A mono float microphone (default input) and a speaker (default output).
  void plug_usual_devices() {
    host->plug(platform::SimDevice{"mic-1", "Desk Mic", true, false, {48000, 1, platform::SampleFormat::F32}});
    host->plug(platform::SimDevice{"spk-1", "Speakers", false, true});
    host->set_default_input("mic-1");
    host->set_default_output("spk-1");
  }
};

}  // namespace ql::audio::test
