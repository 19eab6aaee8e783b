// A desktop-host process for the tests and the benchmark: the WebKitGTK
// shell with the program's "main" window, showing a small page that calls
// commands through the script message handler.
//
//   webkit_shell_probe <data folder> [page]
//
// page "probe" (default): the page shows a red box, calls "ping", turns the
// box green when the reply says pong, then calls "report" with what it saw
// (printed as "[probe] report <json>"). It then listens to "probe-wanted"
// only and calls "listening"; the probe emits three "probe-unwanted" and
// then three "probe-wanted" events, and the page reports the events it got,
// each with its payload's number (printed as "[probe] events <json>").
// page "bench": the page calls "bench" again each time the previous call is
// answered; every call's arrival is timed, and "[probe] bench <n> median
// <us> p99 <us>" is printed after the asked number of round trips.
//
// page "stress": the page calls "ping" without pause (half the replies come
// from runtime tasks) while four threads show, hide, move, resize and query
// the window (and show, focus and hide an opaque one) and emit events; then "[probe] stress ops <n> failed
// <n> pings-before <n> pings-after <n>" is printed.
//
// page "opaque": an opaque window ("opaque", 600x400, background #336699)
// whose page draws no background and holds one text field; once the page
// has reported itself, right-clicks outside and inside the field (as GTK
// events) and prints "[probe] menu <label>|<label>..." for every context
// menu the web view pops up, then "[probe] menus done"; then prints the
// caret's blink before and after a key press (see run_probe_caret).
//
// page "geometry": once the page has reported, the window is sized, moved,
// centred and given a minimum size through the shell, with its monitors,
// flags and pointer read, and "[probe] geometry <json>" says what came
// back (see run_probe_geometry).
//
// page "close" / "close-hang": the page listens to its window's close
// request and reports; the probe then closes the window as its title bar's
// close button would. "close" answers by calling "closing" and then
// destroying its window; "close-hang" never answers. Printed: "[probe]
// closing", and the window events "[probe] window-event close|destroyed",
// each when it happens.
//
// page "shrink": the see-through "main" window's page paints a box as tall
// as the window (red), reports, and, at the probe's "probe-shrink" event,
// paints it a third as tall and calls "shrunk": the probe then tells the
// shell the page paints another area (as the core does for the bar) and
// prints "[probe] shrunk".
//
// page "drawn": three opaque windows that wait for their page's word
// before they first show ("held", shown; "hidden", never shown; "silent",
// shown, whose page never says). Each page calls "drawn_loaded"; "held"
// and "hidden" then say, 700 ms later, that they drew (the "show" window
// operation), calling "drawn_said" just before. Printed, in order:
// "[probe] loaded <label>", "[probe] said <label>" and "[probe] mapped
// <label>" when its window maps.
//
// page "ended": one window as "held" of "drawn", whose web process the
// probe has WebKit end as soon as its first load began ("[probe] ended
// held"); the same lines as "drawn" follow.
//
// page "front": the two windows a first start opens, overlapping in the
// screen's centre: "held" (opaque, 400x300), which waits for its page's
// word and is asked for the focus at once, as the dashboard is, and
// "front" (see-through, 300x200), made hidden and shown by its page once
// loaded, as the setup window is. The held page says it drew only once
// "front" has mapped. Printed: "[probe] mapped <label>" as each maps and
// "[probe] front <X11 id>" (after "[probe] window <X11 id>" of "held").
//
// Prints "[probe] window <X11 id>" once the window exists and ends on
// SIGTERM or SIGINT, printing first what the shell logged ("[probe-log] "
// and the log line): what a check that waited in vain shows.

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
#include "webkit_shell_probe_geometry.hpp"
#include "webkit_shell_probe_pages.hpp"

// Xlib's macros come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace ql;
using namespace ql::webkit_probe;

// The titles of the windows that have mapped, as run_probe_mapped saw them.
struct MappedTitles {
  std::mutex mutex;
  std::set<std::string> titles;
  bool has(const std::string& title) {
    std::lock_guard lock(mutex);
    return titles.contains(title);
  }
};

