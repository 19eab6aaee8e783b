// What a recording costs the machine: the windowed program (its core and
// every WebKit process it starts) on a private desktop, recording a minute
// from a private PulseAudio server with no speech model installed: the
// live transcript's stream to the local server runs as at every recording,
// but nothing is transcribed. The microphone hears speech-like sound: a
// voice-band tone whose loudness changes every tenth of a second, with
// pauses, so the level meters move as they would for a person talking.
//
// The run is a user's first start: the dashboard opens beside the floating
// bar; the bench clicks the bar's record button (found by its red dot), the
// dashboard opens the recording's page, and after a warm-up the bench counts
// each process's user and system ticks from /proc over the minute. The
// reference is the same program at rest, over 30 seconds before the click.
// The target is the whole tree under 5 % of one core while it records.
//
//   bench_recording_cpu [--seconds=N] [--program=PATH] [--env=NAME=VALUE ...]
//   (N: the measured stretch, default 60; PATH: another build of the
//   program, to compare; --env: a variable for the program's environment,
//   which its pages' web process inherits, to compare an engine setting
//   against the same build)
//
// Needs Xvfb, dbus-daemon, pulseaudio and pacat; says which is missing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "program/private_desktop.hpp"

// Xlib's macros come last.
#include "program/program_windows.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace ql::bench;

constexpr double kTargetPercent = 5.0;
constexpr auto kIdleStretch = 30s;
constexpr auto kWarmUp = 15s;
int g_measured_seconds = 60;
std::string g_program = QL_PROGRAM_PATH;
std::map<std::string, std::string> g_env;

// ---- the process tree's ticks ----

struct ProcessTicks {
  std::string name;
  long long order = 0;  // the order the program started it in
  long long ticks = 0;  // user + system
};

// One /proc/.../stat line: the name between its parentheses (which may
// hold blanks) and the fields after it, from "state" (field 3) on.
struct StatLine {
  std::string name;
  std::vector<std::string> fields;
  // Field `n` as numbered in proc(5).
  long long number(std::size_t n) const { return std::stoll(fields.at(n - 3)); }
};

std::optional<StatLine> read_stat(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  StatLine line{text.substr(open + 1, close - open - 1), {}};
  std::istringstream rest(text.substr(close + 1));
  for (std::string w; rest >> w;) line.fields.push_back(w);
  if (line.fields.size() < 20) return std::nullopt;
  return line;
}

std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    if (auto stat = read_stat(entry.path() / "stat")) out[std::stoi(name)] = static_cast<pid_t>(stat->number(4));
  }
  return out;
}

std::optional<ProcessTicks> ticks_of(pid_t pid) {
  auto stat = read_stat(fmt::format("/proc/{}/stat", pid));
  if (!stat) return std::nullopt;
  ProcessTicks t;
  t.name = stat->name;
  // utime is field 14, stime 15, starttime 22.
  t.ticks = stat->number(14) + stat->number(15);
  // WebKit numbers its auxiliary processes as it starts them, in their
  // first argument ("WebKitWebProcess <n> <fd> <fd>"); the windows' web
  // processes start within the same clock tick, so their start times do
  // not order them.
  t.order = stat->number(22) * 1000;
  std::ifstream cmdline(fmt::format("/proc/{}/cmdline", pid));
  std::string program, number;
  if (std::getline(cmdline, program, '\0') && std::getline(cmdline, number, '\0') &&
      !number.empty() && std::all_of(number.begin(), number.end(), ::isdigit))
    t.order = std::stoll(number);
  return t;
}

std::map<pid_t, ProcessTicks> tree_ticks(pid_t root) {
  const auto up = parents();
  std::map<pid_t, ProcessTicks> out;
  for (const auto& [pid, ppid] : up) {
    for (pid_t p = pid; p > 1;) {
      if (p == root) {
        if (auto t = ticks_of(pid)) out[pid] = *t;
        break;
      }
      auto it = up.find(p);
      if (it == up.end()) break;
      p = it->second;
    }
  }
  return out;
}

// A process's threads, grouped by name with any "-<n>" suffix taken off
// ("ql-runtime-0" .. "ql-runtime-3" are "ql-runtime"): their ticks and
// their context switches. On a virtual machine a switch costs tens of
// microseconds, so the switches say as much as the ticks about where a
// recording's cost comes from.
struct ThreadSample {
  std::string group;
  long long ticks = 0;
  long long switches = 0;
};

std::string thread_group_name(std::string comm) {
  const auto dash = comm.rfind('-');
  if (dash != std::string::npos && dash + 1 < comm.size() &&
      std::all_of(comm.begin() + static_cast<std::ptrdiff_t>(dash) + 1, comm.end(), ::isdigit))
    comm.resize(dash);
  return comm;
}

