#pragma once
// The real program as a child process, the way a user starts it: its own
// standard input (to choose tray items), standard output read line by line
// with a time-out, and its exit code.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace ql::test {

// A private home for the program's runs: XDG folders, a runtime folder for
// the single-instance socket, no smoke-check request, and the sanitizers'
// leak check on: a leak at exit ends the program with an abort, so every
// test that counts on its exit code also proves it leaked nothing (the
// toolkit's own lasting allocations are suppressed by the program itself).
struct ProgramHome {
  TestHome home;
  ScopedEnv env;

  ProgramHome() {
    const auto runtime_dir = home.root() / "runtime";
    std::filesystem::create_directories(runtime_dir);
    ::chmod(runtime_dir.c_str(), 0700);
    env.set("XDG_RUNTIME_DIR", runtime_dir.string());
    env.unset("QL_SMOKE_CHECK");
    // No test reaches the machine's own sound server: a test that wants one
    // starts its own and points PULSE_SERVER at it.
    env.set("PULSE_SERVER", "unix:" + (home.root() / "no-sound-server").string());
    // Nothing the program does in a test leaves the machine.
    env.set("QL_REFUSE_OUTSIDE_HOSTS", "1");
    env.add_sanitizer_options("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1");
  }
};

class ProgramProcess {
 public:
  // `headless`: the simulated shell (--headless). Otherwise the program
  // opens real windows, and its standard error joins the output read here.
  explicit ProgramProcess(std::vector<std::string> args = {}, bool headless = true) {
    // Tests use the simulated shell unless they ask for windows: DISPLAY
    // may be set where the tests run.
    std::vector<std::string> argv_text = {ql::test::beside_test_program(QL_PROGRAM_PATH)};
    if (headless) argv_text.emplace_back("--headless");
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    spawn(std::move(argv_text), !headless);
  }
  // Another program of the build (its path, from beside_test_program), its
  // standard error joined to its output.
  struct Other {
    std::string path;
  };
  ProgramProcess(Other program, std::vector<std::string> args) {
    args.insert(args.begin(), std::move(program.path));
    spawn(std::move(args), true);
  }
  ~ProgramProcess() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Types a line on the program's standard input.
  void type(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] auto n = ::write(stdin_, text.data(), text.size());
  }

  // Reads output until a line contains `needle`; false at the time-out or
  // the end of the output. Every line read is kept in lines().
  bool wait_for_line(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto found = [&] {
      for (std::size_t i = checked_; i < lines_.size(); ++i)
        if (lines_[i].find(needle) != std::string::npos) return true;
      return false;
    };
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!found()) {
      if (std::chrono::steady_clock::now() >= give_up) return false;
      pollfd fd{stdout_, POLLIN, 0};
      if (::poll(&fd, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(stdout_, buf, sizeof buf);
      if (n <= 0) return found();
      pending_.append(buf, static_cast<std::size_t>(n));
      for (auto nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
        lines_.push_back(pending_.substr(0, nl));
        pending_.erase(0, nl + 1);
      }
    }
    return true;
  }
  const std::vector<std::string>& lines() const { return lines_; }
  // Reads output for `d` (the events printed meanwhile land in lines()).
  void read_for(std::chrono::milliseconds d) { (void)wait_for_line(std::string(1, '\0'), d); }
  // Lines read after this call only are searched by later waits.
  void mark() { checked_ = lines_.size(); }

  // The exit code (128 + signal when killed), or nullopt at the time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (exit_code_) return exit_code_;
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < give_up) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  void signal(int sig) { ::kill(pid_, sig); }

 private:
  void spawn(std::vector<std::string> argv_text, bool join_stderr) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (join_stderr) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv_text[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  std::size_t checked_ = 0;
  std::optional<int> exit_code_;
};

// Everything the program printed so far, one line after another: what a
// failed check shows.
inline std::string printed_output(const ProgramProcess& program) {
  std::string out;
  for (const auto& line : program.lines()) out += line + "\n";
  return out;
}

}  // namespace ql::test