// Prints "[probe] mapped <title>" once for each window that maps.
void run_probe_mapped(platform::WebKitShell& shell, std::atomic<bool>& stop, MappedTitles& mapped) {
  while (!stop) {
    (void)shell.run_on_ui([&mapped] {
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* t = toplevels; t; t = t->next) {
        const gchar* title = gtk_window_get_title(GTK_WINDOW(t->data));
        if (!title || !gtk_widget_get_mapped(GTK_WIDGET(t->data))) continue;
        std::lock_guard lock(mapped.mutex);
        if (mapped.titles.insert(title).second) probe_print(fmt::format("[probe] mapped {}", title));
      }
      g_list_free(toplevels);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The labels of every visible popup menu, as "A|B|C".
std::vector<std::string> probe_visible_menus() {
  std::vector<std::string> menus;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next) {
    GtkWidget* window = GTK_WIDGET(t->data);
    GtkWidget* child = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(window)) continue;
    std::string labels;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i; i = i->next) {
      if (!GTK_IS_MENU_ITEM(i->data) || GTK_IS_SEPARATOR_MENU_ITEM(i->data)) continue;
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      if (!labels.empty()) labels += '|';
      labels += label ? label : "?";
    }
    g_list_free(items);
    menus.push_back(labels);
    gtk_menu_popdown(GTK_MENU(child));
  }
  g_list_free(toplevels);
  return menus;
}

// A right button press and release at (x, y) of the window's web view, as
// GTK would deliver them from the display.
void probe_right_click(GtkWidget* toplevel, int x, int y) {
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(toplevel));
  GdkWindow* target = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.send_event = FALSE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 3;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// Right-clicks outside the field, then inside it, and prints every menu
// that shows up until one has shown for the field.
void run_probe_menus(platform::WebKitShell& shell) {
  std::vector<std::string> seen;
  const auto collect = [&] {
    (void)shell.run_on_ui([&] {
      for (auto& m : probe_visible_menus()) seen.push_back(m);
    });
  };
  const auto click = [&](int x, int y) {
    (void)shell.run_on_ui([&] {
      for (GList* t = gtk_window_list_toplevels(); t; t = t->next) {
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(t->data)), "opaque") == 0)
          probe_right_click(GTK_WIDGET(t->data), x, y);
      }
    });
  };
  click(50, 300);
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    collect();
  }
  click(350, 115);
  for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       seen.empty() && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    collect();
  }
  for (const auto& m : seen) probe_print("[probe] menu " + m);
  probe_print("[probe] menus done");
}

// The caret's blink as the shell has set it for the web views, before and
// after a key is typed in the opaque window: "[probe] caret <when> blink
// <0|1> time <ms>".
void run_probe_caret(platform::WebKitShell& shell) {
  const auto print = [&](const char* when) {
    (void)shell.run_on_ui([&] {
      gboolean blink = FALSE;
      gint time = 0;
      g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time, nullptr);
      probe_print(fmt::format("[probe] caret {} blink {} time {}", when, blink ? 1 : 0, time));
    });
  };
  print("untyped");
  (void)shell.run_on_ui([&] {
    for (GList* t = gtk_window_list_toplevels(); t; t = t->next) {
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(t->data)), "opaque") != 0) continue;
      GtkWidget* toplevel = GTK_WIDGET(t->data);
      GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
      event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
      event->key.time = GDK_CURRENT_TIME;
      event->key.keyval = GDK_KEY_a;
      gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(toplevel))));
      gtk_widget_event(toplevel, event);
      gdk_event_free(event);
    }
  });
  print("typed");
}


constexpr int kStressThreads = 4;
constexpr int kStressRounds = 150;

