// What the windowed program's pages cost in memory: the proportional set
// size (PSS) of the whole process tree (the core and every WebKit process
// it starts) on a private desktop and sound server.
//
// The run is a user's first start: the floating bar, the dashboard and the
// first-run setup open. 60 s after the program said it was ready, the tree
// is measured (the target: under 200 MB). Then a scripted stretch of use
// runs its flows several times, with the pointer and the keyboard as the
// windowed tests drive the program (XTest), and after each flow the tree is
// measured again, beside the figure of the first start (the target for the
// pages' web processes: within 20 % of it after each flow):
//
//   a recording        the bar's record button, 30 s of speech-like sound,
//                      the bar's stop button; the dashboard shows the
//                      recording's page, with its player, meanwhile and after
//   settings           Ctrl+, then each settings tab in turn, then Escape
//   screen recording   the dashboard's "Screen" opens the "New Screen
//                      Recording" window, its Close closes it
//   screen recordings  the sidebar's "Screen recordings", then "Recent",
//                      several times a round (20 visits of the list over
//                      the default 4 rounds); the library holds one 18 s
//                      1080p screen recording, whose row shows a still
//                      frame of its video
//
// No language model is installed: a summary is not generated.
//
// Beside PSS each measure gives the web processes' anonymous memory (the
// heaps, the script engine's blocks, compiled code, painted buffers): PSS
// and the private figure count the libraries' pages too, shared with every
// process of the machine that maps them, so on a shared machine they move
// by tens of megabytes when other programs start or end WebKit or
// GStreamer; the anonymous memory is what the pages and their engine made,
// and says what a flow left behind. Under each measure the web processes'
// private memory that is not anonymous is split by kind: the pages of the
// libraries, media plugins and fonts only they map, their shared memory
// objects and other files, as written (dirty: kept while mapped) or as read
// from the file (clean: the kernel drops such pages when memory is short
// and reads them again); after the last flow the largest files are named.
//
//   bench_pages_memory [--rounds=N] [--first-start-only] [--program=PATH]
//                      [--split] [--log=FILE] [--env=NAME=VALUE ...]
//                      [--shots=DIR]
//   (N: default 4; PATH: another build of the program, to compare; --env:
//   a variable for the program's environment, which its pages' web process
//   inherits, to compare an engine setting against the same build;
//   --shots: the screen, as PNG files in DIR, before each click on Screen
//   and where a flow could not be driven)
//
// --split says where a web process's memory is: after each measure, its
// PSS by mapping (the C library's heaps, other anonymous memory, compiled
// script code, memory shared with the window, files), then the C library
// is made to return the free memory it keeps (gdb calls malloc_trim in the
// process) and the tree is measured again: what that gives back was freed
// by the pages and kept by the allocator; what stays is in use. The script
// engine logs each collection of its heap with the heap's size (JSC_logGC)
// to the program's standard error, which --log=FILE keeps. The trim changes
// what later flows measure: a --split run is for finding what grows, not
// for the figures before and after a change.
//
// Needs Xvfb, dbus-daemon, pulseaudio and pacat; says which is missing.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "process_memory.hpp"
#include "program/library_row.hpp"
#include "program/private_desktop.hpp"

// Xlib's macros come last.
#include "program/program_windows.hpp"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace ql::bench;

constexpr double kFirstStartTargetMb = 200.0;
constexpr double kGrowthTarget = 0.20;
constexpr auto kAfterReady = 60s;
constexpr auto kSettle = 10s;
// The screen-recordings list is visited this many times over the stretch.
constexpr int kScreenListVisits = 20;
constexpr double kScreenVideoSeconds = 18;
// The dashboard's sidebar rows, in window coordinates.
constexpr int kSidebarX = 80;
constexpr int kRecentY = 128;
constexpr int kScreenRecordingsY = 256;
int g_rounds = 4;
bool g_first_start_only = false;
std::string g_program = QL_PROGRAM_PATH;
bool g_split = false;
std::string g_log;
std::map<std::string, std::string> g_env;
std::string g_shots;

double mb(long kib) { return static_cast<double>(kib) / 1024.0; }

