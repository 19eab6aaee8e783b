#pragma once
// The WebKitGTK shell probe (webkit_shell_probe.cpp) as a child process of a
// test, on the test's own Xvfb: its output goes to a file the test reads.
// GTK cannot be shut down inside a test program and loses its display with
// the server, so the host always runs in its own process.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace ql::test {

class WebKitProbe {
 public:
  // Starts the probe with `mode` ("probe", "stress") on `display`; another
  // probe program (its path as built) with `extra_env` set for it.
  WebKitProbe(const std::string& display, const std::string& mode, std::vector<std::string> extra_env = {},
              std::string program = QL_WEBKIT_SHELL_PROBE) {
    std::vector<std::string> env;
    const char* asan = std::getenv("ASAN_OPTIONS");
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      bool keep = true;
      for (std::string_view drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "ASAN_OPTIONS=", "HOME=", "XDG_"})
        if (v.starts_with(drop)) keep = false;
      if (keep) env.emplace_back(v);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + home_.path().string());
    env.push_back("XDG_RUNTIME_DIR=" + home_.path().string());
    // GTK and WebKit keep their one-time allocations to the end of the
    // process; the probe checks behaviour, not leaks.
    // After the preset's own options (the symbolizer's path among them).
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                  "detect_leaks=0:abort_on_error=1");
    env.push_back("NO_AT_BRIDGE=1");
    for (auto& e : extra_env) env.push_back(std::move(e));
    output_ = home_.path() / "probe.log";
    pid_ = spawn_program({beside_test_program(program.c_str()), (home_.path() / "webview").string(), mode}, env, &output_);
  }
  ~WebKitProbe() {
    if (pid_ > 0 && !exit_code_) end_program(pid_);
  }
  WebKitProbe(const WebKitProbe&) = delete;
  WebKitProbe& operator=(const WebKitProbe&) = delete;

  bool started() const { return pid_ > 0; }

  std::string output() const {
    std::ifstream in(output_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // The rest of the first output line that begins with `prefix`, waiting
  // for it at most `timeout`.
  std::optional<std::string> wait_for_line(std::string_view prefix, std::chrono::seconds timeout) const {
    for (auto give_up = std::chrono::steady_clock::now() + timeout;;) {
      std::istringstream lines(output());
      for (std::string line; std::getline(lines, line);)
        if (line.starts_with(prefix)) return line.substr(prefix.size());
      if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Ends the probe and returns all it printed: a probe stopped this way
  // first prints what its shell logged, which is what a check that waited
  // in vain shows.
  std::string stopped_output(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    (void)stop(timeout);
    return output();
  }

  // Asks the probe to end (SIGTERM) and returns its exit status, or
  // nullopt when it did not end within `timeout` (it is then killed).
  std::optional<int> stop(std::chrono::seconds timeout) {
    if (exit_code_) return exit_code_;
    ::kill(pid_, SIGTERM);
    for (auto give_up = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < give_up;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  TempDir home_;
  std::filesystem::path output_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

}  // namespace ql::test