// Four threads race the shell's operations against the page's calls.
void run_probe_stress(platform::WebKitShell& shell, std::atomic<int>& pings, const std::atomic<bool>& stop) {
  while (pings.load() < 20 && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int before = pings.load();
  std::atomic<int> ops{0}, failed{0};
  const auto check = [&](bool ok) {
    ++ops;
    if (!ok) ++failed;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kStressThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kStressRounds; ++i) {
        check(shell.has_window("main"));
        check(i % 2 == 0 ? shell.show("main").has_value() : shell.hide("main").has_value());
        check(shell.is_visible("main").has_value());
        // An opaque window waits for its page before it shows: showing,
        // focusing and hiding it race that wait.
        check(i % 3 == 0 ? shell.show("opaque").has_value()
                         : (i % 3 == 1 ? shell.set_focus("opaque") : shell.hide("opaque")).has_value());
        check(shell.is_visible("opaque").has_value());
        check(shell.set_size("main", platform::LogicalSize{350.0 + (i + t) % 7, 64}).has_value());
        check(shell.inner_size("main").has_value());
        check(shell.outer_size("main").has_value());
        check(shell.set_position("main", platform::PhysicalPosition{10 * t, i % 50}).has_value());
        check(shell.outer_position("main").has_value());
        check(shell.current_monitor("main").has_value());
        check(shell.is_minimized("main").has_value());
        check(!shell.show("no-such-window").has_value());
        shell.emit_to_front_end("stress-tick", nlohmann::json{{"thread", t}, {"round", i}});
      }
    });
  for (auto& th : threads) th.join();
  (void)shell.show("main");
  // The page keeps getting replies after the race.
  const int after_race = pings.load();
  while (pings.load() < after_race + 20 && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  probe_print(fmt::format("[probe] stress ops {} failed {} pings-before {} pings-after {}", ops.load(), failed.load(),
                          before, pings.load()));
}


