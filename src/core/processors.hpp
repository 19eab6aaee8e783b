#pragma once
// How many processors this process may use: the processors its affinity
// mask lets it run on (`taskset`, a container's CPU set), bounded by the
// CPU quota of its control group (cgroup v2 "cpu.max", or v1's
// "cpu.cfs_quota_us" over "cpu.cfs_period_us"), a fractional quota rounded
// up. std::thread::hardware_concurrency() counts the machine instead, so a
// program pinned to 2 of 15 cores would start threads and runners for 15.
// Size every thread pool, runner thread count and gate of concurrent work
// from usable_processors().
//
// Safe to call from any thread; reads the affinity of the calling thread
// and the files under /proc and /sys each time (a few microseconds).

#include <filesystem>
#include <optional>
#include <string_view>

namespace ql {

// At least 1.
unsigned usable_processors();

// The same count with the files read under `root` in place of "/" (tests
// lay out a /proc/self/cgroup and a /sys/fs/cgroup tree there) and the
// affinity count given.
unsigned usable_processors_under(const std::filesystem::path& root, unsigned affinity);

// The processors the calling thread may run on (its affinity mask); the
// machine's count when the mask cannot be read. At least 1.
unsigned affinity_processors();

// The processors a cgroup v2 "cpu.max" text allows ("200000 100000": 2,
// "150000 100000": 1.5); none for "max ..." (no quota) or a text that is
// not one.
std::optional<double> parse_cpu_max(std::string_view text);

// The processors a cgroup v1 quota and period allow (quota / period); none
// for a quota of -1 (no quota) or texts that are not numbers.
std::optional<double> parse_cfs_quota(std::string_view quota, std::string_view period);

// The CPU quota that holds for this process under `root`, in processors:
// the smallest quota of its cgroup and of every cgroup above it; none when
// none is set (or the files cannot be read).
std::optional<double> cgroup_cpu_quota(const std::filesystem::path& root);

}  // namespace ql