struct Snapshot {
  std::string step;
  long tree_kib = 0;
  long web_kib = 0;  // the pages' web processes together
  long tree_private_kib = 0;
  long web_private_kib = 0;
  // The web processes' anonymous memory (what their pages and engine made:
  // heaps, script engine, compiled code, painted buffers): unlike PSS and
  // the private figure it holds no library page, so it does not move when
  // another program of the machine maps or lets go of the same libraries.
  long web_anonymous_kib = 0;
  std::vector<ProcessMemory> processes;
  // The web processes' private memory that is not anonymous (their files'
  // pages that no other process maps, their shared memory objects).
  PrivateFileMemory web_files;
};

// Pss_Anon + Pss_Shmem of smaps_rollup, in KiB (0 when unreadable).
long anonymous_pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long kib = 0;
  for (std::string line; std::getline(in, line);)
    for (const char* field : {"Pss_Anon:", "Pss_Shmem:"})
      if (line.rfind(field, 0) == 0) kib += std::stol(line.substr(std::string(field).size()));
  return kib;
}

Snapshot snapshot(pid_t root, std::string step) {
  Snapshot s{std::move(step), 0, 0, 0, 0, 0, tree_memory(root), {}};
  std::sort(s.processes.begin(), s.processes.end(), [](const auto& a, const auto& b) {
    return a.name != b.name ? a.name < b.name : a.number < b.number;
  });
  for (const auto& p : s.processes) {
    s.tree_kib += p.pss_kib;
    s.tree_private_kib += p.private_kib;
    if (p.name.starts_with("WebKitWebProces")) {
      s.web_kib += p.pss_kib;
      s.web_private_kib += p.private_kib;
      s.web_anonymous_kib += anonymous_pss_kib(p.pid);
      const PrivateFileMemory files = private_file_memory(p.pid);
      for (const auto& [kind, part] : files.by_kind) {
        s.web_files.by_kind[kind].dirty_kib += part.dirty_kib;
        s.web_files.by_kind[kind].clean_kib += part.clean_kib;
      }
      s.web_files.all.dirty_kib += files.all.dirty_kib;
      s.web_files.all.clean_kib += files.all.clean_kib;
      s.web_files.largest.insert(s.web_files.largest.end(), files.largest.begin(), files.largest.end());
    }
  }
  return s;
}

// ---- where the memory is (--split) ----

std::string split_text(const Snapshot& s) {
  std::string out;
  for (const auto& p : s.processes) {
    if (!p.name.starts_with("WebKitWebProces")) continue;
    const MappingSplit m = mapping_split(p.pid);
    out += fmt::format(
        "    web #{} PSS by mapping: first heap {:.1f}, other anonymous {:.1f}, compiled code {:.1f}, shared with "
        "the window {:.1f}, stacks {:.1f}, files {:.1f} MB\n",
        p.number, mb(m.heap_kib), mb(m.anonymous_kib), mb(m.executable_kib), mb(m.shared_kib), mb(m.stacks_kib),
        mb(m.files_kib));
  }
  return out;
}

// Has the C library of each web process give back the free memory it keeps.
void trim_web_processes(const Snapshot& s) {
  for (const auto& p : s.processes)
    if (p.name.starts_with("WebKitWebProces"))
      (void)run_quiet({"gdb", "-p", std::to_string(p.pid), "-batch", "-iex", "set auto-solib-add off", "-ex",
                       "sharedlibrary libc.so", "-ex", "call (int)malloc_trim(0)"},
                      {});
}

// ---- the program's windows, the pointer and the keyboard ----

bool is_big_page(const Win& w) { return w.width == 940 && w.height == 780; }

std::string window_title(Display* d, const Win& w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(d, w.id, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

// The screen-recording window and the dashboard have the same size: they
// are told apart by the title.
constexpr const char* kScreenWindowTitle = "New Screen Recording";

void front(Display* d, const Win& w) {
  XRaiseWindow(d, w.id);
  XSetInputFocus(d, w.id, RevertToParent, CurrentTime);
  XSync(d, False);
}

void point(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XSync(d, False);
  std::this_thread::sleep_for(150ms);
}

void click(Display* d, int x, int y) {
  press_at(d, x, y, 50ms, 150ms);
  std::this_thread::sleep_for(300ms);
}

void key(Display* d, KeySym sym, bool down) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down ? True : False, 0);
  XSync(d, False);
  std::this_thread::sleep_for(50ms);
}