struct BenchTimes {
  std::mutex mutex;
  std::vector<double> gaps_us;
  std::chrono::steady_clock::time_point last{};
  std::size_t wanted = 2000;
  bool printed = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: webkit_shell_probe <data folder> [probe|bench]\n");
    return 2;
  }
  const std::string page = argc > 2 ? argv[2] : "probe";
  // The signals end the probe; the threads started below inherit the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // The shell's information lines too (its pages' loads), kept for the stop.
  ::setenv("QL_RECORDER_LOG_LEVEL", "info", 0);
  log::install_logger();

  auto context = config::build_application_context();
  if (!context) {
    std::fprintf(stderr, "no configuration: %s\n", context.error().message.c_str());
    return 1;
  }
  const config::WindowConfig* main_window = context->window("main");
  Runtime runtime;
  platform::WebKitShellOptions options;
  options.version = context->config.version;
  options.identifier = context->config.identifier;
  options.data_dir = argv[1];
  {
    std::error_code ec;
    options.pages_extension_dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / QL_PAGES_EXTENSION_DIR;
  }
  if (page.starts_with("close") || page == "drawn" || page == "front" || page == "ended")
    options.window_access = [](std::string_view, std::string_view) -> Result<void> { return {}; };
  // Long enough for the pages that say to have said on a busy machine,
  // short for a test.
  if (page == "drawn") options.page_drawn_wait = std::chrono::milliseconds(6000);
  // A page loaded twice: past the second load on any machine, within the
  // test's wait.
  if (page == "ended") options.page_drawn_wait = std::chrono::milliseconds(60'000);
  // Past any wait of the test: only the page's word shows "held".
  if (page == "front") options.page_drawn_wait = std::chrono::milliseconds(600'000);
  options.app_scheme = [](const platform::SchemeRequest& r) {
    platform::SchemeResponse answer;
    answer.status = 200;
    if (r.path == "/index.html") {
      answer.media_type = "text/html";
      answer.body = std::string(kProbePage);
    } else if (r.path == "/probe.js") {
      answer.media_type = "text/javascript";
      answer.body = std::string(kProbeScript);
    } else if (r.path == "/opaque.html") {
      answer.media_type = "text/html";
      answer.body = std::string(kOpaquePage);
    } else if (r.path == "/opaque.js") {
      answer.media_type = "text/javascript";
      answer.body = std::string(kOpaqueScript);
    } else if (r.path == "/drawn.html") {
      answer.media_type = "text/html";
      answer.body = std::string(kDrawnPage);
    } else if (r.path == "/drawn.js") {
      answer.media_type = "text/javascript";
      answer.body = std::string(kDrawnScript);
    } else if (r.path == "/front.html") {
      answer.media_type = "text/html";
      answer.body = std::string(kFrontPage);
    } else if (r.path == "/front.js") {
      answer.media_type = "text/javascript";
      answer.body = std::string(kFrontScript);
    } else {
      answer.status = 404;
    }
    return answer;
  };
  auto shell = platform::WebKitShell::start(runtime, std::move(options));
  if (!shell) {
    std::fprintf(stderr, "the shell did not start: %s\n", shell.error().message.c_str());
    return 1;
  }
  BenchTimes bench;
  std::atomic<int> pings{0};
  std::atomic<bool> reported{false};
  MappedTitles mapped;
  auto* shell_for_events = &*shell;
  (*shell)->set_command_handler([&bench, &pings, &runtime, &reported, &mapped,
                                 shell_for_events](platform::Invocation call) {
    if (call.command == "ping") {
      const std::string answer = nlohmann::json{{"pong", true}, {"label", call.window_label}}.dump();
      // Every other reply comes from a runtime task, as a real command's does.
      if (pings.fetch_add(1) % 2 == 1) {
        auto reply = std::make_shared<platform::ReplyHandle>(std::move(call.reply));
        spawn_detached(
            runtime.executor(),
            [reply, answer]() -> Task<void> {
              reply->resolve(answer);
              co_return;
            },
            "probe-reply");
        return;
      }
      call.reply.resolve(answer);
    } else if (call.command == "report") {
      probe_print("[probe] report " + std::get<nlohmann::json>(call.payload).dump());
      call.reply.resolve("null");
      reported = true;
    } else if (call.command == "listening") {
      call.reply.resolve("null");
      for (const char* name : {"probe-unwanted", "probe-wanted"})
        for (int i = 0; i < 3; ++i) (*shell_for_events)->emit_to_front_end(name, nlohmann::json{{"n", i}});
    } else if (call.command == "drawn_loaded" || call.command == "drawn_said") {
      probe_print(fmt::format("[probe] {} {}", call.command == "drawn_loaded" ? "loaded" : "said", call.window_label));
      call.reply.resolve("null");
    } else if (call.command == "front_mapped") {
      call.reply.resolve(mapped.has("front") ? "true" : "false");
    } else if (call.command == "shrunk") {
      (*shell_for_events)->reshape_to_page(call.window_label);
      probe_print("[probe] shrunk");
      call.reply.resolve("null");
    } else if (call.command == "closing") {
      probe_print("[probe] closing");
      call.reply.resolve("null");
    } else if (call.command == "events") {
      probe_print("[probe] events " + std::get<nlohmann::json>(call.payload).dump());
      call.reply.resolve("null");
    } else if (call.command == "bench") {
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard lock(bench.mutex);
      if (bench.last != std::chrono::steady_clock::time_point{} && bench.gaps_us.size() < bench.wanted)
        bench.gaps_us.push_back(std::chrono::duration<double, std::micro>(now - bench.last).count());
      bench.last = now;
      if (bench.gaps_us.size() == bench.wanted && !bench.printed) {
        bench.printed = true;
        auto sorted = bench.gaps_us;
        std::sort(sorted.begin(), sorted.end());
        probe_print(fmt::format("[probe] bench {} median {:.1f} p99 {:.1f}", sorted.size(), sorted[sorted.size() / 2],
                                sorted[sorted.size() * 99 / 100]));
      }
      call.reply.resolve("{}");
    } else {
      call.reply.reject(nlohmann::json(fmt::format("Command {} not found", call.command)));
    }
  });
  platform::WindowSpec spec = window::configured_window_spec(*main_window);
  spec.page = page == "probe" ? "index.html" : "index.html?" + page;
  spec.visible = true;
  if (page == "opaque") {
    spec = platform::WindowSpec{};
    spec.label = "opaque";
    spec.title = "opaque";
    spec.page = "opaque.html";
    spec.width = 600;
    spec.height = 400;
    spec.decorations = false;
    spec.background = 0x336699;
  }
  std::thread mapped_watch;
  std::atomic<bool> stop_watch{false};
  // A window of the "drawn" page, shown once its page says it drew.
  const auto drawn_window = [](const char* label, bool visible) {
    platform::WindowSpec held;
    held.label = label;
    held.title = label;
    held.page = "drawn.html";
    held.width = 300;
    held.height = 200;
    held.visible = visible;
    held.shown_when_page_drawn = true;
    return held;
  };
  if (page == "drawn") {
    mapped_watch = std::thread([&] { run_probe_mapped(**shell, stop_watch, mapped); });
    for (const auto& [label, visible] : {std::pair{"held", true}, {"hidden", false}, {"silent", true}}) {
      if (auto created = (*shell)->create_window(drawn_window(label, visible)); !created) {
        std::fprintf(stderr, "the window was not created: %s\n", created.error().message.c_str());
        return 1;
      }
    }
    spec.label = "held";
  } else if (page == "ended") {
    mapped_watch = std::thread([&] { run_probe_mapped(**shell, stop_watch, mapped); });
    Result<void> made = (*shell)->create_window(drawn_window("held", true));
    // Its first load has begun: WebKit ends the page's process under it.
    if (made)
      made = (*shell)->run_on_ui([] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* t = toplevels; t; t = t->next) {
          if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(t->data)), "held") != 0) continue;
          webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(t->data))));
          probe_print("[probe] ended held");
        }
        g_list_free(toplevels);
      });
    if (!made) {
      std::fprintf(stderr, "the window was not made: %s\n", made.error().message.c_str());
      return 1;
    }
    spec.label = "held";
  } else if (page == "front") {
    mapped_watch = std::thread([&] { run_probe_mapped(**shell, stop_watch, mapped); });
    platform::WindowSpec held;
    held.label = held.title = "held";
    held.page = "front.html";
    held.width = 400;
    held.height = 300;
    held.center = true;
    held.focus = false;
    held.shown_when_page_drawn = true;
    platform::WindowSpec front;
    front.label = front.title = "front";
    front.page = "front.html";
    front.width = 300;
    front.height = 200;
    front.center = true;
    front.transparent = true;
    front.decorations = false;
    front.visible = false;
    Result<void> made = (*shell)->create_window(held);
    if (made) made = (*shell)->set_focus("held");
    if (made) made = (*shell)->create_window(front);
    if (!made) {
      std::fprintf(stderr, "the windows were not made: %s\n", made.error().message.c_str());
      return 1;
    }
    spec.label = "held";
  } else if (auto created = (*shell)->create_window(spec); !created) {
    std::fprintf(stderr, "the window was not created: %s\n", created.error().message.c_str());
    return 1;
  }
  // An opaque window maps once its page has loaded.
  std::optional<std::uint64_t> xid;
  for (int i = 0; i < 600 && !(xid && *xid); ++i) {
    xid = (*shell)->native_window(spec.label).value_or(0);
    if (!*xid) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  probe_print(fmt::format("[probe] window {}", xid ? *xid : 0));
  if (page == "front") probe_print(fmt::format("[probe] front {}", (*shell)->native_window("front").value_or(0)));
  std::thread stress;
  std::atomic<bool> stop{false};
  if (page == "stress") {
    platform::WindowSpec opaque;
    opaque.label = "opaque";
    opaque.title = "opaque";
    opaque.page = "opaque.html";
    opaque.width = 300;
    opaque.height = 200;
    opaque.visible = false;
    if (auto created = (*shell)->create_window(opaque); !created) {
      std::fprintf(stderr, "the opaque window was not created: %s\n", created.error().message.c_str());
      return 1;
    }
    stress = std::thread([&] { run_probe_stress(**shell, pings, stop); });
  }
  if (page == "geometry") stress = std::thread([&] { run_probe_geometry(**shell, reported, stop); });
  if (page.starts_with("close")) {
    (*shell)->set_window_event_handler([](const platform::WindowEvent& e) {
      if (e.kind == platform::WindowEventKind::CloseRequested) probe_print("[probe] window-event close " + e.label);
      if (e.kind == platform::WindowEventKind::Destroyed) probe_print("[probe] window-event destroyed " + e.label);
    });
    stress = std::thread([&] {
      while (!reported && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (stop) return;
      // As the title bar's close button does: GTK sends the window a delete event.
      (void)(*shell)->run_on_ui([] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* t = toplevels; t; t = t->next)
          if (gtk_widget_get_mapped(GTK_WIDGET(t->data))) gtk_window_close(GTK_WINDOW(t->data));
        g_list_free(toplevels);
      });
    });
  }
  if (page == "shrink") {
    // The test has the pointer rest on the box meanwhile.
    stress = std::thread([&] {
      while (!reported && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (int i = 0; i < 30 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!stop) (*shell)->emit_to_front_end("probe-shrink", nlohmann::json::object());
    });
  }
  if (page == "opaque") {
    stress = std::thread([&] {
      while (!reported && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!stop) run_probe_menus(**shell);
      if (!stop) run_probe_caret(**shell);
    });
  }
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  for (const auto& line : log::recent_log_lines(400)) probe_print("[probe-log] " + line);
  stop = true;
  stop_watch = true;
  if (stress.joinable()) stress.join();
  if (mapped_watch.joinable()) mapped_watch.join();
  shell->reset();
  runtime.stop();
  return 0;
}