// Each thread of `pid` by its id, so that a thread that ends between two
// samples takes nothing from its group's figure.
std::map<pid_t, ThreadSample> thread_samples(pid_t pid) {
  std::map<pid_t, ThreadSample> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    auto stat = read_stat(task.path() / "stat");
    if (!stat) continue;
    ThreadSample& t = out[static_cast<pid_t>(std::stoi(task.path().filename().string()))];
    t.group = thread_group_name(stat->name);
    t.ticks = stat->number(14) + stat->number(15);
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
        t.switches += std::stoll(line.substr(line.find(':') + 1));
    }
  }
  return out;
}

// The threads of one process, by group, with their share of a core over
// the stretch: "<label>  <percent>".
using ThreadRows = std::vector<std::pair<std::string, double>>;

ThreadRows thread_rows(const std::map<pid_t, ThreadSample>& before, const std::map<pid_t, ThreadSample>& after,
                       double seconds) {
  const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
  // What each thread alive at the end spent since the first sample (all of
  // it for a thread started meanwhile); threads that ended during the
  // stretch are not counted here.
  struct Group {
    int threads = 0;
    long long ticks = 0;
    long long switches = 0;
  };
  std::map<std::string, Group> by_name;
  for (const auto& [tid, t] : after) {
    auto it = before.find(tid);
    Group& g = by_name[t.group];
    ++g.threads;
    g.ticks += t.ticks - (it == before.end() ? 0 : it->second.ticks);
    g.switches += t.switches - (it == before.end() ? 0 : it->second.switches);
  }
  std::vector<std::tuple<double, std::string, double>> groups;
  for (const auto& [name, g] : by_name) {
    const double percent = 100.0 * static_cast<double>(g.ticks) / hz / seconds;
    const double per_second = static_cast<double>(g.switches) / seconds;
    if (g.ticks == 0 && per_second < 1.0) continue;
    groups.emplace_back(percent, fmt::format("{:<22} {:>3} thread{} {:>7.0f} switches/s", name, g.threads,
                                             g.threads == 1 ? " " : "s", per_second),
                        per_second);
  }
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) > std::get<0>(b) : std::get<2>(a) > std::get<2>(b);
  });
  ThreadRows rows;
  for (const auto& [percent, row, per_second] : groups) rows.emplace_back(row, percent);
  return rows;
}

struct Split {
  std::vector<std::pair<std::string, double>> rows;  // label, % of a core
  // The threads of the core and of each pages' web process, under the
  // process's label.
  std::vector<std::pair<std::string, ThreadRows>> threads;
  double total = 0;
};

bool is_web_process(const ProcessTicks& t) { return t.name.starts_with("WebKitWebProces"); }

