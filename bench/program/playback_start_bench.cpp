// How soon a recording's page plays once its Play is pressed: the windowed
// program on a private desktop and sound server, a two-minute tone in its
// library. Each run opens the recording's page from the list as a user does
// (the sidebar's "Recent", then the row), lets the page settle and stand
// open a while (--wait=S, default 5: how long a user looks at the page
// first), presses its Play and times the click to the first sound at the
// sound server's output (its null sink's monitor, read in 10 ms blocks);
// then Pause, the same wait, and Play again, timed the same way.
// What runs beside it:
//
//   --load=none      nothing
//   --load=busy      processes that spin for ever (--busy=N, default 4)
//   --load=summary   a local summary of the recording, started from the
//                    same page's Summary tab before each run: a generated
//                    model of TinyLlama's size in the program's own runner
//
//   bench_playback_start [--load=none|busy|summary] [--busy=N] [--runs=N]
//                        [--wait=S] [--env=NAME=VALUE]...
//
// Run it pinned to stand for a loaded two-core machine; everything it starts
// keeps its cores:   taskset -c 2,3 bench_playback_start --load=summary
// The target: sound within a second of the click, whatever runs beside it.
// The reference: the same page when its first Play played the player it had
// read the file's metadata with, whose sound came as late as the page had
// stood open (6.4-8.2 s after 5 s, whatever the load).
// Needs Xvfb, dbus-daemon, pulseaudio, parec and ffmpeg; says which is missing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>


#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "program/library_row.hpp"
#include "program/private_desktop.hpp"

// Xlib's macros come last.
#include "program/program_windows.hpp"
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ql::bench;
using SteadyClock = std::chrono::steady_clock;

constexpr double kTargetSeconds = 1.0;
constexpr int kToneSeconds = 120;
constexpr auto kGiveUp = 60s;

std::string g_load = "none";
int g_busy = 4;
int g_runs = 5;
// How long the page stands open before its Play is pressed (--wait=S).
int g_wait_seconds = 5;
// More of the program's environment (--env=NAME=VALUE): a
// GStreamer debug log, say, to see where the time goes.
std::map<std::string, std::string> g_program_env;

struct Outcome {
  std::string failure;
  std::vector<double> sound;    // the page's first Play to the first sound, seconds
  std::vector<double> resumed;  // a Play after a Pause to the first sound
  int silent = 0;             // runs that gave no sound within kGiveUp
};
Outcome g_outcome;

// ---- the sound server's output ----

// Reads the null sink's monitor in 10 ms blocks and keeps the time of the
// first loud block after each arm().
class OutputEar {
 public:
  bool start(const Machine& m) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    parec_.pid = spawn({"parec", "-d", "ql_null.monitor", "--format=float32le", "--rate=48000", "--channels=1",
                        "--raw", "--latency-msec=10"},
                       {{"PULSE_SERVER", m.pulse}}, p[1], m.dir / "parec.log");
    ::close(p[1]);
    if (parec_.pid < 0) return false;
    fd_ = p[0];
    reader_ = std::thread([this] { read(); });
    return true;
  }
  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = SteadyClock::now();
    heard_.reset();
  }
  std::optional<SteadyClock::time_point> heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }
  // Whether the output was quiet over the last `stretch`.
  bool quiet_for(std::chrono::milliseconds stretch) {
    std::lock_guard lock(mutex_);
    return SteadyClock::now() - last_loud_ > stretch;
  }
  ~OutputEar() {
    parec_.stop();
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  void read() {
    constexpr std::size_t kBlock = 480;
    std::vector<float> block(kBlock);
    std::size_t filled = 0;
    for (;;) {
      const auto got = ::read(fd_, reinterpret_cast<char*>(block.data()) + filled, kBlock * sizeof(float) - filled);
      if (got <= 0) return;
      filled += static_cast<std::size_t>(got);
      if (filled < kBlock * sizeof(float)) continue;
      filled = 0;
      double sum = 0;
      for (float v : block) sum += static_cast<double>(v) * v;
      if (std::sqrt(sum / kBlock) < 0.02) continue;
      std::lock_guard lock(mutex_);
      last_loud_ = SteadyClock::now();
      if (!heard_ && last_loud_ > armed_) heard_ = last_loud_;
    }
  }
  Child parec_;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  SteadyClock::time_point armed_ = SteadyClock::time_point::max();
  SteadyClock::time_point last_loud_{};
  std::optional<SteadyClock::time_point> heard_;
};