// The centre of the spot of pixels `wanted` accepts in the window, when it
// has at least `least` of them.
template <typename Wanted>
std::optional<std::pair<int, int>> spot(Display* d, const Win& w, Wanted wanted, long least) {
  XRaiseWindow(d, w.id);
  XSync(d, False);
  XImage* image = XGetImage(d, DefaultRootWindow(d), w.x, w.y, w.width, w.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  long sx = 0, sy = 0, n = 0;
  for (unsigned y = 0; y < w.height; ++y)
    for (unsigned x = 0; x < w.width; ++x) {
      const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      if (wanted(static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)))
        sx += x, sy += y, ++n;
    }
  XDestroyImage(image);
  if (n < least) return std::nullopt;
  return std::pair{w.x + static_cast<int>(sx / n), w.y + static_cast<int>(sy / n)};
}

// The bar's record button's red dot (#ff5d52).
bool record_red(int r, int g, int b) { return r > 200 && g < 140 && b < 130 && r - g > 90; }

// The dashboard's header is drawn (its white "Start recording" pill at
// the top right), which the settings view covers with its own header.
bool header_drawn(Display* d, const Win& dashboard) {
  const Win pill{dashboard.id, dashboard.x + 600, dashboard.y + 5, 190, 35};
  return spot(d, pill, [](int r, int g, int b) { return std::min({r, g, b}) > 225; }, 800).has_value();
}

// The bar's stop button while it records (the pointer over the bar): the
// white square, 8 or more pixels wide over 10 rows or more.
std::optional<std::pair<int, int>> stop_square(Display* d, const Win& w) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), w.x, w.y, w.width, w.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const auto white = [&](unsigned x, unsigned y) {
    const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
    const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    return std::min({r, g, b}) > 200 && std::max({r, g, b}) - std::min({r, g, b}) < 30;
  };
  std::optional<std::pair<int, int>> found;
  int first_row = -1, centre = 0;
  for (unsigned y = 0; y <= w.height && !found; ++y) {
    unsigned best = 0, best_end = 0, run = 0;
    for (unsigned x = 0; y < w.height && x < w.width; ++x) {
      run = white(x, y) ? run + 1 : 0;
      if (run > best) best = run, best_end = x;
    }
    if (best >= 8) {
      if (first_row < 0) first_row = static_cast<int>(y);
      centre = static_cast<int>(best_end) - static_cast<int>(best) / 2;
    } else if (first_row >= 0) {
      if (static_cast<int>(y) - first_row >= 10)
        found = std::pair{w.x + centre, w.y + (first_row + static_cast<int>(y) - 1) / 2};
      first_row = -1;
    }
  }
  XDestroyImage(image);
  return found;
}

struct Outcome {
  Snapshot first_start;
  std::vector<Snapshot> flows;
  std::vector<Snapshot> trimmed;  // --split: each measure again, after the trim
  std::vector<std::string> splits;
  std::string failure;
  std::string note;  // why the stretch ended early
};

// The library's one screen recording, as a screen recording leaves it: its
// video (18 s at 1920x1080, with a sound track, in fragments as the
// recorder writes it, so that a killed recording still plays) in its
// folder and its row.
bool seed_screen_recording(const fs::path& app_data, std::string& failure) {
  const fs::path folder = app_data / "recordings" / "rec-screen";
  fs::create_directories(folder);
  const fs::path video = folder / "screen_capture.mp4";
  if (run_quiet({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 fmt::format("testsrc2=size=1920x1080:rate=30:duration={}", kScreenVideoSeconds), "-f", "lavfi", "-i",
                 fmt::format("sine=frequency=440:duration={}", kScreenVideoSeconds), "-c:v", "libx264", "-pix_fmt",
                 "yuv420p", "-preset", "veryfast", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov+default_base_moof",
                 video.string()},
                {}) != 0) {
    failure = "ffmpeg could not encode the screen recording";
    return false;
  }
  ql::db::Recording r;
  r.id = "rec-screen";
  r.title = "Screen Recording";
  r.kind = "recording";
  r.capture_mode = "screen";
  r.created_at = r.visited_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  r.record_start = r.record_end = r.created_at;
  r.duration = static_cast<std::int64_t>(kScreenVideoSeconds);
  r.storage_dir = folder.string();
  r.video_path = video.string();
  return add_library_row(app_data, r, failure);
}

