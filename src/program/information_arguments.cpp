/*
 * Scans the arguments for a help or version request, prints the answer and returns the exit code
 * for the caller to end with.
 */
#include "program/information_arguments.hpp"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "program/build_info.hpp"

namespace ql::program {

std::string usage_text(const std::string& program_name) {
  return fmt::format(
      "Usage: {} [OPTION]...\n"
      "Records meetings and dictation on this computer and keeps them in a local library.\n"
      "\n"
      "Options:\n"
      "  --minimized        start in the tray, without opening the dashboard\n"
      "  --headless         run on the simulated shell in this terminal instead of real\n"
      "                     windows (type a tray item and Enter to choose it)\n"
      "  --simulated-audio  record from a silent simulated microphone instead of the\n"
      "                     sound server\n"
      "  --smoke-check      start, check that the program works, and exit\n"
      "  -h, --help         print this help and exit\n"
      "  -V, --version      print the version and exit\n"
      "\n"
      "Without --headless it opens windows, so it is started in a desktop session\n"
      "(DISPLAY or WAYLAND_DISPLAY set). A second start asks the running copy to show\n"
      "its window.\n",
      program_name);
}

// Arguments are compared whole and others are passed over, so "--minimized -V" prints the version,
// while "--help=x" matches nothing and gives nullopt.
std::optional<int> answer_information_arguments(const std::vector<std::string>& args) {
  // Index 0 is the program's name. An empty list never enters the loop, so `args.front()` below
  // always has an element.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Only the last path component is shown: "/opt/bin/demo --help" begins with "Usage: demo
      // [OPTION]...".
      const std::string text = usage_text(std::filesystem::path(args.front()).filename().string());
      std::fwrite(text.data(), 1, text.size(), stdout);
      // Flushed here so that the text is out however the caller then ends the process.
      std::fflush(stdout);
      return 0;
    }
    if (arg == "--version" || arg == "-V") {
      std::printf("Quillory Dozovoza %s\n", kProgramVersion);
      std::fflush(stdout);
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace ql::program