// ---- the page, through its text and boxes ----

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

std::string dashboard_text(const fs::path& texts) {
  std::ifstream in(texts / "dashboard.txt");
  std::stringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

// The box the page draws for data-ql-box="<name>", in window pixels.
std::optional<Box> page_box(const fs::path& texts, const std::string& name) {
  std::istringstream lines(dashboard_text(texts));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("[box] " + name + " ")) continue;
    Box b;
    if (std::sscanf(line.c_str() + 7 + name.size(), "%d,%d,%d,%d", &b.x, &b.y, &b.width, &b.height) == 4) return b;
  }
  return std::nullopt;
}

template <typename Done>
bool poll_until(std::chrono::milliseconds timeout, Done done) {
  for (auto give_up = SteadyClock::now() + timeout; SteadyClock::now() < give_up;) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

struct Dashboard {
  Display* d = nullptr;
  Win w;
  fs::path texts;

  void press(int wx, int wy) {
    XRaiseWindow(d, w.id);
    press_at(d, w.x + wx, w.y + wy, 30ms);
  }
  void wheel(int wx, int wy, unsigned button, int times) {
    XTestFakeMotionEvent(d, -1, w.x + wx, w.y + wy, 0);
    for (int i = 0; i < times; ++i) {
      XTestFakeButtonEvent(d, button, True, 0);
      XTestFakeButtonEvent(d, button, False, 0);
      XSync(d, False);
      std::this_thread::sleep_for(40ms);
    }
  }
  std::optional<Box> box(const std::string& name) { return page_box(texts, name); }
  // The box `name` once it is drawn inside the window, scrolling the page
  // with the wheel (`button` 4 up, 5 down) to bring it there.
  std::optional<Box> box_in_view(const std::string& name, unsigned button) {
    std::optional<Box> b;
    const bool shown = poll_until(kGiveUp, [&] {
      b = box(name);
      if (b && b->y >= 0 && b->y + b->height <= static_cast<int>(w.height)) return true;
      if (b) wheel(static_cast<int>(w.width) / 2, 400, button, 5);
      return false;
    });
    return shown ? b : std::nullopt;
  }
  void press_box(const Box& b) { press(b.x + b.width / 2, b.y + b.height / 2); }
  // Until the page's text has stood still for a second.
  void settled() {
    std::string last = dashboard_text(texts);
    auto still_since = SteadyClock::now();
    for (auto give_up = SteadyClock::now() + 20s; SteadyClock::now() < give_up;) {
      std::this_thread::sleep_for(250ms);
      std::string now = dashboard_text(texts);
      if (now != last) {
        last = std::move(now);
        still_since = SteadyClock::now();
      } else if (SteadyClock::now() - still_since >= 1500ms) {
        return;
      }
    }
  }
};

// Where the dashboard draws the sidebar's "Recent" and the list's first row.
constexpr int kRecentX = 62, kRecentY = 128;
constexpr int kFirstRowX = 430, kFirstRowY = 227;

bool open_the_recordings_page(Dashboard& dash, std::string& failure) {
  // The list: its row and no player.
  const bool listed = poll_until(kGiveUp, [&] {
    dash.press(kRecentX, kRecentY);
    return poll_until(5s, [&] {
      return !dash.box("player-play") && dashboard_text(dash.texts).find("Tone check") != std::string::npos;
    });
  });
  if (!listed) {
    failure = "the list never showed the recording";
    return false;
  }
  dash.settled();
  const bool opened = poll_until(kGiveUp, [&] {
    dash.press(kFirstRowX, kFirstRowY);
    return poll_until(5s, [&] { return dash.box("player-play").has_value(); });
  });
  if (!opened) failure = "the recording's page never showed its player";
  return opened;
}

bool start_a_summary(Dashboard& dash, std::string& failure) {
  auto tab = dash.box_in_view("tab-summary", 5);
  if (!tab) {
    failure = "the page never showed its Summary tab";
    return false;
  }
  dash.press_box(*tab);
  auto quick = dash.box_in_view("quick-summary", 5);
  if (!quick) {
    failure = "the Summary tab never offered a quick summary";
    return false;
  }
  dash.press_box(*quick);
  return true;
}

// Presses `play` and gives the seconds from the click to the first sound,
// or nullopt when none came within kGiveUp.
std::optional<double> time_to_sound(Dashboard& dash, OutputEar& ear, const Box& play) {
  dash.press_box(play);
  ear.arm();
  const auto clicked = SteadyClock::now();
  if (!poll_until(kGiveUp, [&] { return ear.heard().has_value(); })) return std::nullopt;
  return std::chrono::duration<double>(*ear.heard() - clicked).count();
}

std::string seconds_text(std::optional<double> s) {
  return s ? fmt::format("{:.2f} s", *s) : fmt::format("no sound within {} s", kGiveUp.count());
}

// ---- the load ----

std::vector<pid_t> start_spinners(int count) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      volatile std::uint64_t n = 0;
      for (;;) n = n + 1;
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

void stop_spinners(std::vector<pid_t>& pids) {
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
  pids.clear();
}

// Whether a process named `name` runs (the program's runner).
bool process_runs(const std::string& name) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::string text;
    if (std::getline(comm, text) && text == name) return true;
  }
  return false;
}