Outcome run_once() {
  Outcome outcome;
  Machine machine;
  if (!machine.start("pages_memory_bench")) {
    outcome.failure = "the private desktop and sound server could not start (see above)";
    return outcome;
  }
  if (!seed_screen_recording(machine.dir / "home" / "data" / "com.quillory.recorder", outcome.failure))
    return outcome;
  Child program;
  std::map<std::string, std::string> extra = g_env;
  if (g_split) extra["JSC_logGC"] = "1";
  const int output = start_ready_program(machine, g_program, program, outcome.failure, extra);
  if (output < 0) return outcome;
  // The program's output is read on, so that it never blocks on a full pipe.
  std::atomic<bool> reading{true};
  std::thread drain([fd = output, &reading] {
    while (reading) (void)read_line(fd, 500ms);
  });
  const auto keep_log = [&] {
    if (!g_log.empty()) fs::copy_file(machine.dir / "program.log", g_log, fs::copy_options::overwrite_existing);
  };
  const auto split = [&](const Snapshot& s) {
    if (!g_split) return;
    outcome.splits.push_back(split_text(s));
    trim_web_processes(s);
    std::this_thread::sleep_for(2s);
    outcome.trimmed.push_back(snapshot(program.pid, s.step + ", trimmed"));
  };
  const auto fail = [&](std::string why) {
    keep_log();
    outcome.failure = std::move(why);
    reading = false;
    drain.join();
    ::close(output);
    return outcome;
  };
  std::this_thread::sleep_for(kAfterReady);
  outcome.first_start = snapshot(program.pid, "first start, 60 s after ready");
  split(outcome.first_start);

  Display* d = XOpenDisplay(machine.display.c_str());
  if (!d) return fail("cannot open the private display");
  const auto shot = [&](const std::string& name) {
    if (g_shots.empty()) return;
    fs::create_directories(g_shots);
    // Read from the screen itself (FFmpeg's X11 grab): `xwd -root` composes
    // its picture window by window when windows of another visual than the
    // root's are mapped, and leaves black a window that lies wholly inside
    // another although the screen shows it.
    const int screen = DefaultScreen(d);
    (void)run_quiet({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                     fmt::format("{}x{}", DisplayWidth(d, screen), DisplayHeight(d, screen)), "-i", machine.display,
                     "-frames:v", "1", g_shots + "/" + name + ".png"},
                    {});
  };
  // A flow that cannot be driven ends the stretch; what was measured stays.
  const auto stopped = [&](const std::string& why) {
    shot("stopped");
    outcome.note = why + "; the program's windows then:";
    for (const auto& w : program_windows(d))
      outcome.note += fmt::format(" \"{}\" {}x{}+{}+{}", window_title(d, w), w.width, w.height, w.x, w.y);
    std::cerr << outcome.note << "\n";
  };
  for (int round = 1; round <= (g_first_start_only ? 0 : g_rounds) && outcome.note.empty(); ++round) {
    const auto measured = [&](const char* flow) {
      std::this_thread::sleep_for(kSettle);
      outcome.flows.push_back(snapshot(program.pid, fmt::format("round {}: {}", round, flow)));
      std::cerr << outcome.flows.back().step << ": web processes " << mb(outcome.flows.back().web_kib) << " MB\n";
      split(outcome.flows.back());
    };
    // The bar may be mapped anew: both are looked for at every round, and
    // the bar again at each look for its button.
    point(d, 900, 700);
    const auto dashboard = wait_for(
        d, [&](const Win& w) { return is_big_page(w) && window_title(d, w) != kScreenWindowTitle; }, 60s);
    std::optional<Win> bar = wait_for(d, is_bar, 60s);
    if (!bar || !dashboard) {
      stopped(fmt::format("round {}: no bar or no dashboard on the screen", round));
      break;
    }
    // A recording, from the bar's buttons.
    std::optional<std::pair<int, int>> dot;
    for (int i = 0; i < 120 && !dot; ++i) {
      for (const auto& w : program_windows(d))
        if (is_bar(w) && (dot = spot(d, w, record_red, 30))) {
          bar = w;
          break;
        }
      if (!dot) std::this_thread::sleep_for(500ms);
    }
    if (!dot) {
      stopped(fmt::format("round {}: the bar never drew its record button", round));
      break;
    }
    click(d, dot->first, dot->second);
    point(d, 900, 700);
    std::this_thread::sleep_for(30s);
    std::optional<std::pair<int, int>> stop;
    for (int i = 0; i < 60 && !stop; ++i) {
      point(d, bar->x + static_cast<int>(bar->width) / 2, bar->y + static_cast<int>(bar->height) / 2);
      XRaiseWindow(d, bar->id);
      std::this_thread::sleep_for(400ms);
      stop = stop_square(d, *bar);
    }
    if (!stop) {
      stopped(fmt::format("round {}: the bar never showed its stop button", round));
      break;
    }
    click(d, stop->first, stop->second);
    point(d, 900, 700);
    for (int i = 0; i < 120 && !spot(d, *bar, record_red, 30); ++i) std::this_thread::sleep_for(500ms);
    measured("a recording and its page");

    // Each settings tab, then back.
    front(d, *dashboard);
    key(d, XK_Control_L, true);
    key(d, XK_comma, true);
    key(d, XK_comma, false);
    key(d, XK_Control_L, false);
    std::this_thread::sleep_for(3s);
    for (int y : {141, 175, 209, 243, 277, 311, 345, 379}) {
      front(d, *dashboard);
      click(d, dashboard->x + 80, dashboard->y + y);
      std::this_thread::sleep_for(3s);
    }
    // Escape leaves the settings only when no text field has the focus (a
    // tab may have given one the focus): the settings' own close button,
    // beside where the Screen button is on the other views, closes them
    // then.
    shot(fmt::format("round-{}-settings", round));
    key(d, XK_Escape, true);
    key(d, XK_Escape, false);
    bool left_settings = false;
    for (int i = 0; i < 20 && !(left_settings = header_drawn(d, *dashboard)); ++i) {
      std::this_thread::sleep_for(500ms);
      if (i % 5 == 4) {
        front(d, *dashboard);
        click(d, dashboard->x + 940 - 28, dashboard->y + 24);
      }
    }
    if (!left_settings) {
      stopped(fmt::format("round {}: the settings did not close", round));
      break;
    }
    measured("settings");

    // "Screen": the screen-recording setup, then its Close.
    front(d, *dashboard);
    shot(fmt::format("round-{}-before-screen", round));
    click(d, dashboard->x + 940 - 42, dashboard->y + 22);
    const auto screen_window = [&](const Win& w) { return is_big_page(w) && window_title(d, w) == kScreenWindowTitle; };
    const auto screen = wait_for(d, screen_window, 60s);
    if (!screen) {
      stopped(fmt::format("round {}: the dashboard's Screen button opened no window", round));
      break;
    }
    std::this_thread::sleep_for(10s);
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
      front(d, *screen);
      click(d, screen->x + 940 - 40, screen->y + 36);
      for (int i = 0; i < 20 && !(closed = !wait_for(d, [&](const Win& w) { return w.id == screen->id; }, 0s)); ++i)
        std::this_thread::sleep_for(500ms);
    }
    if (!closed) {
      stopped(fmt::format("round {}: the screen-recording window's Close did not close it", round));
      break;
    }
    measured("screen recording window");

    // The screen-recordings list, shown anew at each visit.
    const int visits = kScreenListVisits / g_rounds + (round <= kScreenListVisits % g_rounds ? 1 : 0);
    for (int visit = 0; visit < visits; ++visit) {
      front(d, *dashboard);
      click(d, dashboard->x + kSidebarX, dashboard->y + kScreenRecordingsY);
      std::this_thread::sleep_for(3s);
      if (visit == 0) shot(fmt::format("round-{}-screen-recordings", round));
      front(d, *dashboard);
      click(d, dashboard->x + kSidebarX, dashboard->y + kRecentY);
      std::this_thread::sleep_for(1s);
      // What the first visit costs (the list's view, the frame's one video)
      // apart from what the visits after it add.
      if (round == 1 && visit == 0 && visits > 1) measured("screen recordings list, first visit");
    }
    if (visits > 0) measured(fmt::format("screen recordings list, {} visits", visits).c_str());
  }
  XCloseDisplay(d);
  reading = false;
  drain.join();
  program.stop(SIGTERM);
  ::close(output);
  keep_log();
  return outcome;
}

