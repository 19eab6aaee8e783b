/*
 * Checks how many processors the process may use, from the text of a quota up to the live count.
 * The first test feeds quota strings straight to the two parsers. The second writes a small cgroup
 * tree into a temporary directory and passes its root and a chosen affinity to the counting
 * function, so neither the host's quotas nor its processors affect the result. The last asks the
 * running system, on a thread that narrows its own affinity mask first.
 */
#include "core/processors.hpp"

#include <sched.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace ql {
namespace {

namespace fs = std::filesystem;

TEST(CpuQuotaTexts, ReadAsProcessorsOrNoneForNoQuota) {
  struct Case {
    const char* max;
    std::optional<double> processors;
  };
  // The parser keeps fractions: 50000 / 100000 stays 0.5, and rounding up to a whole processor is
  // expected only of usable_processors_under. A missing period, a zero period and a negative quota
  // must all read as no quota.
  const Case cases[] = {
      {"max 100000\n", std::nullopt},
      {"200000 100000\n", 2.0},
      {"150000 100000", 1.5},
      {"50000 100000\n", 0.5},
      {"  300000 100000  \n", 3.0},
      {"", std::nullopt},
      {"max", std::nullopt},
      {"100000", std::nullopt},
      {"abc 100000", std::nullopt},
      {"100000 0", std::nullopt},
      {"-1 100000", std::nullopt},
  };
  // Exact comparison of doubles works because each expected quotient, such as 1.5, has an exact
  // binary form. An empty optional equals only another empty one, so a parser returning 0.0 for
  // bad text would fail.
  for (const Case& c : cases) EXPECT_EQ(parse_cpu_max(c.max), c.processors) << '"' << c.max << '"';

  struct V1 {
    const char* quota;
    const char* period;
    std::optional<double> processors;
  };
  const V1 v1[] = {
      {"-1\n", "100000\n", std::nullopt},
      {"200000\n", "100000\n", 2.0},
      {"25000", "100000", 0.25},
      {"", "100000", std::nullopt},
      {"200000", "x", std::nullopt},
  };
  for (const V1& c : v1) EXPECT_EQ(parse_cfs_quota(c.quota, c.period), c.processors) << c.quota << '/' << c.period;
}

// A root with a /proc/self/cgroup and a /sys/fs/cgroup tree, as a machine
// or a container lays them out.
class CgroupTree {
 public:
  // The path must be relative, since joining an absolute one would replace the temporary root. The
  // stream is a temporary, closed at the end of its statement, so the text is written before the
  // tree is read.
  void file(const std::string& path, const std::string& text) {
    const fs::path at = dir_.path() / path;
    fs::create_directories(at.parent_path());
    std::ofstream(at) << text;
  }
  fs::path root() const { return dir_.path(); }

 private:
  test::TempDir dir_;
};

TEST(UsableProcessors, TheSmallestQuotaOfTheProcessCgroupAndItsParentsBoundsTheAffinity) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    unsigned affinity;
    unsigned usable;
  };
  const std::string self = "proc/self/cgroup";
  const Case cases[] = {
      {"no cgroup file: the affinity", {}, 6, 6},
      {"cgroup v2 without a quota", {{self, "0::/user.slice/app.scope\n"},
                                     {"sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n"}}, 8, 8},
      {"cgroup v2, a quota of 2 on the process's own cgroup",
       {{self, "0::/user.slice/app.scope\n"}, {"sys/fs/cgroup/user.slice/app.scope/cpu.max", "200000 100000\n"}}, 15, 2},
      {"cgroup v2, a quota on a parent", {{self, "0::/user.slice/app.scope\n"},
                                          {"sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n"},
                                          {"sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n"}}, 15, 3},
      {"cgroup v2, 1.5 processors round up", {{self, "0::/\n"}, {"sys/fs/cgroup/cpu.max", "150000 100000\n"}}, 15, 2},
      {"cgroup v2, half a processor is one", {{self, "0::/\n"}, {"sys/fs/cgroup/cpu.max", "50000 100000\n"}}, 4, 1},
      {"a quota above the affinity leaves the affinity",
       {{self, "0::/\n"}, {"sys/fs/cgroup/cpu.max", "800000 100000\n"}}, 2, 2},
      {"a container that sees its cgroup by a path it cannot see",
       {{self, "0::/docker/abc\n"}, {"sys/fs/cgroup/cpu.max", "200000 100000\n"}}, 15, 2},
      {"cgroup v1, cpu and cpuacct mounted together",
       {{self, "12:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n"},
        {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "400000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}}, 15, 4},
      {"cgroup v1 without a quota", {{self, "4:cpu,cpuacct:/\n"},
                                     {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
                                     {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}}, 3, 3},
      {"an unreadable quota counts as none", {{self, "0::/\n"}, {"sys/fs/cgroup/cpu.max", "garbage\n"}}, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree for each case keeps one case's quota files from bounding the next.
    CgroupTree tree;
    for (const auto& [path, text] : c.files) tree.file(path, text);
    EXPECT_EQ(usable_processors_under(tree.root(), c.affinity), c.usable);
  }
}

// A thread pinned to one processor counts one; the count follows the mask.
TEST(UsableProcessors, CountTheProcessorsTheAffinityAllows) {
  // A failed ASSERT in the lambda leaves only the lambda, so seen and usable would stay 0 and fail
  // the checks after the join.
  unsigned seen = 0, usable = 0, before = 0;
  std::thread pinned([&] {
    before = affinity_processors();
    cpu_set_t one;
    CPU_ZERO(&one);
    cpu_set_t had;
    ASSERT_EQ(::sched_getaffinity(0, sizeof had, &had), 0);
    // Processor 0 may be outside the allowed set, so the pin takes the lowest one inside it: with
    // 4 and 5 allowed, first ends at 4.
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &had)) ++first;
    CPU_SET(first, &one);
    // Pid 0 means the calling thread, so the test's main thread keeps its mask.
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    seen = affinity_processors();
    usable = usable_processors();
  });
  pinned.join();
  EXPECT_GE(before, 1u);
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(usable, 1u);
  EXPECT_LE(usable_processors(), affinity_processors());
}

}  // namespace
}  // namespace ql
