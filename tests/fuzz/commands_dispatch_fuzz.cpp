// Every command of the front end's surface, called the way a hostile or
// broken front end could call it, on a program that went through its
// normal start (database, settings, shared state). Every invocation must
// get exactly one reply (a JSON text on success, a JSON string on failure)
// without crashing, hanging, leaking or tripping the sanitizers.
//
// A run first sweeps the table: each wired command with rounds of hostile
// values for its own arguments (numbers at and past every integer width, not
// a number and the infinities, empty, huge, malformed and path-like texts,
// deep and wide structures), then sends random names and payloads for the
// rest of its budget. Nothing leaves the machine: hosts other than loopback
// are refused, no program is found on the search path, and the program's
// files live under a temporary home.
//
// LLVMFuzzerTestOneInput lets a coverage-guided driver link it; without
// QL_FUZZ_EXTERNAL_DRIVER it is its own bounded random driver, timed and
// seeded from the environment (fuzz_run.hpp).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/background_tasks.hpp"
#include "app/setup_app.hpp"
#include "app/startup_neighbours.hpp"
#include "commands/dispatch.hpp"
#include "core/runtime.hpp"
#include "fuzz/fuzz_run.hpp"
#include "net/endpoint.hpp"
#include "platform/sim/sim_launch_at_login.hpp"
#include "platform/sim/sim_tray.hpp"
#include "support/program_services.hpp"
#include "support/real_app.hpp"