Outcome g_outcome;

void BM_WindowedProgramPagesMemory(benchmark::State& state) {
  for (auto _ : state) {
    g_outcome = run_once();
    if (!g_outcome.failure.empty()) {
      state.SkipWithError(g_outcome.failure.c_str());
      return;
    }
  }
  state.counters["first_start_tree_mb"] = mb(g_outcome.first_start.tree_kib);
  state.counters["first_start_web_mb"] = mb(g_outcome.first_start.web_kib);
  long worst = 0;
  for (const auto& s : g_outcome.flows) worst = std::max(worst, s.web_kib);
  state.counters["worst_web_mb_after_a_flow"] = mb(worst);
}

double percent_over(long now, long first) {
  return first > 0 ? 100.0 * static_cast<double>(now - first) / static_cast<double>(first) : 0.0;
}

void print_snapshot(const Snapshot& s, const Snapshot& first) {
  std::cout << fmt::format(
      "{:<40} tree {:6.1f} MB (private {:6.1f})   web processes {:6.1f} MB ({:+4.0f} %), private {:6.1f} MB ({:+4.0f} "
      "%), anonymous {:6.1f} MB ({:+4.0f} %)\n",
      s.step, mb(s.tree_kib), mb(s.tree_private_kib), mb(s.web_kib), percent_over(s.web_kib, first.web_kib),
      mb(s.web_private_kib), percent_over(s.web_private_kib, first.web_private_kib), mb(s.web_anonymous_kib),
      percent_over(s.web_anonymous_kib, first.web_anonymous_kib));
}