// ---- the library ----

bool seed_library(const fs::path& app_data, const fs::path& model_gen, std::string& failure) {
  const fs::path folder = app_data / "recordings" / "rec-tone";
  fs::create_directories(folder);
  const fs::path audio = folder / "audio.m4a";
  if (run_quiet({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 fmt::format("sine=frequency=1000:duration={}", kToneSeconds), "-ar", "48000", "-ac", "1", "-c:a", "aac",
                 audio.string()},
                {}) != 0) {
    failure = "ffmpeg could not encode the recording";
    return false;
  }
  ql::db::Recording r;
  r.id = "rec-tone";
  r.title = "Tone check";
  r.created_at = r.visited_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  r.record_start = r.record_end = r.created_at;
  r.duration = kToneSeconds;
  r.audio_path = audio.string();
  std::string transcript;
  for (int i = 0; i < 40; ++i)
    transcript += fmt::format("[mic] Item {} of the budget is final at {} thousand, and we sign on Friday.\n", i, 100 + i);
  r.transcript = transcript;
  if (!ql::bench::add_library_row(app_data, r, failure)) return false;
  nlohmann::json settings = {{"onboarding", {{"completed", true}}}, {"auto_launch_default_applied_v1", true}};
  if (g_load == "summary") {
    const fs::path models = app_data / "models" / "llm";
    fs::create_directories(models);
    if (run_quiet({model_gen.string(), (models / "bench-model.gguf").string(), "--size", "tinyllama", "--type",
                   "q4_k_m", "--words", "english", "--chat-template", "chatml"},
                  {}) != 0) {
      failure = "the model generator failed";
      return false;
    }
    std::ofstream(models / "active_llm.txt") << "bench-model.gguf";
    settings["summarization_backend"] = "llama_run";
    settings["llm_enabled"] = true;
  }
  std::ofstream(app_data / "settings.json") << settings.dump();
  return true;
}

// ---- the runs ----

