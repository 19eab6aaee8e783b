#pragma once
// What every flow of the end-to-end suite shares: numbered screenshots of
// each step under the build folder ("screenshots/e2e/<flow>/NN-<step>.png",
// each path printed for CI to keep), one bounded wait per step that polls
// for what the user would see, and on a step that fails its last picture
// and the end of the program's log saved beside the others. Timings the
// suite reports are printed as "[e2e] timing <what> <ms> ms".
//
// The program's output pipe is drained while a flow waits: a windowed
// program that writes more than the pipe holds would otherwise stall.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program/windowed_program.hpp"
#include "support/secret_service_bus.hpp"
#include "support/temp_dir.hpp"

namespace ql::e2e {

using Clock = std::chrono::steady_clock;

class Flow {
 public:
  // `log` is the program's log file (written with debug logging on).
  Flow(std::string name, test::XDesktop& x, std::filesystem::path log);

  // The program whose output the waits keep reading (none between starts).
  void watch(test::ProgramProcess* program) { program_ = program; }

  // Saves `image` as the next numbered step and prints its path.
  void save(const std::string& step, const test::ScreenImage& image);
  // The window's picture once it stopped changing (from row `from_row`
  // down: above it a clock may tick), saved as the next step.
  test::ScreenImage shot(const std::string& step, const test::ScreenWindow& w, unsigned from_row = 0);

  // Polls `seen` (given the window's current picture) until it holds or
  // `bound` passes. On time-out the step fails: its last picture and the
  // log's end are saved as "NN-<step>-failed.png" and "NN-<step>-log.txt".
  bool wait_until(const std::string& step, const test::ScreenWindow& w, std::chrono::milliseconds bound,
                  const std::function<bool(const test::ScreenImage&)>& seen);
  // The same for what is not in one window (a file, a window appearing):
  // the failure's picture is the whole screen.
  bool wait_until(const std::string& step, std::chrono::milliseconds bound, const std::function<bool()>& seen);

  // Records a step that failed outside a wait.
  void fail(const std::string& step, const std::string& why);

  // Prints a measured time.
  static void timing(const std::string& what, Clock::duration took);

  // The last `count` lines of the program's log.
  std::string log_tail(std::size_t count = 60) const;
  const std::vector<std::filesystem::path>& saved() const { return saved_; }

  // Keeps reading the program's output for `d`.
  void pause(std::chrono::milliseconds d);

 private:
  std::filesystem::path next(const std::string& step, const std::string& suffix);
  void failed(const std::string& step, const test::ScreenImage& last, const std::string& why);

  std::string name_;
  test::XDesktop& x_;
  std::filesystem::path log_;
  std::filesystem::path dir_;
  test::ProgramProcess* program_ = nullptr;
  int step_ = 0;
  std::vector<std::filesystem::path> saved_;
};

// A picture whose rows from `from_row` down have stayed the same for
// `still` polls a quarter second apart (animations of the setup and the
// pages run shorter than a second), within 20 s.
test::ScreenImage at_rest(test::XDesktop& x, const test::ScreenWindow& w, int still = 4, unsigned from_row = 0);

// The session's keyring: starts a Secret Service of its own on a private
// bus and points `env`'s session bus at it, so the program started next
// keeps its secrets there. Without one the test goes on on the desktop's
// bus (which has none) and says so in its output.
void use_private_keyring(test::SecretServiceBus& secrets, test::ScopedEnv& env);

// The whole screen as a window, for pictures of several windows at once.
test::ScreenWindow whole_screen();

}  // namespace ql::e2e