// The web processes' private memory outside the anonymous, by kind, as
// written (dirty) and as read from its file (clean).
void print_files(const Snapshot& s, const Snapshot& first) {
  std::string kinds;
  for (const auto& [kind, part] : s.web_files.by_kind) {
    const auto was = first.web_files.by_kind.find(kind);
    const long before = was == first.web_files.by_kind.end() ? 0 : was->second.total();
    if (part.total() < 512 && before < 512) continue;
    kinds += fmt::format("; {} {:.1f} ({:+.1f}; dirty {:.1f})", kind, mb(part.total()), mb(part.total() - before),
                         mb(part.dirty_kib));
  }
  std::cout << fmt::format("  {:<38} private, not anonymous: {:5.1f} MB (dirty {:.1f}, clean {:.1f}){}\n", "",
                           mb(s.web_files.all.total()), mb(s.web_files.all.dirty_kib), mb(s.web_files.all.clean_kib),
                           kinds);
}

// The largest mappings of files in the web processes at `s`, beside their
// size at `first`.
void print_largest_files(const Snapshot& s, const Snapshot& first) {
  std::map<std::string, long> before;
  for (const auto& [name, part] : first.web_files.largest) before[name] += part.total();
  std::vector<std::pair<std::string, PrivateFileMemory::Part>> largest = s.web_files.largest;
  std::sort(largest.begin(), largest.end(), [](const auto& a, const auto& b) { return a.second.total() > b.second.total(); });
  for (std::size_t i = 0; i < largest.size() && i < 8; ++i) {
    const auto& [name, part] = largest[i];
    std::cout << fmt::format("  {:7.1f} MB (dirty {:5.1f}, clean {:5.1f}; first start {:5.1f})  {}\n", mb(part.total()),
                             mb(part.dirty_kib), mb(part.clean_kib), mb(before[name]), name);
  }
}

