// What the windowed program's pages cost in memory: the proportional set
// size (PSS) of the whole process tree (the core and every WebKit process
// it starts) on a private desktop and sound server.
//
// The run is a user's first start: the floating bar, the dashboard and the
// first-run setup open. 60 s after the program said it was ready, the tree
// is measured (the target: under 200 MB). Then a scripted stretch of use
// runs its flows several times, through the program's test bridge as the
// windowed tests drive it, and after each flow the tree is measured again,
// beside the figure of the first start (the target for the pages' web
// processes: within 20 % of it after each flow):
//
//   a recording        the tray's "Start Recording", 30 s of speech-like
//                      sound, "Stop Recording"; the dashboard shows the
//                      recording's page meanwhile
//   the recording      the latest recording's page, opened as a
//                      notification would open it (its transcript, its
//                      summary panel)
//   settings           each settings tab in turn
//   screen recording   the "New Screen Recording" window opened, then closed
//
//   bench_pages_memory [--rounds=N] [--first-start-only]   (N: default 4)
//
// Needs Xvfb, dbus-daemon, pulseaudio and pacat; says which is missing.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"
#include "process_memory.hpp"
#include "program/private_desktop.hpp"

namespace {

using namespace ql::bench;
using nlohmann::json;

constexpr double kFirstStartTargetMb = 200.0;
constexpr double kGrowthTarget = 0.20;
constexpr auto kAfterReady = 60s;
constexpr auto kSettle = 10s;
int g_rounds = 4;
bool g_first_start_only = false;

double mb(long kib) { return static_cast<double>(kib) / 1024.0; }

struct Snapshot {
  std::string step;
  long tree_kib = 0;
  long web_kib = 0;  // the pages' web processes together
  std::vector<ProcessMemory> processes;
};

Snapshot snapshot(pid_t root, std::string step) {
  Snapshot s{std::move(step), 0, 0, tree_memory(root)};
  std::sort(s.processes.begin(), s.processes.end(), [](const auto& a, const auto& b) {
    return a.name != b.name ? a.name < b.name : a.number < b.number;
  });
  for (const auto& p : s.processes) {
    s.tree_kib += p.pss_kib;
    if (p.name.starts_with("WebKitWebProces")) s.web_kib += p.pss_kib;
  }
  return s;
}

// The program's commands and controls through its loopback test bridge.
class Bridge {
 public:
  Bridge(std::string origin, std::string token) : origin_(std::move(origin)), token_(std::move(token)) {}

  json invoke(const std::string& command, json args = json::object()) {
    return post("/invoke", json{{"cmd", command}, {"args", std::move(args)}, {"label", "main"}});
  }
  // An event to the pages, as the core or the tray would send it.
  json emit(const std::string& event, json payload = json::object()) {
    return post("/control", json{{"action", "emit"}, {"event", event}, {"payload", std::move(payload)}});
  }

 private:
  json post(const std::string& path, const json& body) {
    return runtime_.block_on(
        [&]() -> ql::Task<json> {
          ql::net::HttpRequest request{.method = "POST",
                                       .url = origin_ + path,
                                       .headers = ql::net::Headers{{"x-ql-token", token_},
                                                                   {"Content-Type", "application/json"}},
                                       .body = body.dump()};
          auto res = co_await client_.send(std::move(request));
          if (!res) co_return json{{"ok", false}, {"error", res.error().message}};
          auto text = co_await res->text();
          co_return json::parse(text ? *text : std::string("null"), nullptr, false);
        },
        std::chrono::milliseconds(60s));
  }

