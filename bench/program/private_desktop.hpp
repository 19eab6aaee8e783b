#pragma once
// What the windowed-program benchmarks share: child processes started with
// an environment of their own, and a private desktop (Xvfb, a session bus)
// with a private PulseAudio server whose microphone hears speech-like sound.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace ql::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- child processes ----

struct Child {
  pid_t pid = -1;
  ~Child() { stop(); }
  void stop(int sig = SIGTERM) {
    if (pid <= 0) return;
    ::kill(pid, sig);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// Starts `argv` with `env` added to this process's environment, its
// standard output to `out` (or /dev/null), standard error to `err`.
inline pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int out = -1,
            const fs::path& err = "/dev/null", std::vector<int> keep = {}) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    const auto eq = s.find('=');
    if (eq != std::string::npos) all[s.substr(0, eq)] = s.substr(eq + 1);
  }
  for (const auto& [k, v] : env) all[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : all) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  for (int fd : keep) posix_spawn_file_actions_adddup2(&actions, fd, fd);  // clears close-on-exec
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The first line a child writes to the pipe `fd`, waiting up to `timeout`.
inline std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  std::string text;
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return text;
    text += c;
  }
  return std::nullopt;
}

inline int run_quiet(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  const pid_t pid = spawn(argv, env);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- the private desktop and sound server ----

struct Machine {
  fs::path dir;
  std::string display;  // ":N"
  std::string bus;
  std::string pulse;    // "unix:<socket>"
  Child xvfb, dbus, pulseaudio, feed;

  // `name` names the private folder ("ql_<name>_<pid>" in the temporary folder).
  bool start(const std::string& name) {
    dir = fs::temp_directory_path() / fmt::format("ql_{}_{}", name, ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir / "runtime");
    ::chmod((dir / "runtime").c_str(), 0700);
    int p[2];
    if (::pipe(p) != 0) return false;
    xvfb.pid = spawn({"Xvfb", "-displayfd", std::to_string(p[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                     {}, -1, dir / "xvfb.log", {p[1]});
    ::close(p[1]);
    auto number = read_line(p[0], 30s);
    ::close(p[0]);
    if (xvfb.pid < 0 || !number) return say("Xvfb did not start");
    display = ":" + *number;
    if (::pipe(p) != 0) return false;
    dbus.pid = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(p[1])}, {}, -1,
                     dir / "dbus.log", {p[1]});
    ::close(p[1]);
    auto address = read_line(p[0], 30s);
    ::close(p[0]);
    if (dbus.pid < 0 || !address) return say("dbus-daemon did not start");
    bus = *address;
    const fs::path socket = dir / "pulse.socket";
    pulse = "unix:" + socket.string();
    pulseaudio.pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                            "--disable-shm=no", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(),
                            "-L", "module-null-sink sink_name=ql_null rate=48000", "-L",
                            "module-null-sink sink_name=ql_voice rate=48000", "-L",
                            "module-remap-source source_name=ql_mic master=ql_voice.monitor channels=1"},
                           {{"HOME", dir.string()}, {"XDG_RUNTIME_DIR", (dir / "runtime").string()}}, -1,
                           dir / "pulse.log");
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    if (pulseaudio.pid < 0 || !fs::exists(socket)) return say("pulseaudio did not start");
    const std::map<std::string, std::string> env{{"PULSE_SERVER", pulse}};
    if (run_quiet({"pactl", "set-default-sink", "ql_null"}, env) != 0 ||
        run_quiet({"pactl", "set-default-source", "ql_mic"}, env) != 0)
      return say("pactl could not choose the devices");
    const fs::path voice = write_voice();
    feed.pid = spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                      "--device=ql_voice", voice.string()},
                     env, -1, dir / "pacat.log");
    if (feed.pid < 0) return say("pacat did not start");
    return true;
  }

  // Three minutes of a voice-band tone whose loudness jumps every 100 ms,
  // with a pause of half a second now and then.
  fs::path write_voice() const {
    const fs::path file = dir / "voice.raw";
    std::ofstream out(file, std::ios::binary);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> loud(0.002, 0.25);
    std::uniform_int_distribution<int> pause(0, 11);
    constexpr int kRate = 48000, kBlock = kRate / 10;
    std::vector<std::int16_t> block(kBlock);
    double phase = 0;
    for (int b = 0; b < 180 * 10; ++b) {
      const double amplitude = pause(random) == 0 ? 0.0 : loud(random);
      const double hz = 180 + 40 * std::sin(b * 0.3);
      for (auto& s : block) {
        phase += 2 * M_PI * hz / kRate;
        s = static_cast<std::int16_t>(amplitude * 32767 * (0.7 * std::sin(phase) + 0.3 * std::sin(3 * phase)));
      }
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
    }
    return file;
  }

  static bool say(const std::string& what) {
    std::cerr << what << "\n";
    return false;
  }

  ~Machine() {
    feed.stop();
    pulseaudio.stop();
    dbus.stop();
    xvfb.stop();
    if (!dir.empty()) fs::remove_all(dir);
  }
};

// Starts `program` in a home of its own under the machine's folder, on its
// desktop, bus and sound server, and waits for it to say it is ready. Gives
// the read end of its output (for the caller to drain and close), or -1
// with `failure` set.
// `extra` adds to (or replaces in) the program's environment.
inline int start_ready_program(const Machine& machine, const std::string& program, Child& child,
                               std::string& failure, const std::map<std::string, std::string>& extra = {}) {
  const fs::path home = machine.dir / "home";
  for (const char* sub : {"data", "config", "cache", "runtime"}) fs::create_directories(home / sub);
  ::chmod((home / "runtime").c_str(), 0700);
  std::map<std::string, std::string> env{
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_RUNTIME_DIR", (home / "runtime").string()},
      {"DISPLAY", machine.display},
      {"DBUS_SESSION_BUS_ADDRESS", machine.bus},
      {"PULSE_SERVER", machine.pulse},
      // Nothing the measured program does leaves the machine.
      {"QL_REFUSE_OUTSIDE_HOSTS", "1"},
      {"NO_AT_BRIDGE", "1"},
  };
  for (const auto& [name, value] : extra) env[name] = value;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    failure = "no pipe for the program's output";
    return -1;
  }
  child.pid = spawn({program}, env, out[1], machine.dir / "program.log");
  ::close(out[1]);
  bool ready = false;
  for (auto give_up = std::chrono::steady_clock::now() + 120s; !ready && std::chrono::steady_clock::now() < give_up;) {
    auto line = read_line(out[0], 1s);
    ready = line && line->find("[host] ready") != std::string::npos;
  }
  if (!ready) {
    ::close(out[0]);
    failure = "the program never said it was ready";
    return -1;
  }
  return out[0];
}

}  // namespace ql::bench