void print_processes(const Snapshot& s) {
  for (const auto& p : s.processes)
    std::cout << fmt::format("  {:<18} #{:<3} pid {:>7}  PSS {:7.1f} MB  private {:7.1f} MB\n", p.name, p.number, p.pid,
                             mb(p.pss_kib), mb(p.private_kib));
}

}  // namespace

BENCHMARK(BM_WindowedProgramPagesMemory)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("--rounds=")) g_rounds = std::max(1, std::atoi(a.c_str() + 9));
    else if (a == "--first-start-only") g_first_start_only = true;
    else if (a.starts_with("--program=")) g_program = a.substr(10);
    else if (a == "--split") g_split = true;
    else if (a.starts_with("--log=")) g_log = a.substr(6);
    else if (a.starts_with("--shots=")) g_shots = a.substr(8);
    else if (a.starts_with("--env=") && a.find('=', 6) != std::string::npos)
      g_env[a.substr(6, a.find('=', 6) - 6)] = a.substr(a.find('=', 6) + 1);
    else rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_outcome.failure.empty()) return 1;
  const Snapshot& first = g_outcome.first_start;
  std::cout << "The first start, 60 s after ready, by process:\n";
  print_processes(first);
  std::cout << fmt::format("  whole tree: PSS {:.1f} MB (target under {:.0f} MB: {}), private {:.1f} MB\n",
                           mb(first.tree_kib), kFirstStartTargetMb,
                           mb(first.tree_kib) < kFirstStartTargetMb ? "met" : "not met", mb(first.tree_private_kib));
  if (g_outcome.flows.empty()) return 0;
  std::cout << "After each flow:\n";
  print_snapshot(first, first);
  bool within = true, anonymous_within = true;
  const auto under = [](long now, long then) {
    return static_cast<double>(now) <= (1.0 + kGrowthTarget) * static_cast<double>(then);
  };
  print_files(first, first);
  for (const auto& s : g_outcome.flows) {
    print_snapshot(s, first);
    print_files(s, first);
    within = within && under(s.web_kib, first.web_kib);
    anonymous_within = anonymous_within && under(s.web_anonymous_kib, first.web_anonymous_kib);
  }
  const Snapshot& end = g_outcome.flows.back();
  std::cout << fmt::format("the web processes stayed within {:.0f} % of the first start after every flow: {}; "
                           "ended within it: {}\n",
                           100 * kGrowthTarget, within ? "yes" : "no", under(end.web_kib, first.web_kib) ? "yes" : "no");
  std::cout << fmt::format("their anonymous memory stayed within {:.0f} % after every flow: {}; ended within it: {}\n",
                           100 * kGrowthTarget, anonymous_within ? "yes" : "no",
                           under(end.web_anonymous_kib, first.web_anonymous_kib) ? "yes" : "no");
  if (!g_outcome.note.empty()) std::cout << "the stretch ended early: " << g_outcome.note << "\n";
  if (!g_outcome.trimmed.empty()) {
    std::cout << "Each measure by mapping, and again after the C library gave back its free memory:\n";
    for (std::size_t i = 0; i < g_outcome.trimmed.size(); ++i) {
      std::cout << g_outcome.splits[i];
      print_snapshot(g_outcome.trimmed[i], first);
    }
  }
  const Snapshot& last = g_outcome.flows.back();
  std::cout << fmt::format(
      "The web processes' private memory that is not anonymous: {:.1f} MB at the first start, {:.1f} MB after the "
      "last flow ({:.1f} MB written, {:.1f} MB as read from files, which the kernel may drop and read again); the "
      "largest files then:\n",
      mb(first.web_files.all.total()), mb(last.web_files.all.total()), mb(last.web_files.all.dirty_kib),
      mb(last.web_files.all.clean_kib));
  print_largest_files(last, first);
  std::cout << "After the last flow, by process:\n";
  print_processes(last);
  return 0;
}