  std::string origin_, token_;
  ql::Runtime runtime_{ql::RuntimeOptions{1, 1}};
  ql::net::HttpClient client_;
};

// The newest recording's id in a list_recordings reply, or "".
std::string newest_recording(const json& reply) {
  const json value = reply.value("value", json());
  const json list = value.is_array() ? value : value.value("recordings", json::array());
  if (!list.is_array() || list.empty() || !list.front().is_object()) return {};
  return list.front().value("id", "");
}

struct Outcome {
  Snapshot first_start;
  std::vector<Snapshot> flows;
  std::string failure;
};

Outcome run_once() {
  Outcome outcome;
  Machine machine;
  if (!machine.start("pages_memory_bench")) {
    outcome.failure = "the private desktop and sound server could not start (see above)";
    return outcome;
  }
  const fs::path home = machine.dir / "home";
  for (const char* sub : {"data", "config", "cache", "runtime"}) fs::create_directories(home / sub);
  ::chmod((home / "runtime").c_str(), 0700);
  const std::map<std::string, std::string> env{
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_RUNTIME_DIR", (home / "runtime").string()},
      {"DISPLAY", machine.display},
      {"DBUS_SESSION_BUS_ADDRESS", machine.bus},
      {"PULSE_SERVER", machine.pulse},
      // Nothing the measured program does leaves the machine.
      {"QL_REFUSE_OUTSIDE_HOSTS", "1"},
      {"NO_AT_BRIDGE", "1"},
  };
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return outcome;
  Child program;
  program.pid = spawn({QL_PROGRAM_PATH, "--test-bridge"}, env, out[1], machine.dir / "program.log");
  ::close(out[1]);
  static const std::regex bridge_line(R"(\[bridge\] (http://127\.0\.0\.1:\d+) token ([0-9a-f]+))");
  std::optional<std::pair<std::string, std::string>> address;
  bool ready = false;
  for (auto give_up = std::chrono::steady_clock::now() + 120s; !ready && std::chrono::steady_clock::now() < give_up;) {
    auto line = read_line(out[0], 1s);
    if (!line) continue;
    std::smatch m;
    if (std::regex_search(*line, m, bridge_line)) address = std::pair{m[1].str(), m[2].str()};
    ready = line->find("[host] ready") != std::string::npos;
  }
  if (!ready || !address) {
    outcome.failure = "the program never said it was ready, or gave no bridge";
    return outcome;
  }
  // The program's output is read on, so that it never blocks on a full pipe.
  std::atomic<bool> reading{true};
  std::thread drain([fd = out[0], &reading] {
    while (reading) (void)read_line(fd, 500ms);
  });
  std::this_thread::sleep_for(kAfterReady);
  outcome.first_start = snapshot(program.pid, "first start, 60 s after ready");
  Bridge bridge(address->first, address->second);
  for (int round = 1; round <= (g_first_start_only ? 0 : g_rounds); ++round) {
    const auto measured = [&](const char* flow) {
      std::this_thread::sleep_for(kSettle);
      outcome.flows.push_back(snapshot(program.pid, fmt::format("round {}: {}", round, flow)));
    };
    bridge.emit("tray-start-recording");
    std::this_thread::sleep_for(30s);
    bridge.emit("tray-stop-recording");
    measured("a recording");

    if (const std::string id = newest_recording(bridge.invoke("list_recordings")); !id.empty()) {
      bridge.emit("select-recording", {{"id", id}});
      std::this_thread::sleep_for(8s);
    }
    measured("the recording's page");

    for (const char* tab : {"general", "dictation", "integrations", "ai", "about"}) {
      bridge.emit("open-settings-modal", {{"tab", tab}});
      std::this_thread::sleep_for(3s);
    }
    measured("settings");

    bridge.invoke("open_screen_recording_window");
    std::this_thread::sleep_for(10s);
    bridge.invoke("close_screen_recording_window");
    measured("screen recording window");
  }
  reading = false;
  drain.join();
  program.stop(SIGTERM);
  ::close(out[0]);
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

void print_snapshot(const Snapshot& s, long first_web_kib) {
  std::cout << fmt::format("{:<40} tree {:7.1f} MB   web processes {:7.1f} MB ({:+.0f} % of the first start)\n", s.step,
                           mb(s.tree_kib), mb(s.web_kib),
                           first_web_kib > 0 ? 100.0 * static_cast<double>(s.web_kib - first_web_kib) /
                                                   static_cast<double>(first_web_kib)
                                             : 0.0);
}

}  // namespace

BENCHMARK(BM_WindowedProgramPagesMemory)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("--rounds=")) g_rounds = std::max(1, std::atoi(a.c_str() + 9));
    else if (a == "--first-start-only") g_first_start_only = true;
    else rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_outcome.failure.empty()) return 1;
  const Snapshot& first = g_outcome.first_start;
  std::cout << "The first start, 60 s after ready, by process (PSS):\n";
  for (const auto& p : first.processes)
    std::cout << fmt::format("  {:<18} #{:<3} pid {:>7}  {:7.1f} MB\n", p.name, p.number, p.pid, mb(p.pss_kib));
  std::cout << fmt::format("  {:<38}  {:7.1f} MB (target under {:.0f} MB: {})\n", "whole tree", mb(first.tree_kib),
                           kFirstStartTargetMb, mb(first.tree_kib) < kFirstStartTargetMb ? "met" : "not met");
  if (g_outcome.flows.empty()) return 0;
  std::cout << "After each flow:\n";
  print_snapshot(first, first.web_kib);
  bool within = true;
  for (const auto& s : g_outcome.flows) {
    print_snapshot(s, first.web_kib);
    within = within && static_cast<double>(s.web_kib) <= (1.0 + kGrowthTarget) * static_cast<double>(first.web_kib);
  }
  std::cout << fmt::format("the web processes stayed within {:.0f} % of the first start after every flow: {}\n",
                           100 * kGrowthTarget, within ? "yes" : "no");
  const Snapshot& last = g_outcome.flows.back();
  std::cout << "After the last flow, by process (PSS):\n";
  for (const auto& p : last.processes)
    std::cout << fmt::format("  {:<18} #{:<3} pid {:>7}  {:7.1f} MB\n", p.name, p.number, p.pid, mb(p.pss_kib));
  return 0;
}
