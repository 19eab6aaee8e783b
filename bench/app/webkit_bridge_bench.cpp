// Command round trip through the desktop host's WebKitGTK script bridge: a
// page in a WebKitGTK window calls a trivial command through the script
// message handler "ql" and calls again as soon as the reply arrives; the
// time between two arrivals is one whole round trip (page -> core -> page).
// Median and p99 over many calls (goal p99 < 1 ms). Runs its own Xvfb.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "platform/linux/webkit_shell.hpp"

// Starts a private X server, opens a window whose page calls the command handler in an endless
// loop, and measures the gaps between handler entries. The page drives the pace: resolving one
// reply is what lets it send the next call. The handler and main share the counters and the gap
// list under one mutex, and a condition variable tells main when 5,000 gaps are in. The display
// must exist before the shell starts and is shut down after the shell and runtime are gone.
extern char** environ;

using SteadyClock = std::chrono::steady_clock;
using namespace ql;

namespace {

constexpr std::string_view kWebBenchPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script src="/bench.js"></script></body></html>)HTML";

// Awaiting each reply keeps exactly one call in flight, so an arrival gap covers one full round
// trip. A reply that is not ok ends the loop; main then sees no further arrivals and runs into its
// timeout.
constexpr std::string_view kWebBenchScript = R"JS((async () => {
  const handler = window.webkit.messageHandlers.ql;
  for (;;) {
    const reply = JSON.parse(String(await handler.postMessage(JSON.stringify({ kind: "invoke", cmd: "get_startup_mode", args: {} }))));
    if (!reply.ok) break;
  }
})();
)JS";

double web_percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Truncates to an existing element: 5,000 gaps at p = 0.99 give 0.99 * 4999 = 4949.01, so index
  // 4949. The list must not be empty.
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Xvfb on a display it picks; its pid, and the display name in `display`.
pid_t start_bench_xvfb(std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // The child inherits the pipe's write end under the same descriptor number, so that number can
  // be passed as text for Xvfb to write its display to.
  const std::string fd_text = std::to_string(fds[1]);
  std::vector<std::string> argv_text = {"Xvfb", "-displayfd", fd_text, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  // These pointers refer to the strings in argv_text, which must stay unchanged until the spawn
  // call has returned.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its copy of the write end; otherwise read would never report end of
  // file if Xvfb exited without writing a number.
  close(fds[1]);
  std::string number;
  // The number may arrive in pieces, so reading goes on until the newline. The 10 s limit applies
  // to each wait, not to the whole loop.
  while (pid > 0 && number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // Without the newline the number may be cut off, so it is not used; a child that did start is
  // killed and reaped.
  if (number.find('\n') == std::string::npos) {
    if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    return -1;
  }
  // For example, "99\n" becomes ":99".
  display = ":" + number.substr(0, number.find('\n'));
  return pid;
}

}  // namespace

int main() {
  std::string display;
  const pid_t xvfb = start_bench_xvfb(display);
  if (xvfb < 0) {
    std::printf("cannot start Xvfb (scripts/setup.sh installs it)\n");
    return 1;
  }
  // The environment must be set before the shell starts, since GTK picks its display from it.
  // Removing WAYLAND_DISPLAY keeps the window off a desktop session's Wayland compositor.
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("NO_AT_BRIDGE", "1", 1);
  char data_template[] = "/tmp/ql-webkit-bench-XXXXXX";
  // mkdtemp fills in the template in place and returns a pointer to it, or null on failure, hence
  // the checks before data_dir is used.
  const char* data_dir = mkdtemp(data_template);

  const int n = 5000;
  const int warm = 300;
  std::mutex mutex;
  std::condition_variable done_cv;
  // Declared outside the inner scope because the handler refers to it and the results are printed
  // after the shell and runtime are destroyed.
  std::vector<double> gaps;
  SteadyClock::time_point last{};
  int arrivals = 0;
  {
    Runtime rt(RuntimeOptions{.workers = 4});
    platform::WebKitShellOptions options;
    options.version = "0.4.1";
    options.identifier = "com.quillory.recorder";
    if (data_dir) options.data_dir = data_dir;
    options.app_scheme = [](const platform::SchemeRequest& r) {
      platform::SchemeResponse answer{200, "text/html", {}, std::string(kWebBenchPage), std::nullopt};
      if (r.path == "/bench.js") answer = {200, "text/javascript", {}, std::string(kWebBenchScript), std::nullopt};
      return answer;
    };
    auto shell = platform::WebKitShell::start(rt, std::move(options));
    if (!shell) {
      std::printf("the WebKitGTK shell did not start: %s\n", shell.error().message.c_str());
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
      return 1;
    }
    (*shell)->set_command_handler([&](platform::Invocation call) {
      // Taken before the lock, so waiting for the mutex does not shift the arrival time.
      const auto now = SteadyClock::now();
      {
        std::lock_guard lock(mutex);
        // The first 300 arrivals only update last; arrival 301 records the first gap, measured
        // from arrival 300. The size limit holds the list at n while the page keeps calling, so
        // the equality tests stay true.
        if (++arrivals > warm && static_cast<int>(gaps.size()) < n)
          gaps.push_back(std::chrono::duration<double, std::micro>(now - last).count());
        last = now;
        if (static_cast<int>(gaps.size()) == n) done_cv.notify_all();
      }
      // Resolved after the lock is released, as this reply sets off the next call.
      call.reply.resolve(R"({"mode":"normal"})");
    });
    platform::WindowSpec spec{.label = "main", .title = "Dozovoza", .width = 350, .height = 64,
                                 .resizable = false, .decorations = false, .transparent = true};
    if (auto created = (*shell)->create_window(spec); !created) {
      std::printf("the window was not created: %s\n", created.error().message.c_str());
      return 1;
    }
    std::unique_lock lock(mutex);
    const bool finished =
        done_cv.wait_for(lock, std::chrono::minutes(5), [&] { return static_cast<int>(gaps.size()) == n; });
    // Released before the shell is torn down, so a handler call still in progress can get the
    // mutex and finish.
    lock.unlock();
    (*shell).reset();
    rt.stop();
    if (!finished) {
      std::printf("WebKitGTK round trips stopped after %zu calls\n", gaps.size());
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
      return 1;
    }
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, so the results still get
  // printed.
  if (data_dir) std::filesystem::remove_all(data_dir, ignored);
  std::printf("WebKitGTK script bridge command round trip (postMessage with reply, trivial command): median %.1f us, "
              "p99 %.1f us over %d calls (goal p99 < 1000 us)\n",
              web_percentile(gaps, 0.5), web_percentile(gaps, 0.99), n);
  return 0;
}