namespace {

using nlohmann::json;
using ql::commands::ValueKind;

// Reads the fuzzer's bytes as a stream of choices.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return v;
  }
  std::string text(std::size_t max) {
    std::size_t n = byte() % (max + 1);
    std::string s;
    for (std::size_t i = 0; i < n && !empty(); ++i) s.push_back(static_cast<char>(byte()));
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// ---- hostile values ----

// Numbers a body may turn into another width, scale, round or subtract:
// the edges of every integer width and what lies just past them, and the
// doubles no arithmetic survives (an in-process caller can hand over not a
// number and the infinities even where JSON text cannot spell them).
std::vector<json> hostile_numbers() {
  const double inf = std::numeric_limits<double>::infinity();
  return {json(2147483648.0),
          json(-2147483649.0),
          json(std::int64_t{2147483647}),
          json(std::int64_t{-2147483648}),
          json(std::uint64_t{4294967296}),
          json(std::numeric_limits<std::int64_t>::max()),
          json(std::numeric_limits<std::int64_t>::min()),
          json(std::numeric_limits<std::uint64_t>::max()),
          json(9.3e18),
          json(1e308),
          json(-1e308),
          json(std::numeric_limits<double>::quiet_NaN()),
          json(inf),
          json(-inf),
          json(-0.0),
          json(std::numeric_limits<double>::denorm_min()),
          json(std::int64_t{0}),
          json(std::int64_t{-1}),
          json(0.5),
          json(std::int64_t{255}),
          json(std::int64_t{256})};
}

// Texts a body may take for a name, an id, a path, a URL, a query or a
// format. Absolute paths stay inside the run's temporary home, so a body
// that wrongly acts on one touches nothing of the machine's.
std::vector<json> hostile_texts(const std::filesystem::path& home) {
  return {json(""),
          json(" \t\n"),
          json("."),
          json(".."),
          json("../../../.."),
          json("/"),
          json("a/b"),
          json("..\\..\\x"),
          json((home / "decoy").string()),
          json((home / "decoy" / ".." / ".." / "x.wav").string()),
          json("~"),
          json(std::string(65536, 'a')),
          json(std::string("\xff\xfe\xc3", 3)),
          json(std::string("a\0b", 3)),
          json("%s%n%x{}{0}"),
          json("'; DROP TABLE recordings; --"),
          json("\" OR 1=1 --"),
          json("\u202e\u0000"),
          json("imported:../../x"),
          json("http://example.invalid/x"),
          json("file:///etc/passwd"),
          json("-1"),
          json("NaN"),
          json("null")};
}

// Values of no particular kind: nothing, the wrong kinds, and structures
// deep or wide enough to test recursion and copying.
std::vector<json> hostile_structures() {
  json deep = json::array();
  for (int i = 0; i < 200; ++i) deep = json::array({deep});
  json wide = json::array();
  for (int i = 0; i < 10'000; ++i) wide.push_back(i);
  json odd_keys = json::object({{"", 1}, {"__proto__", json::object()}, {std::string(1024, 'k'), nullptr}});
  return {json(nullptr), json(true), json::array(), json::object(), deep, wide, odd_keys};
}

struct Hostile {
  std::vector<json> numbers;
  std::vector<json> texts;
  std::vector<json> structures;
  std::size_t rounds() const { return std::max({numbers.size(), texts.size(), structures.size()}); }
};

const json& pick(const std::vector<json>& values, std::size_t round) { return values[round % values.size()]; }

// A hostile value of the kind `type` expects (so it gets past decoding and
// reaches the body), and now and then of another kind.
json hostile_value(const Hostile& h, const ql::commands::ValueType& type, std::size_t round) {
  if (round % 11 == 10) return pick(h.structures, round / 11);
  switch (type.kind) {
    case ValueKind::String: return pick(h.texts, round);
    case ValueKind::Bool: return round % 2 == 0;
    case ValueKind::U8:
    case ValueKind::U32:
    case ValueKind::I32:
    case ValueKind::I64:
    case ValueKind::U64:
    case ValueKind::F64: return pick(h.numbers, round);
    case ValueKind::Enum:
      if (!type.choices.empty() && round % 3 != 0) return std::string(type.choices[round % type.choices.size()]);
      return pick(h.texts, round);
    case ValueKind::List: {
      json list = json::array();
      const ql::commands::ValueType element{type.element, ValueKind::None, type.name, type.choices, nullptr};
      for (std::size_t i = 0; i < 1 + round % 3; ++i) list.push_back(hostile_value(h, element, round + i));
      return list;
    }
    case ValueKind::Record:
    case ValueKind::Json:
    case ValueKind::None: break;
  }
  switch (round % 3) {
    case 0: return pick(h.structures, round);
    case 1: return json::object({{"id", pick(h.texts, round)}, {"value", pick(h.numbers, round)}});
    default: return pick(h.texts, round);
  }
}

json random_value(Bytes& in, int depth) {
  switch (in.byte() % (depth > 3 ? 8 : 10)) {
    case 0: return nullptr;
    case 1: return in.byte() % 2 == 0;
    case 2: return static_cast<std::int64_t>(in.u64());
    case 3: return in.u64();
    case 4: {
      double d;
      auto bits = in.u64();
      std::memcpy(&d, &bits, sizeof d);
      return d;  // not a number and the infinities included
    }
    case 5: return static_cast<std::int64_t>(static_cast<std::int8_t>(in.byte()));
    case 6:
    case 7: {
      // Mostly valid UTF-8; now and then raw bytes.
      auto s = in.text(24);
      if (in.byte() % 4 != 0)
        for (auto& c : s) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
      return s;
    }
    case 8: {
      json a = json::array();
      for (int n = in.byte() % 5; n > 0 && !in.empty(); --n) a.push_back(random_value(in, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      for (int n = in.byte() % 5; n > 0 && !in.empty(); --n) o[in.text(8)] = random_value(in, depth + 1);
      return o;
    }
  }
}

// ---- the program under fuzzing ----

// The program after its normal start, on the simulated shell, its files
// under the temporary home.
struct Surface : ql::test::RealApp {
  ql::test::ProgramServices services;
  std::optional<ql::app::StandInNeighbours> neighbours;

  Surface() : RealApp(ql::Runtime::manual(2)) {
    ql::net::set_outside_hosts_refused(true);
    // Programs the bodies would start by name (the system's Python for the
    // CTranslate2 fetch, the local model runner, the desktop opener) are
    // not found: nothing outside the process runs, and a command that would
    // wait for one answers at once.
    const auto no_programs = home.root() / "no-programs";
    std::filesystem::create_directories(no_programs);
    ::setenv("PATH", no_programs.c_str(), 1);
    ::setenv("HF_HUB_OFFLINE", "1", 1);
    for (const char* label : {"main", "dashboard", "dictation", "setup"}) shell.add_window(label);
    state.manage<ql::platform::Tray>(std::make_shared<ql::platform::SimTray>());
    state.manage<ql::platform::LaunchAtLogin>(std::make_shared<ql::platform::SimLaunchAtLogin>());
    // The services records, as the program wires them before its commands.
    services = ql::test::manage_program_services(app);
    neighbours.emplace(*services.window, *services.app);
    ql::commands::install_command_surface(app);
    ql::app::SetupOptions options;
    options.args = {"quillory-recorder"};
    options.neighbours = &*neighbours;
    options.services = services.app;
    options.running_version = "0.0.0";
    if (auto started = ql::app::setup_app(app, options); !started) {
      std::fprintf(stderr, "fuzz_commands_dispatch: the setup step failed: %s\n", started.error().message.c_str());
      std::abort();
    }
  }
  ~Surface() {
    if (auto tasks = state.try_get<ql::app::BackgroundTasks>()) tasks->cancel_all();
    runtime->run_until_idle();
  }
};

void check(bool ok, const char* what, const std::string& command) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_commands_dispatch: %s (command %s)\n", what, command.substr(0, 80).c_str());
  std::abort();
}

// Sends one call and checks its one reply.
void call(Surface& s, const std::string& name, ql::platform::Payload payload, const std::string& window) {
  auto rx = s.shell.invoke(name, std::move(payload), window);
  // Bodies that hand work to the blocking pool reply only once that thread
  // is done, and bodies that wait on the clock only once it moves: keep
  // driving (moving the manual clock on when nothing else happens) until
  // the reply arrives or a bound that no sound body comes near has passed (a
  // few start a child process, Python for one, which a loaded machine can
  // take seconds to run).
  auto reply = rx.try_recv();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int idle = 0; !reply && std::chrono::steady_clock::now() < give_up;) {
    if (s.runtime->run_until_idle() == 0) {
      if (++idle % 50 == 0) {
        s.runtime->advance(std::chrono::seconds(1));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    reply = rx.try_recv();
  }
  check(reply.has_value(), "no reply", name);
  json body;
  try {
    body = json::parse(reply->body);
  } catch (const std::exception&) {
    check(false, "reply is not JSON", name);
  }
  if (!reply->success) check(body.is_string(), "failure is not a JSON string", name);
}

// Calls one command with round `round` of hostile values for its arguments.
void sweep_call(Surface& s, const Hostile& h, const ql::commands::Command& command, std::size_t round) {
  json payload = json::object();
  std::size_t index = 0;
  for (const auto& arg : command.args) {
    if (arg.source != ql::commands::ArgSource::Keyed) continue;
    // Optional arguments are sometimes left out, so the body's defaults
    // meet the hostile values too.
    if (arg.optional && (round + index) % 4 == 3) {
      ++index;
      continue;
    }
    payload[std::string(arg.key)] = hostile_value(h, arg.type, round + 3 * index);
    ++index;
  }
  call(s, std::string(command.name), std::move(payload), "main");
}

void run_one(Surface& s, const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const auto& table = ql::commands::command_table();
  const auto& entry = table[in.u64() % table.size()];
  std::string name(entry.name);
  switch (in.byte() % 8) {
    case 0: name = in.text(40); break;                                 // any name
    case 1: if (!name.empty()) name[in.byte() % name.size()] ^= 0x20; break;  // one letter's case
    case 2: name += static_cast<char>(in.byte()); break;               // one byte longer
    default: break;                                                    // a real command
  }
  // Exit and restart only record themselves in the simulated shell.
  ql::platform::Payload payload;
  if (in.byte() % 16 == 0) {
    auto raw = in.text(32);
    payload = ql::platform::Bytes(raw.begin(), raw.end());
  } else if (in.byte() % 3 == 0) {
    payload = random_value(in, 0);
  } else {
    // An object with the command's own keys, some of them with random values.
    json o = json::object();
    for (const auto& arg : entry.args)
      if (in.byte() % 4 != 0) o[std::string(arg.key)] = random_value(in, 1);
    payload = std::move(o);
  }
  call(s, name, std::move(payload), in.byte() % 8 == 0 ? "" : "main");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Surface* surface = new Surface();
  run_one(*surface, data, size);
  return 0;
}

#ifndef QL_FUZZ_EXTERNAL_DRIVER
int main() {
  const auto [seconds, seed] = ql::fuzz::fuzz_run_from_env("fuzz_commands_dispatch");
  std::mt19937_64 rng(seed);
  Surface surface;
  ql::fuzz::FuzzBudget budget(seconds);
  const Hostile hostile{hostile_numbers(), hostile_texts(surface.home.root()), hostile_structures()};

  // The sweep: every wired command, round by round, in an order of the
  // seed's, so a run that ends early has still reached every command.
  std::vector<const ql::commands::Command*> wired;
  for (const auto& command : ql::commands::command_table())
    if (command.run.available()) wired.push_back(&command);
  std::shuffle(wired.begin(), wired.end(), rng);
  std::uint64_t sweep_calls = 0;
  std::size_t rounds_done = 0;
  for (std::size_t round = 0; round < hostile.rounds() && !budget.spent(); ++round) {
    for (const auto* command : wired) {
      if (budget.spent()) break;
      sweep_call(surface, hostile, *command, round);
      ++sweep_calls;
    }
    if (!budget.spent()) rounds_done = round + 1;
  }
  std::printf("fuzz_commands_dispatch: %zu wired commands, %zu of %zu hostile rounds, %llu calls\n", wired.size(),
              rounds_done, hostile.rounds(), static_cast<unsigned long long>(sweep_calls));

  std::uint64_t runs = 0;
  std::vector<std::uint8_t> input;
  while (!budget.spent()) {
    input.resize(rng() % 256);
    for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    run_one(surface, input.data(), input.size());
    ++runs;
  }
  std::printf("fuzz_commands_dispatch: %llu random runs, no failure\n", static_cast<unsigned long long>(runs));
  return 0;
}
#endif
