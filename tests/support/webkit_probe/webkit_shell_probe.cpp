// A desktop-host process for the tests and the benchmark: the WebKitGTK
// shell with the program's "main" window, showing a small page that calls
// commands through the script message handler.
//
//   webkit_shell_probe <data folder> [page]
//
// page "probe" (default): the page shows a red box, calls "ping", turns the
// box green when the reply says pong, then calls "report" with what it saw
// (printed as "[probe] report <json>").
// page "bench": the page calls "bench" again each time the previous call is
// answered; every call's arrival is timed, and "[probe] bench <n> median
// <us> p99 <us>" is printed after the asked number of round trips.
//
// Prints "[probe] window <X11 id>" once the window exists and ends on
// SIGTERM or SIGINT.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/application_context.hpp"
#include "platform/linux/webkit_shell.hpp"

namespace {

using namespace ql;

constexpr std::string_view kProbePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<style>html,body{margin:0;background:transparent}
#box{position:absolute;left:0;top:0;width:120px;height:40px;background:rgb(255,0,0)}</style>
</head><body><div id="box"></div><script src="/probe.js"></script></body></html>)HTML";

constexpr std::string_view kProbeScript = R"JS((async () => {
  const handler = window.webkit.messageHandlers.ql;
  const call = async (cmd, args) => JSON.parse(String(await handler.postMessage(JSON.stringify({ kind: "invoke", cmd, args }))));
  const host = window.__QL_HOST__;
  if (location.search.includes("bench")) {
    for (;;) await call("bench", {});
  }
  const reply = await call("ping", { from: host ? host.label : null });
  const pong = reply.ok && reply.value && reply.value.pong === true;
  document.getElementById("box").style.background = pong ? "rgb(0,255,0)" : "rgb(0,0,255)";
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await call("report", { host, reply, transparentBody: getComputedStyle(document.body).backgroundColor });
})();
)JS";

void probe_print(const std::string& line) {
  static std::mutex print_mutex;
  std::lock_guard lock(print_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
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
  options.app_scheme = [](const platform::SchemeRequest& r) {
    platform::SchemeResponse answer;
    answer.status = 200;
    if (r.path == "/index.html") {
      answer.media_type = "text/html";
      answer.body = std::string(kProbePage);
    } else if (r.path == "/probe.js") {
      answer.media_type = "text/javascript";
      answer.body = std::string(kProbeScript);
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
  (*shell)->set_command_handler([&bench](platform::Invocation call) {
    if (call.command == "ping") {
      call.reply.resolve(nlohmann::json{{"pong", true}, {"label", call.window_label}}.dump());
    } else if (call.command == "report") {
      probe_print("[probe] report " + std::get<nlohmann::json>(call.payload).dump());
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
  platform::WebWindowSpec spec;
  spec.label = main_window->label;
  spec.title = main_window->title;
  spec.page = page == "bench" ? "index.html?bench" : "index.html";
  spec.width = static_cast<int>(main_window->inner_width);
  spec.height = static_cast<int>(main_window->inner_height);
  spec.resizable = main_window->resizable;
  spec.decorations = main_window->decorations;
  spec.transparent = main_window->transparent;
  spec.always_on_top = main_window->always_on_top;
  spec.visible_on_all_workspaces = main_window->visible_on_all_workspaces;
  spec.skip_taskbar = main_window->skip_taskbar;
  spec.visible = true;
  spec.focus = main_window->focus;
  spec.focusable = main_window->focusable;
  if (auto created = (*shell)->create_window(spec); !created) {
    std::fprintf(stderr, "the window was not created: %s\n", created.error().message.c_str());
    return 1;
  }
  auto xid = (*shell)->native_window("main");
  probe_print(fmt::format("[probe] window {}", xid ? *xid : 0));
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  shell->reset();
  runtime.stop();
  return 0;
}
