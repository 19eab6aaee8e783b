// Command surface figures on the real runtime and the simulated shell:
//  - round trip of a trivial runtime command (test_command): from the
//    shell's invoke to the reply in the caller's hands, median and p99;
//  - the same for a trivial inline command (has_notch), for comparison;
//  - 10,000 invocations in flight at once from 4 caller threads: every one
//    must be answered (none lost), with the time until the last reply;
//  - the table lookup alone (hit and miss).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/event_bus.hpp"
#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/sim/sim_shell.hpp"

using SteadyClock = std::chrono::steady_clock;

namespace {

// app is built from the five members above it, so it must stay last: members are constructed in
// declaration order and destroyed in reverse, which makes app the first to go.
struct Surface {
  ql::Runtime runtime{ql::RuntimeOptions{}};
  ql::platform::SimShell shell;
  ql::StateRegistry state;
  ql::EventBus events;
  ql::SettingsStores settings;
  ql::platform::AppHandle app{runtime, shell, state, events, settings};
  // Runs once all members exist. The window and the command table must be in place before the
  // first invoke.
  Surface() {
    shell.add_window("main");
    ql::commands::install_command_surface(app);
  }
};

// Takes v by value, so the caller's samples keep their order. The index is cut down to a whole
// number: of 20,000 samples, p 0.99 gives 0.99 * 19,999 = 19,799.01, so element 19,799. v must
// hold at least one sample, since size() - 1 wraps at zero.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

void round_trip(Surface& s, const char* command, int n) {
  std::vector<double> us;
  us.reserve(n);
  // The first 1,000 calls are a warm-up and are not recorded: n = 20,000 makes 21,000 calls and
  // keeps 20,000 times.
  for (int i = 0; i < n + 1000; ++i) {
    auto start = SteadyClock::now();
    auto rx = s.shell.invoke(command, nlohmann::json::object());
    auto reply = rx.recv_blocking(SteadyClock::now() + std::chrono::seconds(5));
    auto end = SteadyClock::now();
    // A missing reply and an unsuccessful one both end this command's run without figures, so a
    // timeout cannot slip into the percentiles.
    if (!reply || !reply->success) {
      std::printf("%s: call %d failed\n", command, i);
      return;
    }
    if (i >= 1000) us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  // The inline or runtime label is read from the command table, so it follows the entry if its
  // mode changes.
  std::printf("round trip %-12s (%s): median %.2f us, p99 %.2f us over %d calls\n", command,
              ql::commands::find_command(command)->mode == ql::commands::Mode::Inline ? "inline" : "runtime",
              percentile(us, 0.5), percentile(us, 0.99), n);
}

// Each caller thread appends only to its own inner vector, and the outer one is sized beforehand,
// so no lock is needed. The division is whole (10,000 / 4 = 2,500 each), so total should be a
// multiple of threads for the printed rate to hold.
void concurrent(Surface& s, int total, int threads) {
  std::vector<std::vector<ql::OneShotReceiver<ql::platform::Reply>>> receivers(threads);
  auto start = SteadyClock::now();
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < total / threads; ++i)
        receivers[t].push_back(s.shell.invoke(i % 2 ? "test_command" : "get_calendars", nlohmann::json::object()));
    });
  }
  // The join must come before the receivers are read, as the callers are still appending until
  // then.
  for (auto& c : callers) c.join();
  auto dispatched = SteadyClock::now();
  int answered = 0, lost = 0;
  for (auto& list : receivers) {
    for (auto& rx : list) {
      // Receivers are drained in order, each with its own 10 s deadline. An unsuccessful reply
      // counts as lost too.
      auto reply = rx.recv_blocking(SteadyClock::now() + std::chrono::seconds(10));
      if (reply && reply->success) {
        ++answered;
      } else {
        ++lost;
      }
    }
  }
  auto end = SteadyClock::now();
  std::printf("%d concurrent runtime invocations from %d threads: %d answered, %d lost; all dispatched after "
              "%.1f ms, last reply after %.1f ms (%.0f calls/s)\n",
              total, threads, answered, lost, std::chrono::duration<double, std::milli>(dispatched - start).count(),
              std::chrono::duration<double, std::milli>(end - start).count(),
              total / std::chrono::duration<double>(end - start).count());
}

void lookup(int n) {
  // The last name differs from the second only in its capital letter, so it shows whether the
  // lookup minds case.
  const char* names[] = {"test_command", "start_recording", "upsert_quillory_summary_template", "Start_recording"};
  for (const char* name : names) {
    auto start = SteadyClock::now();
    std::size_t found = 0;
    // Adding up the results, which are used below, keeps the compiler from dropping the lookups.
    for (int i = 0; i < n; ++i) found += ql::commands::find_command(name) != nullptr;
    auto ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count() / n;
    std::printf("lookup %-34s %s: %.1f ns\n", name, found ? "hit " : "miss", ns);
  }
}

}  // namespace

int main() {
  Surface surface;
  // hardware_concurrency() may return 0, hence the floor of 2. The figure is computed here, not
  // read from the runtime.
  std::printf("runtime workers: %u\n", std::max(2u, std::thread::hardware_concurrency()));
  round_trip(surface, "test_command", 20000);
  round_trip(surface, "has_notch", 20000);
  concurrent(surface, 10000, 4);
  lookup(1000000);
  return 0;
}
