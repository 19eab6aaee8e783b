// The recording SDK's agent sending 100,000 events as fast as it can, read
// by the real bridge on a multi-threaded runtime: the agent (the fake SDK
// agent, a child process) answers "init", floods "participant-rects"
// events, then reports a recording for the window "flood-end". Right after
// "init" the bench sends the next command, whose reply the agent writes
// after the whole flood. Reported: this process's resident memory before
// the flood, after it and at its peak (VmHWM, reset before), the time the
// next command took to be answered and the time until the last event's
// effect was seen, and how many events reached the windows (the bus). The
// figures the issue names for the program before the bound: 274 MiB before
// and 415 MiB after, the next command timed out (10 s).
//
// Run the release build: under the debug preset's address sanitizer the
// freed memory it holds back (its quarantine, up to 256 MiB) and its slower
// allocator dominate every figure.
//
// Usage: bench_agent_flood [events, default 100000]

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "audio/monotonic_millis.hpp"
#include "core/event_bus.hpp"
#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "dazize_desktop/agent_protocol.hpp"
#include "dazize_desktop/bridge.hpp"
#include "dazize_desktop/bridge_commands.hpp"
#include "dazize_desktop/sdk_lookup.hpp"
#include "process_memory.hpp"

using namespace ql;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

using ql::bench::reset_peak;
using ql::bench::status_kib;

// An SDK folder around the fake agent that floods `events` after "init".
fs::path sdk_folder(long events) {
  const fs::path dir = fs::temp_directory_path() / ("agent-flood-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "gstreamer-1.0");
  fs::create_symlink(QL_FAKE_SDK_AGENT, dir / "kestrun");
  std::ofstream(dir / "libdazize_desktop_sdk.so") << "";
  std::ofstream(dir / "package.json") << nlohmann::json{{"name", "desktop-sdk"}, {"version", "1.2.3"}}.dump();
  std::ofstream(dir / "fake-agent.json") << nlohmann::json{{"flood_after_init", events}}.dump();
  return dir;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  const long events = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100'000;
  const fs::path dir = sdk_folder(events);
  int status = 0;
  {
    Runtime rt(RuntimeOptions{.workers = 2, .blocking_threads = 2});
    EventBus bus;
    std::atomic<long> forwarded{0};
    (void)bus.listen("dazize-desktop-sdk-participant-rects", [&](const std::string&, const EventBus::Payload&) { ++forwarded; });
    dazize_desktop::AgentLauncher launcher;
    launcher.locator.env = [folder = dir.string()](std::string_view name) -> std::optional<std::string> {
      if (name == dazize_desktop::kSdkDirVariable) return folder;
      return std::nullopt;
    };
    auto bridge = std::make_shared<dazize_desktop::DazizeDesktopBridge>(
        rt, bus, audio::MonotonicMillis::since_process_start(rt.clock()), std::move(launcher),
        std::make_shared<dazize_desktop::SdkPresenceStore>());

    reset_peak();
    const long before = status_kib("VmRSS");
    const auto started = SteadyClock::now();
    auto initialised = rt.block_on(dazize_desktop::init_bridge(*bridge, {}), std::chrono::seconds(60));
    if (!initialised) {
      std::printf("init failed: %s\n", initialised.error().message.c_str());
      return 1;
    }
    // The next command, sent while the flood comes in.
    const auto asked = SteadyClock::now();
    auto reply = rt.block_on(bridge->send_command("prepareDesktopAudioRecording", nlohmann::json::object()),
                             std::chrono::seconds(120));
    const double reply_s = std::chrono::duration<double>(SteadyClock::now() - asked).count();
    // The flood's last event, "recording-started" for "flood-end".
    double flood_s = -1;
    for (auto give_up = SteadyClock::now() + std::chrono::minutes(5); SteadyClock::now() < give_up;) {
      if (bridge->state.lock_blocking()->active_recording_window_id == std::optional<std::string>("flood-end")) {
        flood_s = std::chrono::duration<double>(SteadyClock::now() - started).count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const long after = status_kib("VmRSS");
    const long peak = status_kib("VmHWM");
    std::printf("%ld agent events\n", events);
    std::printf("  resident memory: %.1f MiB before, %.1f MiB after (%+.1f MiB), peak %.1f MiB (%+.1f MiB)\n",
                mib(before), mib(after), mib(after - before), mib(peak), mib(peak - before));
    std::printf("  next command answered in %.3f s (%s)\n", reply_s,
                reply ? "ok" : reply.error().message.c_str());
    std::printf("  whole flood read in %.3f s%s\n", flood_s, flood_s < 0 ? " (its last event never came)" : "");
    std::printf("  events forwarded to the windows: %ld (burst %zu, then %.0f/s)\n", forwarded.load(),
                dazize_desktop::kEventForwardBurst, dazize_desktop::kEventForwardsPerSecond);
    std::printf("  reference (the program before the bounds): 274 MiB -> 415 MiB, the next command timed out\n");
    status = reply && flood_s >= 0 ? 0 : 1;
    bridge.reset();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