// Ticks spent by each process of the tree over `stretch`.
Split measure(pid_t root, std::chrono::seconds stretch) {
  const auto before = tree_ticks(root);
  // The core's threads, and those of the web processes there already.
  std::map<pid_t, std::map<pid_t, ThreadSample>> groups_before;
  groups_before[root] = thread_samples(root);
  for (const auto& [pid, t] : before)
    if (is_web_process(t)) groups_before[pid] = thread_samples(pid);
  std::this_thread::sleep_for(stretch);
  const auto after = tree_ticks(root);
  std::map<pid_t, std::map<pid_t, ThreadSample>> groups_after;
  for (const auto& [pid, samples] : groups_before) groups_after[pid] = thread_samples(pid);
  const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double seconds = static_cast<double>(stretch.count());
  std::vector<std::pair<long long, std::pair<pid_t, ProcessTicks>>> by_age;
  for (const auto& [pid, t] : after) by_age.push_back({pid == root ? -1 : t.order, {pid, t}});
  std::sort(by_age.begin(), by_age.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Split split;
  int web = 0;
  for (const auto& [start, entry] : by_age) {
    const auto& [pid, t] = entry;
    auto it = before.find(pid);
    const long long spent = t.ticks - (it == before.end() ? 0 : it->second.ticks);
    const double percent = 100.0 * static_cast<double>(spent) / hz / seconds;
    std::string label = t.name;
    if (pid == root) label = "core (quillory-recorder)";
    else if (is_web_process(t)) {
      // The windows' web views start in the order their windows are made:
      // "main" (the bar) at start-up, then the dashboard.
      ++web;
      label = fmt::format("WebKitWebProcess #{}{}", web, web == 1 ? " (main: the floating bar)" : web == 2 ? " (dashboard)" : "");
    }
    split.rows.emplace_back(fmt::format("{:<48} pid {:>7} {:>6} ticks", label, pid, spent), percent);
    split.total += percent;
    if (groups_before.contains(pid))
      split.threads.emplace_back(pid == root ? "the core's threads" : fmt::format("the threads of web process #{}", web),
                                 thread_rows(groups_before[pid], groups_after[pid], seconds));
  }
  return split;
}

void print_split(const std::string& title, const Split& s) {
  std::cout << title << "\n";
  for (const auto& [row, percent] : s.rows) std::cout << fmt::format("  {}  {:6.2f} % of a core\n", row, percent);
  std::cout << fmt::format("  {:<76}  {:6.2f} % of a core\n", "whole tree", s.total);
  for (const auto& [label, rows] : s.threads) {
    std::cout << "  " << label << ":\n";
    for (const auto& [row, percent] : rows) std::cout << fmt::format("    {:<74}  {:6.2f} % of a core\n", row, percent);
  }
}

// ---- the floating bar's record button, on the screen ----

// The centre of the record button's red dot (#ff5d52) in the bar.
std::optional<std::pair<int, int>> red_dot(Display* d, const Win& bar) {
  XRaiseWindow(d, bar.id);
  XSync(d, False);
  XImage* image = XGetImage(d, DefaultRootWindow(d), bar.x, bar.y, bar.width, bar.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  long sx = 0, sy = 0, n = 0;
  for (unsigned y = 0; y < bar.height; ++y)
    for (unsigned x = 0; x < bar.width; ++x) {
      const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (r > 200 && g < 140 && b < 130 && r - g > 90) sx += x, sy += y, ++n;
    }
  XDestroyImage(image);
  if (n < 30) return std::nullopt;
  return std::pair{bar.x + static_cast<int>(sx / n), bar.y + static_cast<int>(sy / n)};
}

void click(Display* d, int x, int y) {
  press_at(d, x, y);
  // The pointer leaves the bar, as a user's hand goes back to work.
  XTestFakeMotionEvent(d, -1, 900, 700, 0);
  XSync(d, False);
}

// ---- one run ----

struct Outcome {
  Split idle, recording;
  std::string failure;
};

Outcome run_once() {
  Outcome outcome;
  Machine machine;
  if (!machine.start("recording_cpu_bench")) {
    outcome.failure = "the private desktop and sound server could not start (see above)";
    return outcome;
  }
  Child program;
  const int output = start_ready_program(machine, g_program, program, outcome.failure, g_env);
  if (output < 0) return outcome;
  Display* d = XOpenDisplay(machine.display.c_str());
  if (!d) {
    outcome.failure = "cannot open the private display";
    return outcome;
  }
  std::optional<std::pair<int, int>> dot;
  for (auto give_up = std::chrono::steady_clock::now() + 120s; !dot && std::chrono::steady_clock::now() < give_up;) {
    if (auto bar = wait_for(d, is_bar, std::chrono::seconds(0))) dot = red_dot(d, *bar);
    if (!dot) std::this_thread::sleep_for(250ms);
  }
  if (!dot) {
    XCloseDisplay(d);
    outcome.failure = "the floating bar never drew its record button";
    return outcome;
  }
  // The windows have settled; the program at rest.
  std::this_thread::sleep_for(5s);
  outcome.idle = measure(program.pid, kIdleStretch);

  click(d, dot->first, dot->second);
  XCloseDisplay(d);
  const fs::path recordings = machine.dir / "home" / "data" / "com.quillory.recorder" / "recordings";
  bool recording = false;
  for (auto give_up = std::chrono::steady_clock::now() + 60s; !recording && std::chrono::steady_clock::now() < give_up;) {
    std::error_code ec;
    recording = fs::directory_iterator(recordings, ec) != fs::directory_iterator();
    if (!recording) std::this_thread::sleep_for(200ms);
  }
  if (!recording) {
    outcome.failure = "the click on the record button started no recording";
    return outcome;
  }
  std::this_thread::sleep_for(kWarmUp);
  outcome.recording = measure(program.pid, std::chrono::seconds(g_measured_seconds));
  program.stop(SIGTERM);
  ::close(output);
  return outcome;
}

Outcome g_outcome;

void BM_WindowedProgramRecordsAMinute(benchmark::State& state) {
  for (auto _ : state) {
    g_outcome = run_once();
    if (!g_outcome.failure.empty()) {
      state.SkipWithError(g_outcome.failure.c_str());
      return;
    }
    state.SetIterationTime(static_cast<double>(g_measured_seconds));
  }
  state.counters["tree_percent_of_a_core"] = g_outcome.recording.total;
  state.counters["idle_percent_of_a_core"] = g_outcome.idle.total;
}

}  // namespace

BENCHMARK(BM_WindowedProgramRecordsAMinute)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("--seconds=")) g_measured_seconds = std::max(5, std::atoi(a.c_str() + 10));
    else if (a.starts_with("--program=")) g_program = a.substr(10);
    else if (a.starts_with("--env=") && a.find('=', 6) != std::string::npos)
      g_env[a.substr(6, a.find('=', 6) - 6)] = a.substr(a.find('=', 6) + 1);
    else rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_outcome.failure.empty()) return 1;
  print_split(fmt::format("At rest, {} s (reference):", kIdleStretch.count()), g_outcome.idle);
  print_split(fmt::format("Recording, {} s after a {} s warm-up, no speech model:", g_measured_seconds,
                          kWarmUp.count()),
              g_outcome.recording);
  std::cout << fmt::format("whole tree while recording: {:.2f} % of a core (target under {:.0f} %: {}); at rest {:.2f} %\n",
                           g_outcome.recording.total, kTargetPercent,
                           g_outcome.recording.total < kTargetPercent ? "met" : "not met", g_outcome.idle.total);
  return 0;
}
