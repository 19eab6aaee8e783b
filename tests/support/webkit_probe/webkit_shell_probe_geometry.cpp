// The WebKit shell probe's "geometry" page: what the shell answers about
// monitors, sizes, positions and windows on a real display.

#include <dlfcn.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "config/application_context.hpp"
#include "core/logger.hpp"
#include "core/processors.hpp"
#include "platform/linux/webkit_shell.hpp"
#include "platform/linux/webkit_shell_internal.hpp"
#include "window/window_specs.hpp"

// Xlib's macros come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include "webkit_shell_probe_geometry.hpp"

namespace ql::webkit_probe {

namespace {

// Waits (up to 10 s) for the display to have applied a move or resize.
template <class Done>
bool probe_settled(Done done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

nlohmann::json probe_monitor_json(const std::optional<platform::Monitor>& m) {
  if (!m) return nullptr;
  return {
      {"name", m->name},          {"x", m->position.x},
      {"y", m->position.y},       {"width", m->size.width},
      {"height", m->size.height}, {"work", {m->work_area.x, m->work_area.y, m->work_area.width, m->work_area.height}},
      {"scale", m->scale}};
}

nlohmann::json probe_size_json(const Result<platform::PhysicalSize>& s) {
  if (!s) return s.error().message;
  return {s->width, s->height};
}

nlohmann::json probe_position_json(const Result<platform::PhysicalPosition>& p) {
  if (!p) return p.error().message;
  return {p->x, p->y};
}

nlohmann::json probe_outcome_json(const Result<void>& r) {
  return r ? nlohmann::json(nullptr) : nlohmann::json(r.error().message);
}

}  // namespace

// The shell's geometry on a real display, in the order a placement uses it.
void run_probe_geometry(platform::WebKitShell& shell, const std::atomic<bool>& reported,
                        const std::atomic<bool>& stop) {
  while (!reported && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (stop) return;
  const std::string main = "main";
  nlohmann::json seen;
  auto current = shell.current_monitor(main);
  seen["current"] = current ? probe_monitor_json(*current) : nlohmann::json(current.error().message);
  auto primary = shell.primary_monitor(main);
  seen["primary"] = primary ? probe_monitor_json(*primary) : nlohmann::json(primary.error().message);
  seen["monitors"] = shell.available_monitors(main).value_or(std::vector<platform::Monitor>{}).size();
  seen["scale"] = shell.scale_factor(main).value_or(0);
  // A size just asked for is what the window reports, before the display
  // has applied it.
  seen["resize"] = probe_outcome_json(shell.set_size(main, platform::LogicalSize{300, 40}));
  seen["inner_at_once"] = probe_size_json(shell.inner_size(main));
  seen["moved"] = probe_outcome_json(shell.set_position(main, platform::PhysicalPosition{100, 120}));
  // The frame is the X server's: the move and the resize both show there
  // once the server has applied them, which a loaded machine can delay.
  probe_settled([&] {
    auto p = shell.outer_position(main);
    auto s = shell.outer_size(main);
    return p && *p == platform::PhysicalPosition{100, 120} && s && *s == platform::PhysicalSize{300, 40};
  });
  seen["outer_position"] = probe_position_json(shell.outer_position(main));
  seen["outer_size"] = probe_size_json(shell.outer_size(main));
  seen["min_size"] = probe_outcome_json(shell.set_min_size(main, platform::LogicalSize{320, 50}));
  probe_settled([&] {
    auto s = shell.inner_size(main);
    return s && *s == platform::PhysicalSize{320, 50};
  });
  seen["inner_after_min"] = probe_size_json(shell.inner_size(main));
  seen["centre"] = probe_outcome_json(shell.center(main));
  const auto centred = [&] {
    auto p = shell.outer_position(main);
    return p && p->x != 100;
  };
  probe_settled(centred);
  seen["centred_at"] = probe_position_json(shell.outer_position(main));
  seen["refused_size"] = probe_outcome_json(shell.set_size(main, platform::LogicalSize{0, 10}));
  seen["ignore_cursor"] = probe_outcome_json(shell.set_ignore_cursor_events(main, true));
  seen["take_cursor"] = probe_outcome_json(shell.set_ignore_cursor_events(main, false));
  seen["protected"] = probe_outcome_json(shell.set_content_protected(main, true));
  seen["not_focusable"] = probe_outcome_json(shell.set_focusable(main, false));
  seen["drag_without_button"] = probe_outcome_json(shell.start_dragging(main));
  seen["cursor"] = probe_position_json(shell.cursor_position());
  // The pointer moved by a device (XTest, twice) and by a warp (which sends
  // no raw motion event): how long each took to be seen, in milliseconds
  // (-1: not within 3 s).
  if (Display* x = XOpenDisplay(nullptr)) {
    auto seen_after = [&](int px, int py) {
      const auto start = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        auto at = shell.cursor_position();
        if (at && at->x == px && at->y == py)
          return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return -1L;
    };
    XTestFakeMotionEvent(x, -1, 41, 31, 0);
    XFlush(x);
    seen["pointer_moved_ms"] = seen_after(41, 31);
    XTestFakeMotionEvent(x, -1, 203, 107, 0);
    XFlush(x);
    seen["pointer_moved_again_ms"] = seen_after(203, 107);
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 77, 66);
    XFlush(x);
    seen["pointer_warped_ms"] = seen_after(77, 66);

    // The pass-through loop's ticks: each notes when it ran and the pointer
    // it read. They rest while the pointer and the windows do, and the
    // pointer's moves, a window's move and a warp each bring one.
    struct TickLog {
      std::mutex mutex;
      std::vector<std::pair<std::chrono::steady_clock::time_point, platform::PhysicalPosition>> ticks;
    };
    auto log = std::make_shared<TickLog>();
    const bool ticking = shell.post_pointer_ticks(std::chrono::milliseconds(40), [log, &shell] {
      const auto at = shell.cursor_position();
      std::lock_guard lock(log->mutex);
      log->ticks.emplace_back(std::chrono::steady_clock::now(), at.value_or(platform::PhysicalPosition{-1, -1}));
    });
    seen["pointer_ticks"] = ticking;
    const auto ticks_between = [&](std::chrono::steady_clock::time_point from,
                                   std::chrono::steady_clock::time_point to) {
      std::lock_guard lock(log->mutex);
      return std::count_if(log->ticks.begin(), log->ticks.end(),
                           [&](const auto& t) { return t.first >= from && t.first < to; });
    };
    // Milliseconds from `from` to the first tick at or after it that read
    // the pointer at `where` (any pointer when absent); -1: not within 3 s.
    const auto tick_after = [&](std::chrono::steady_clock::time_point from,
                                std::optional<platform::PhysicalPosition> where) -> long {
      while (std::chrono::steady_clock::now() - from < std::chrono::seconds(3)) {
        {
          std::lock_guard lock(log->mutex);
          for (const auto& [at, p] : log->ticks)
            if (at >= from && (!where || p == *where))
              return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(at - from).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return -1L;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto rest_from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    seen["ticks_at_rest"] = ticks_between(rest_from, std::chrono::steady_clock::now());
    auto from = std::chrono::steady_clock::now();
    XTestFakeMotionEvent(x, -1, 301, 201, 0);
    XFlush(x);
    seen["tick_after_move_ms"] = tick_after(from, platform::PhysicalPosition{301, 201});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    from = std::chrono::steady_clock::now();
    (void)shell.set_position(main, platform::PhysicalPosition{140, 150});
    seen["tick_after_window_move_ms"] = tick_after(from, std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    from = std::chrono::steady_clock::now();
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 55, 44);
    XFlush(x);
    seen["tick_after_warp_ms"] = tick_after(from, platform::PhysicalPosition{55, 44});
    XCloseDisplay(x);
  }
  // The four readings taken in one go agree with the ones taken apart.
  if (auto r = shell.window_pointer(main))
    seen["window_pointer"] = {{"scale", r->scale},
                              {"window", {r->window.x, r->window.y}},
                              {"size", {r->size.width, r->size.height}},
                              {"cursor", {r->cursor.x, r->cursor.y}}};
  else
    seen["window_pointer"] = r.error().message;
  seen["apart"] = {{"scale", shell.scale_factor(main).value_or(0)},
                   {"window", probe_position_json(shell.outer_position(main))},
                   {"size", probe_size_json(shell.outer_size(main))},
                   {"cursor", probe_position_json(shell.cursor_position())}};
  seen["window_pointer_missing"] = shell.window_pointer("no-such-window").error().message;
  // The scene of several windows, read in one crossing, agrees too; a
  // missing window fails its own entry only.
  {
    const auto scene = shell.pointer_scene({main, "no-such-window"});
    nlohmann::json read = nlohmann::json::object();
    if (scene.cursor) read["cursor"] = {scene.cursor->x, scene.cursor->y};
    if (scene.windows.size() == 2 && scene.windows[0]) {
      const auto& w = *scene.windows[0];
      read["scale"] = w.scale;
      read["window"] = {w.position.x, w.position.y};
      read["size"] = {w.size.width, w.size.height};
      read["visible"] = w.visible;
    }
    if (scene.windows.size() == 2 && !scene.windows[1]) read["missing"] = scene.windows[1].error().message;
    seen["pointer_scene"] = read;
  }
  seen["apart_visible"] = shell.is_visible(main).value_or(false);
  seen["missing"] = probe_outcome_json(shell.set_content_protected("no-such-window", true));
  // A window made and destroyed: gone at once, its label free again.
  platform::WindowSpec passing;
  passing.label = "passing";
  passing.visible = true;
  seen["passing_created"] = probe_outcome_json(shell.create_window(passing));
  seen["passing_destroyed"] = probe_outcome_json(shell.destroy("passing"));
  seen["passing_left"] = shell.has_window("passing");
  seen["passing_again"] = probe_outcome_json(shell.destroy("passing"));
  seen["passing_recreated"] = probe_outcome_json(shell.create_window(passing));

  // The allocator of each web process: every one keeps WebKit's own (whose
  // watch over the process's memory releases it past the shell's limits),
  // our own pages' processes have the C library's set to give back what
  // they free and load our extension, an outside page's has neither, and
  // the probe's own environment is left as it was.
  struct Allocator {
    bool system = false;     // started with "Malloc=1"
    bool tunables = false;   // and with the C library's allocator settings
    bool extension = false;  // and loaded the pages' web-process extension
    bool started = false;    // WebKit's own part of the process is loaded
    bool markers = false;    // its engine marks with a thread per processor the program may use
  };
  const auto web_processes = [] {
    std::map<int, Allocator> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string pid = entry.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.find("(WebKitWebProces)") == std::string::npos) continue;
      const auto after = line.substr(line.rfind(')') + 2);
      if (std::stoi(after.substr(after.find(' ') + 1)) != ::getpid()) continue;
      std::ifstream environ_file(entry.path() / "environ");
      std::string text((std::istreambuf_iterator<char>(environ_file)), std::istreambuf_iterator<char>());
      text.insert(0, 1, '\0');
      // The C library reads its settings in place at the start, which may
      // cut the text after the first one: only the first is looked for.
      std::ifstream maps_file(entry.path() / "maps");
      const std::string maps((std::istreambuf_iterator<char>(maps_file)), std::istreambuf_iterator<char>());
      out[std::stoi(pid)] = {text.find(std::string("\0Malloc=1\0", 10)) != std::string::npos,
                             text.find(std::string(1, '\0') + "GLIBC_TUNABLES=glibc.malloc.arena_max=2") != std::string::npos,
                             maps.find("/web-extensions/libql-pages.so") != std::string::npos,
                             maps.find("/libwebkit2gtkinjectedbundle.so") != std::string::npos,
                             text.find('\0' + std::string("JSC_numberOfGCMarkers=") +
                                       std::to_string(usable_processors()) + '\0') != std::string::npos};
    }
    return out;
  };
  const auto own = web_processes();
  seen["own_pages_allocator"] =
      !own.empty() && std::none_of(own.begin(), own.end(), [](const auto& p) { return p.second.system; });
  seen["own_pages_allocator_settings"] =
      !own.empty() && std::all_of(own.begin(), own.end(), [](const auto& p) { return p.second.tunables; });
  seen["own_pages_extension"] =
      !own.empty() && std::all_of(own.begin(), own.end(), [](const auto& p) { return p.second.extension; });
  seen["own_pages_markers"] =
      !own.empty() && std::all_of(own.begin(), own.end(), [](const auto& p) { return p.second.markers; });
  platform::WindowSpec outside;
  outside.label = "outside";
  outside.external_url = "about:blank";
  outside.command_bridge = false;
  seen["outside_created"] = probe_outcome_json(shell.create_window(outside));
  // Judged a moment after WebKit's part of the process is loaded, which
  // loads the extensions it was given right after.
  nlohmann::json outside_allocator = "no new web process within 20 s";
  for (int i = 0, started_at = -1; i < 400; ++i) {
    std::vector<bool> fresh;
    bool started = true;
    for (const auto& [pid, with] : web_processes())
      if (!own.contains(pid)) fresh.push_back(with.system || with.tunables || with.extension), started &= with.started;
    if (!fresh.empty() && started && started_at < 0) started_at = i;
    if (started_at >= 0 && i - started_at >= 10) {
      outside_allocator = std::none_of(fresh.begin(), fresh.end(), [](bool with) { return with; });
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  seen["outside_allocator"] = outside_allocator;
  seen["probe_environment"] = std::getenv("Malloc") == nullptr && std::getenv("GLIBC_TUNABLES") == nullptr &&
                              std::getenv("JSC_numberOfGCMarkers") == nullptr;
  // The memory-release settings the shell gives its web context, as WebKit
  // keeps them (it refuses, silently, shares given in the wrong order).
  WebKitMemoryPressureSettings* pressure = platform::pages_memory_pressure_settings();
  seen["memory_pressure"] = {{"limit_mb", webkit_memory_pressure_settings_get_memory_limit(pressure)},
                             {"conservative", webkit_memory_pressure_settings_get_conservative_threshold(pressure)},
                             {"strict", webkit_memory_pressure_settings_get_strict_threshold(pressure)},
                             {"kill", webkit_memory_pressure_settings_get_kill_threshold(pressure)},
                             {"poll_s", webkit_memory_pressure_settings_get_poll_interval(pressure)}};
  webkit_memory_pressure_settings_free(pressure);
  // The pace at which WebKit's allocator in this process hands free pages
  // back, as the shell set it when it started.
  const auto* period = static_cast<const double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
  const auto* unused_for = static_cast<const std::uint64_t*>(dlsym(RTLD_DEFAULT, "pas_scavenger_max_epoch_delta"));
  seen["allocator_pace"] = {{"period_ms", period ? *period : -1.0},
                            {"unused_for_ms", unused_for ? static_cast<double>(*unused_for) / 1e6 : -1.0}};
  probe_print("[probe] geometry " + seen.dump());
}

}  // namespace ql::webkit_probe
