#pragma once
// Time and seed of a self-driven fuzz run, from the environment:
//   QL_FUZZ_SECONDS          seconds for this target (a longer run on request)
//   QL_FUZZ_BUDGET_SECONDS   otherwise the total for all targets, 120 by
//                            default, split evenly among QL_FUZZ_TARGETS
//                            (CMake sets it to the number of fuzz tests)
//   QL_FUZZ_SEED             the random seed (random when unset)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace ql::fuzz {

inline constexpr double kDefaultBudgetSeconds = 120;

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
  std::printf("%s: seed %llu, %.0f s\n", name, static_cast<unsigned long long>(run.seed), run.seconds);
  std::fflush(stdout);
  return run;
}

}  // namespace ql::fuzz
