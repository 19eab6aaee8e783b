#pragma once
// The dictation commands as the front end meets them: the command surface
// on a manual runtime and the simulated shell, over a scripted desktop
// (windows, keyboard, clipboard, keyboard hook) under a temporary home.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/hotkey_callback.hpp"
#include "commands/dispatch.hpp"
#include "core/nlohmann.hpp"
#include "dictation/dictation_services.hpp"
#include "platform/sim/sim_clipboard.hpp"
#include "platform/sim/sim_desktop_windows.hpp"
#include "platform/sim/sim_global_key_hook.hpp"
#include "support/dictation_services.hpp"
#include "support/process_state.hpp"
#include "support/program_services.hpp"
#include "support/real_app.hpp"

namespace ql::dictation::test {

using namespace std::chrono_literals;

class DictationTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  DictationTest() {
    for (const char* label : {"main", "dashboard", "dictation"}) shell.add_window(label);
    wire(desktop());
    commands::install_command_surface(app);
  }
  // The listener thread and the tracker go before the bus and the shell
  // they reach; the hot-key configuration is process-wide and goes back.
  ~DictationTest() override {
    services.reset();
    state.clear();
    app::hotkey_listener_state().set_key(app::HotkeyKey::Alt);
    app::hotkey_listener_state().set_enabled(true);
  }

  // The scripted desktop: windows, keyboard, clipboard and keyboard hook.
  platform::DesktopInput desktop() const { return {windows, keyboard, clipboard, hook, std::nullopt}; }
  // The services records over `input`, under management as the program
  // wires them (on an empty registry: after the constructor's, only once
  // the state was cleared).
  void wire(platform::DesktopInput input) {
    services = std::make_shared<DictationServices>(::ql::test::dictation_services(app, std::move(input)));
    ::ql::test::manage_program_services(app, nullptr, services);
  }

  // Calls `command` and drives the runtime until it replies (work on the
  // blocking pool included), moving the clock by `step` each round when
  // given. nullopt when no reply came within 10 s of real time.
  std::optional<platform::Reply> call(const std::string& command, nlohmann::json payload = nlohmann::json::object(),
                                      std::optional<Duration> step = std::nullopt) {
    auto rx = shell.invoke(command, platform::Payload(std::move(payload)), "dictation");
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < give_up) {
      runtime->run_until_idle();
      if (auto reply = rx.try_recv()) return *reply;
      if (step) runtime->advance(*step);
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }
  // Drives the runtime (no clock movement) until `done` holds; false after
  // 10 s of real time.
  template <class Pred>
  bool drive_until(Pred done) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < give_up) {
      runtime->run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  static platform::Reply ok(std::string text) { return {true, std::move(text)}; }
  static platform::Reply error(const std::string& text) { return {false, nlohmann::json(text).dump()}; }

  // A window of another program in front: `program` is its program file.
  void add_app_window(platform::WindowHandle window, std::uint32_t pid, std::string program,
                      std::optional<std::string> title = std::nullopt) {
    windows->add_window(window, {pid, std::move(title)});
    windows->set_process_image(pid, std::filesystem::path("/usr/bin") / program);
  }

  std::shared_ptr<platform::SimDesktopWindows> windows = std::make_shared<platform::SimDesktopWindows>();
  std::shared_ptr<platform::SimSyntheticKeyboard> keyboard =
      std::make_shared<platform::SimSyntheticKeyboard>(windows.get());
  std::shared_ptr<platform::SimClipboard> clipboard = std::make_shared<platform::SimClipboard>();
  std::shared_ptr<platform::SimGlobalKeyHook> hook = std::make_shared<platform::SimGlobalKeyHook>();
  std::shared_ptr<DictationServices> services;
};

}  // namespace ql::dictation::test
