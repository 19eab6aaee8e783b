#pragma once
// Time and seed of a self-driven fuzz run, from the environment:
//   QL_FUZZ_SECONDS          CPU seconds for this target (a longer run on
//                            request)
//   QL_FUZZ_BUDGET_SECONDS   otherwise the total for all targets, 120 CPU
//                            seconds by default, split evenly among
//                            QL_FUZZ_TARGETS (CMake sets it to the number of
//                            fuzz tests)
//   QL_FUZZ_SEED             the random seed (random when unset)
//
// The budget is the process's CPU time, not the clock's: a run shares the
// cores with the rest of the suite at the lowest priority, and still does
// the same work as alone. A wall-clock cap (kWallCapFactor times the budget)
// ends a run that a busy machine starves, so it never outlasts its test's
// timeout.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ql::fuzz {

inline constexpr double kDefaultBudgetSeconds = 120;
inline constexpr double kWallCapFactor = 4;

struct FuzzRun {
  double seconds;
  std::uint64_t seed;
};

inline FuzzRun fuzz_run_from_env(const char* name) {
  FuzzRun run{kDefaultBudgetSeconds, std::random_device{}()};
  if (const char* env = std::getenv("QL_FUZZ_BUDGET_SECONDS")) run.seconds = std::atof(env);
  if (const char* env = std::getenv("QL_FUZZ_TARGETS")) {
    if (int targets = std::atoi(env); targets > 1) run.seconds /= targets;
  }
  if (const char* env = std::getenv("QL_FUZZ_SECONDS")) run.seconds = std::atof(env);
  if (const char* env = std::getenv("QL_FUZZ_SEED")) run.seed = std::strtoull(env, nullptr, 10);
  std::printf("%s: seed %llu, %.0f s of CPU\n", name, static_cast<unsigned long long>(run.seed), run.seconds);
  std::fflush(stdout);
  return run;
}

// The run's budget, counted from construction: `spent()` is true once the
// process has used `seconds` of CPU (all its threads) or the wall-clock cap
// has passed, and says which on standard output.
class FuzzBudget {
 public:
  explicit FuzzBudget(double seconds)
      : cpu_end_(cpu_seconds() + seconds),
        wall_end_(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(seconds * kWallCapFactor))) {}

  bool spent() {
    if (cpu_seconds() >= cpu_end_) return true;
    if (std::chrono::steady_clock::now() < wall_end_) return false;
    if (!capped_) std::printf("the wall-clock cap ended the run before its CPU budget\n");
    capped_ = true;
    return true;
  }

 private:
  static double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }

  double cpu_end_;
  std::chrono::steady_clock::time_point wall_end_;
  bool capped_ = false;
};

// The self-driven run of a target that mutates text: the inputs named on
// the command line are replayed instead (crash files); otherwise every seed
// once, then mutations of a growing pool until the budget is spent. An input
// joins the pool now and then (at most 512), when `keep` accepts it, so that
// mutations go deeper.
struct TextFuzzTarget {
  const char* name;
  std::vector<std::string> seeds;
  std::function<void(std::string_view)> one_input;
  std::function<std::string(std::mt19937_64&, std::string)> mutate;
  std::function<bool(const std::string&)> keep = [](const std::string&) { return true; };
};

inline int run_text_fuzz_target(int argc, char** argv, const TextFuzzTarget& target) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      FILE* f = std::fopen(argv[i], "rb");
      if (!f) continue;
      std::string buf;
      char chunk[4096];
      std::size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) buf.append(chunk, n);
      std::fclose(f);
      target.one_input(buf);
    }
    return 0;
  }
  const auto [seconds, seed] = fuzz_run_from_env(target.name);
  std::mt19937_64 rng(seed);
  for (const auto& s : target.seeds) target.one_input(s);
  std::vector<std::string> pool = target.seeds;
  FuzzBudget budget(seconds);
  std::uint64_t runs = 0;
  while (!budget.spent()) {
    for (int k = 0; k < 64; ++k) {
      std::string input = target.mutate(rng, pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)]);
      target.one_input(input);
      ++runs;
      if (pool.size() < 512 && runs % 97 == 0 && target.keep(input)) pool.push_back(std::move(input));
    }
  }
  std::printf("%s: %llu inputs, no failure\n", target.name, static_cast<unsigned long long>(runs));
  return 0;
}

}  // namespace ql::fuzz
