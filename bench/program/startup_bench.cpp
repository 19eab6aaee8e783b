// Start-up time of the real program: from starting the process to the end
// of its setup step (the line "[host] ready"), a normal start with 10,000
// recordings in the library, median of 10 runs. Reference: the same start
// with an empty library, so the figure shows what the library costs.
//
// The program starts as a user starts it, with its windows, on a private
// desktop (Xvfb, a session bus and a sound server of its own): needs Xvfb,
// dbus-daemon, pulseaudio and pacat, and says which is missing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "program/private_desktop.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path bench_root() { return fs::temp_directory_path() / "ql_startup_bench"; }

fs::path home_for(int recordings) { return bench_root() / fmt::format("home-{}", recordings); }

// A home folder whose library holds `count` recordings.
void prepare_home(int count) {
  const fs::path home = home_for(count);
  fs::remove_all(home);
  fs::create_directories(home / "runtime");
  ::chmod((home / "runtime").c_str(), 0700);
  const fs::path app_data = home / "data" / "com.quillory.recorder";
  fs::create_directories(app_data);
  ql::Runtime rt(ql::RuntimeOptions{.workers = 2, .blocking_threads = 2});
  {
    auto db = rt.block_on(ql::db::open_database_in(rt, app_data));
    if (!db) throw std::runtime_error(db.error().message);
  }
  auto conn = ql::db::Connection::open(app_data / ql::db::kDatabaseFileName, {});
  if (!conn) throw std::runtime_error(conn.error().message);
  (void)conn->execute_script("BEGIN");
  auto insert = conn->prepare(
      "INSERT INTO recordings (id, created_at, visited_at, title, notes, transcript, audio_path, duration) "
      "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!insert) throw std::runtime_error(insert.error().message);
  std::string transcript;
  for (int w = 0; w < 300; ++w) transcript += fmt::format("word{} ", w * 7919 % 1000);
  for (int i = 0; i < count; ++i) {
    const std::string id = fmt::format("rec-{:05}", i);
    insert->reset();
    insert->bind_all(id, fmt::format("2024-{:02}-{:02}T10:00:00Z", i % 12 + 1, i % 28 + 1),
                     fmt::format("Weekly sync {}", i), "notes", transcript,
                     (app_data / "recordings" / id / "audio.wav").string(), std::int64_t{1800});
    if (auto r = insert->execute(); !r) throw std::runtime_error(r.error().message);
  }
  (void)conn->execute_script("COMMIT; PRAGMA wal_checkpoint(TRUNCATE);");
  rt.stop();
}

// One start: spawn, wait for "[host] ready", then Ctrl+C and reap.
double one_start_ms(int recordings) {
  const fs::path home = home_for(recordings);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  unsetenv("QL_SMOKE_CHECK");
  // Nothing the measured program does leaves the machine.
  setenv("QL_REFUSE_OUTSIDE_HOSTS", "1", 1);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  char program[] = QL_PROGRAM_PATH;
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  const auto started = Clock::now();
  if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(in[0]);
  std::string text;
  double elapsed = -1;
  while (elapsed < 0) {
    pollfd fd{out[0], POLLIN, 0};
    if (::poll(&fd, 1, 30000) <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.find("[host] ready") != std::string::npos)
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  }
  ::kill(pid, SIGINT);
  ::waitpid(pid, nullptr, 0);
  ::close(out[0]);
  ::close(in[1]);
  if (elapsed < 0) throw std::runtime_error("the program did not come up: " + text);
  return elapsed;
}

std::map<int, std::vector<double>> g_startup_runs;

void BM_ProcessStartToSetupEnd(benchmark::State& state) {
  const int recordings = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double ms = one_start_ms(recordings);
    g_startup_runs[recordings].push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["recordings"] = recordings;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

BENCHMARK(BM_ProcessStartToSetupEnd)
    ->Arg(10000)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  ql::bench::Machine machine;
  if (!machine.start("startup_bench")) return 1;
  // Every start below inherits the desktop, the bus and the sound server.
  setenv("DISPLAY", machine.display.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", machine.bus.c_str(), 1);
  setenv("PULSE_SERVER", machine.pulse.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  std::cout << "preparing libraries under " << bench_root() << std::endl;
  prepare_home(10000);
  prepare_home(0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double with_library = median(g_startup_runs[10000]);
  const double empty = median(g_startup_runs[0]);
  std::cout << fmt::format(
      "process start to end of setup_app, median of {} runs: {:.1f} ms with 10,000 recordings; reference (empty "
      "library) {:.1f} ms; ratio {:.2f}\n",
      g_startup_runs[10000].size(), with_library, empty, empty > 0 ? with_library / empty : 0.0);
  fs::remove_all(bench_root());
  return 0;
}
