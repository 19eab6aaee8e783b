// Random names and payloads sent through the command surface. Every
// invocation must get exactly one reply (a JSON text on success, a JSON
// string on failure) without crashing, hanging or leaking.
//
// LLVMFuzzerTestOneInput lets a coverage-guided driver link it; without
// QL_FUZZ_EXTERNAL_DRIVER it is its own bounded random driver, timed and
// seeded from the environment (fuzz_run.hpp).

#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/runtime.hpp"
#include "fuzz/fuzz_run.hpp"
#include "support/real_app.hpp"

namespace {

using nlohmann::json;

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
      return std::isfinite(d) ? json(d) : json(0.5);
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

// Commands that store settings write under the temporary home, never the
// user's.
struct Surface : ql::test::RealApp {
  Surface() : RealApp(ql::Runtime::manual(2)) {
    for (const char* label : {"main", "dashboard", "dictation", "setup"}) shell.add_window(label);
    ql::commands::install_command_surface(app);
  }
};

void check(bool ok, const char* what, const std::string& command) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_commands_dispatch: %s (command %s)\n", what, command.c_str());
  std::abort();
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
  std::string window = in.byte() % 8 == 0 ? "" : "main";

  auto rx = s.shell.invoke(name, std::move(payload), window);
  // Bodies that hand work to the blocking pool reply only once that thread
  // is done, so idle is not enough: keep driving until the reply arrives or
  // a bound that no sound body comes near has passed (a few start a child
  // process, Python for one, which a loaded machine can take seconds to run).
  auto reply = rx.try_recv();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!reply && std::chrono::steady_clock::now() < give_up) {
    if (s.runtime->run_until_idle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  std::uint64_t runs = 0;
  std::vector<std::uint8_t> input;
  while (!budget.spent()) {
    input.resize(rng() % 256);
    for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    run_one(surface, input.data(), input.size());
    ++runs;
  }
  std::printf("fuzz_commands_dispatch: %llu runs, no failure\n", static_cast<unsigned long long>(runs));
  return 0;
}
#endif
