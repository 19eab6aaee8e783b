#include <gtest/gtest.h>

#include "app/memory_profiler.hpp"
#include "app_test_support.hpp"

namespace ql::app {
namespace {

using test::LogLine;

TEST(FormatBytes, UnitsAndTwoDecimals) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  for (auto [bytes, text] : std::vector<Case>{{0, "0 bytes"},
                                              {1023, "1023 bytes"},
                                              {1024, "1.00 KB"},
                                              {1536, "1.50 KB"},
                                              {1048575, "1024.00 KB"},
                                              {1048576, "1.00 MB"},
                                              {1572864, "1.50 MB"},
                                              {1073741823, "1024.00 MB"},
                                              {1073741824, "1.00 GB"},
                                              {5368709120, "5.00 GB"}}) {
    EXPECT_EQ(format_bytes(bytes), text) << bytes;
  }
}

// A profiler whose measure the test sets.
struct Profiler {
  std::uint64_t bytes = 0;
  MemoryProfiler profiler{[this] { return bytes; }};
  void set_mib(std::uint64_t mib) { bytes = mib * kMebibyte; }
};

std::string usage(const char* label, std::uint64_t mib) {
  return fmt::format("[MEMORY] {} - Usage: {} ({} bytes)", label, format_bytes(mib * kMebibyte), mib * kMebibyte);
}

TEST(MemoryProfiler, ThresholdsWhenProfilingIsSwitchedOn) {
  struct Case {
    std::uint64_t mib;
    std::vector<LogLine> after_enable;
  };
  const auto enabled = LogLine{"INFO", "[MEMORY] Memory profiling enabled"};
  for (const auto& c : std::vector<Case>{
           {2000, {enabled, {"INFO", usage("profiling-enabled", 2000)}}},
           {2001,
            {enabled,
             {"INFO", usage("profiling-enabled", 2001)},
             {"WARN", "[MEMORY] ⚠️ HIGH MEMORY WARNING at profiling-enabled: 1.95 GB - Consider investigating"}}},
           {5001,
            {enabled,
             {"INFO", usage("profiling-enabled", 5001)},
             {"WARN", "[MEMORY] ⚠️ HIGH MEMORY WARNING at profiling-enabled: 4.88 GB - Consider investigating"},
             {"ERROR", "[MEMORY] 🚨 CRITICAL MEMORY at profiling-enabled: 4.88 GB - Memory leak likely!"}}},
           {12, {enabled, {"INFO", usage("profiling-enabled", 12)}}}}) {
    Profiler p;
    p.set_mib(c.mib);
    test::LogTap tap;
    enable_memory_profiling(p.profiler);
    EXPECT_TRUE(p.profiler.profiling());
    EXPECT_EQ(tap.lines(), c.after_enable) << c.mib;
    EXPECT_EQ(p.profiler.last_logged_mib(), c.mib);
  }
}

TEST(MemoryProfiler, AtWarnLevelOnlyTheWarningsAreWritten) {
  Profiler p;
  p.set_mib(5001);
  test::LogTap tap(/*info_level=*/false);
  enable_memory_profiling(p.profiler);
  disable_memory_profiling(p.profiler);
  EXPECT_EQ(tap.lines(),
            (std::vector<LogLine>{
                {"WARN", "[MEMORY] ⚠️ HIGH MEMORY WARNING at profiling-enabled: 4.88 GB - Consider investigating"},
                {"ERROR", "[MEMORY] 🚨 CRITICAL MEMORY at profiling-enabled: 4.88 GB - Memory leak likely!"}}));
}

TEST(MemoryProfiler, WithoutProfilingOnlyGrowthOrLargeSizesLog) {
  Profiler p;
  test::LogTap tap;
  struct Step {
    std::uint64_t mib;
    bool logs;
  };
  // last logged starts at 0: more than 100 MiB is growth.
  for (auto [mib, logs] : std::vector<Step>{{100, false},
                                            {101, true},
                                            {201, false},
                                            {202, true},
                                            {50, false},  // fell: never by itself
                                            {302, false},
                                            {1001, true},
                                            {1001, true},  // above 1000 always
                                            {900, false}}) {
    p.set_mib(mib);
    auto before = tap.lines().size();
    p.profiler.check_memory_usage("check");
    EXPECT_EQ(tap.lines().size() - before, logs ? 1u : 0u) << mib;
  }
  EXPECT_EQ(p.profiler.last_logged_mib(), 1001u);
}

TEST(MemoryProfiler, LogUsageAndCommands) {
  Profiler p;
  p.bytes = 1572864;
  test::LogTap tap;
  EXPECT_EQ(p.profiler.log_memory_usage("recording-start"), 1572864u);
  EXPECT_EQ(p.profiler.last_logged_mib(), 1u);
  EXPECT_EQ(get_app_memory_usage(p.profiler), "1.50 MB");
  p.profiler.set_profiling(true);
  disable_memory_profiling(p.profiler);
  EXPECT_FALSE(p.profiler.profiling());
  EXPECT_EQ(tap.lines(), (std::vector<LogLine>{{"INFO", "[MEMORY] recording-start - Usage: 1.50 MB (1572864 bytes)"},
                                               {"INFO", "[MEMORY] Memory profiling disabled"}}));
}

TEST(MemoryProfiler, MeasuresThisProcess) {
  auto bytes = read_process_resident_bytes();
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(current_process_memory_bytes() > 0, true);
}

}  // namespace
}  // namespace ql::app