void run_bench() {
  Outcome& out = g_outcome;
  Machine machine;
  if (!machine.start("playback_start")) {
    out.failure = "the private desktop did not start";
    return;
  }
  const fs::path app_data = machine.dir / "home" / "data" / "com.quillory.recorder";
  if (!seed_library(app_data, QL_LLM_MODEL_GEN_PATH, out.failure)) return;
  OutputEar ear;
  if (!ear.start(machine)) {
    out.failure = "parec did not start";
    return;
  }
  Dashboard dash;
  dash.texts = machine.dir / "texts";
  Child program;
  std::map<std::string, std::string> env = g_program_env;
  env["QL_TEST_PAGE_TEXT_DIR"] = dash.texts.string();
  const int output = start_ready_program(machine, QL_PROGRAM_PATH, program, out.failure, env);
  if (output < 0) {
    std::ifstream log(machine.dir / "program.log");
    std::stringstream text;
    text << log.rdbuf();
    out.failure += "; it printed:\n" + text.str().substr(text.str().size() > 3000 ? text.str().size() - 3000 : 0);
    return;
  }
  // Drained, so the program never blocks on a full pipe.
  std::thread drain([output] {
    char buf[4096];
    while (::read(output, buf, sizeof buf) > 0) {
    }
    ::close(output);
  });
  struct Joined {
    Child& program;
    std::thread& drain;
    ~Joined() {
      program.stop();
      drain.join();
    }
  } joined{program, drain};

  dash.d = XOpenDisplay(machine.display.c_str());
  if (!dash.d) {
    out.failure = "no connection to the private desktop";
    return;
  }
  auto found = wait_for(dash.d, [](const Win& w) { return w.width == 940 && w.height == 780; }, 120s);
  if (!found) {
    out.failure = "the dashboard never opened";
    return;
  }
  dash.w = *found;
  std::vector<pid_t> spinners;
  if (g_load == "busy") spinners = start_spinners(g_busy);

  for (int run = 0; run < g_runs; ++run) {
    if (!open_the_recordings_page(dash, out.failure)) break;
    if (g_load == "summary") {
      if (!start_a_summary(dash, out.failure)) break;
      if (!poll_until(kGiveUp, [] { return process_runs("llama-run"); })) {
        out.failure = "the summary never started its runner";
        break;
      }
    }
    auto play = dash.box_in_view("player-play", 4);
    if (!play) {
      out.failure = "the player's Play went out of reach";
      break;
    }
    dash.settled();
    std::this_thread::sleep_for(std::chrono::seconds(g_wait_seconds));
    // Where the button is now that the page has come to rest: a scroll
    // glides on after the wheel has stopped.
    play = dash.box_in_view("player-play", 4);
    if (!play) {
      out.failure = "the player's Play went out of reach";
      break;
    }
    if (!ear.quiet_for(1s)) {
      out.failure = "the output was playing before the click";
      break;
    }
    const auto first = time_to_sound(dash, ear, *play);
    if (first) out.sound.push_back(*first);
    else ++out.silent;
    if (!first) std::cout << "the page, with no sound:\n" << dashboard_text(dash.texts).substr(0, 2500) << "\n";
    // Paused, then played again once the page has stood as long again.
    dash.press_box(*play);
    (void)poll_until(30s, [&] { return ear.quiet_for(1s); });
    std::this_thread::sleep_for(std::chrono::seconds(g_wait_seconds));
    const auto again = time_to_sound(dash, ear, *play);
    if (again) out.resumed.push_back(*again);
    else ++out.silent;
    std::cout << fmt::format("run {}: sound {} after the click, {} after the click that resumed it\n", run + 1,
                             seconds_text(first), seconds_text(again))
              << std::flush;
    dash.press_box(*play);
    (void)poll_until(30s, [&] { return ear.quiet_for(1s); });
  }
  stop_spinners(spinners);
  XCloseDisplay(dash.d);
}

void BM_PageStartsPlaying(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    run_bench();
    state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
  }
}
BENCHMARK(BM_PageStartsPlaying)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("--load=")) g_load = a.substr(7);
    else if (a.starts_with("--busy=")) g_busy = std::max(1, std::atoi(a.c_str() + 7));
    else if (a.starts_with("--runs=")) g_runs = std::max(1, std::atoi(a.c_str() + 7));
    else if (a.starts_with("--wait=")) g_wait_seconds = std::max(0, std::atoi(a.c_str() + 7));
    else if (a.starts_with("--env=") && a.find('=', 6) != std::string::npos)
      g_program_env[a.substr(6, a.find('=', 6) - 6)] = a.substr(a.find('=', 6) + 1);
    else rest.push_back(argv[i]);
  }
  if (g_load != "none" && g_load != "busy" && g_load != "summary") {
    std::cerr << "--load is none, busy or summary\n";
    return 2;
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Outcome& out = g_outcome;
  if (!out.failure.empty()) std::cerr << "stopped: " << out.failure << "\n";
  if (out.sound.empty()) return 1;
  const std::string load =
      g_load == "busy" ? fmt::format("busy ({} spinning)", g_busy) : g_load;
  bool met = out.silent == 0;
  for (const auto* figures : {&out.sound, &out.resumed}) {
    if (figures->empty()) continue;
    std::vector<double> sorted = *figures;
    std::sort(sorted.begin(), sorted.end());
    met = met && sorted.back() < kTargetSeconds;
    std::cout << fmt::format("load {}, page open {} s before each press: {} to sound, median {:.2f} s, best {:.2f} s, "
                             "worst {:.2f} s over {} runs\n",
                             load, g_wait_seconds, figures == &out.sound ? "first Play" : "Play after Pause",
                             sorted[sorted.size() / 2], sorted.front(), sorted.back(), sorted.size());
  }
  std::cout << fmt::format("{} silent; target under {:.1f} s: {}\n", out.silent, kTargetSeconds, met ? "met" : "not met");
  return out.failure.empty() ? 0 : 1;
}
