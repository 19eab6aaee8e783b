#pragma once
// What the tests of the windowed program share: a private home and desktop
// for the program (the process environment, which the program inherits,
// points at them), the lines of its output that a user would see complain
// in a terminal, and a patient wait for what the screen should show.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/nlohmann.hpp"
#include "desktop_session.hpp"
#include "program_process.hpp"
#include "support/build_paths.hpp"

namespace ql::test {

inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 800;

struct WindowedProgramTest : ::testing::Test, ProgramHome {
  DesktopSession desktop;

  WindowedProgramTest() { env.unset("WAYLAND_DISPLAY"); }

  // Starts the private desktop and points this process's environment (which
  // the program inherits) at it.
  ::testing::AssertionResult start_desktop(bool tray) {
    auto started = desktop.start(kScreenWidth, kScreenHeight, tray);
    if (!started) return ::testing::AssertionFailure() << "no private desktop: " << started.error().message;
    for (const auto& [name, value] : desktop.env()) env.set(name, value);
    return ::testing::AssertionSuccess();
  }

  void write_data_file(const std::string& name, const nlohmann::json& value) {
    std::filesystem::create_directories(home.app_data());
    std::ofstream(home.app_data() / name) << value.dump();
  }
};

// What a user would see complain in the terminal: GTK's and GLib's
// criticals and warnings, and sanitizer reports.
inline std::vector<std::string> complaints(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const auto& line : lines)
    for (std::string_view mark : {"-CRITICAL **", "-WARNING **", "runtime error:", "ERROR: AddressSanitizer",
                                  "ERROR: LeakSanitizer", "Gtk-CRITICAL", "GLib-GObject-WARNING"})
      if (line.find(mark) != std::string::npos) {
        found.push_back(line);
        break;
      }
  return found;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Where a test saves what it saw, for a person to look at.
inline std::filesystem::path screenshot_path(const std::string& name) {
  return std::filesystem::path(beside_test_program(QL_SCREENSHOT_DIR)) / name;
}

// Polls `done` every 200 ms until it holds or `timeout` passes.
template <typename Done>
bool poll_until(std::chrono::milliseconds timeout, Done done) {
  for (auto give_up = std::chrono::steady_clock::now() + timeout;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace ql::test
