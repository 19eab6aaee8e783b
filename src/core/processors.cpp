/*
 * Works out how many processors the process may use by capping the affinity count with the
 * tightest CPU quota of its control groups. Control runs from usable_processors through
 * usable_processors_under to cgroup_cpu_quota, which reads proc/self/cgroup line by line and sends
 * each relevant line to the v2 or v1 lookup. Both lookups walk from the process's group up to the
 * mount and fold what they find through one minimum. An empty optional means "no limit known"
 * throughout, so an unreadable or malformed file leaves the count as it was. No state is kept
 * between calls.
 */
#include "core/processors.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace ql {

namespace {

namespace fs = std::filesystem;

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The whole trimmed text must be one number: "-1" parses, while "max", "12 34" and a value too
// large for long long give none.
std::optional<long long> whole_number(std::string_view text) {
  text = trimmed(text);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // These files are one short line; anything longer is not one of them.
  text.resize(4096);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// None stands for "no limit", not zero, so it never wins over a real quota; none comes back only
// when both are none.
std::optional<double> smaller(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The cgroup folder of `relative` under `mount`, and each folder above it
// up to the mount: where a limit may be set. A cgroup path that does not
// exist under the mount (a container that sees its own cgroup as the root
// without a namespace of its own) leaves the mount alone.
std::vector<fs::path> cgroup_folders(const fs::path& mount, std::string_view relative) {
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::path inside = fs::path(std::string(relative)).relative_path().lexically_normal();
  // A trailing slash leaves an empty last component; without dropping it, the walk upwards would
  // visit the same folder twice.
  if (!inside.empty() && inside.filename().empty()) inside = inside.parent_path();
  fs::path at = mount;
  // A path that still starts with ".." after normalising would lead out of the mount, so it falls
  // back to the mount too.
  if (!inside.empty() && inside != "." && *inside.begin() != ".." && fs::is_directory(mount / inside, ec))
    at = mount / inside;
  // Goes from the innermost folder outwards: "/a/b" gives mount/a/b, mount/a, then the mount
  // itself.
  for (;;) {
    folders.push_back(at);
    if (at == mount || !at.has_relative_path()) break;
    const fs::path parent = at.parent_path();
    if (parent == at || parent.native().size() < mount.native().size()) break;
    at = parent;
  }
  return folders;
}

std::optional<double> v2_quota(const fs::path& root, std::string_view relative) {
  std::optional<double> quota;
  for (const auto& folder : cgroup_folders(root / "sys/fs/cgroup", relative))
    if (auto text = read_small_file(folder / "cpu.max")) quota = smaller(quota, parse_cpu_max(*text));
  return quota;
}

std::optional<double> v1_quota(const fs::path& root, std::string_view controllers, std::string_view relative) {
  // The cpu controller is mounted under its own name or with cpuacct.
  std::optional<double> quota;
  // The line's own controller list comes last and covers a mount named after some other
  // combination.
  for (const std::string_view name : {std::string_view("cpu"), std::string_view("cpu,cpuacct"),
                                      std::string_view("cpuacct,cpu"), controllers}) {
    const fs::path mount = root / "sys/fs/cgroup" / std::string(name);
    std::error_code ec;
    if (!fs::is_directory(mount, ec)) continue;
    for (const auto& folder : cgroup_folders(mount, relative)) {
      const auto q = read_small_file(folder / "cpu.cfs_quota_us");
      const auto p = read_small_file(folder / "cpu.cfs_period_us");
      if (q && p) quota = smaller(quota, parse_cfs_quota(*q, *p));
    }
    // The first name that exists as a folder settles the search, even when no quota was found in
    // it.
    break;
  }
  return quota;
}

// Compares whole names between commas, so "cpuacct,cpu" matches but "cpuset" does not.
bool names_cpu_controller(std::string_view controllers) {
  while (!controllers.empty()) {
    const auto comma = controllers.find(',');
    if (controllers.substr(0, comma) == "cpu") return true;
    if (comma == std::string_view::npos) break;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<double> parse_cpu_max(std::string_view text) {
  text = trimmed(text);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quota = text.substr(0, space);
  if (quota == "max") return std::nullopt;
  const auto q = whole_number(quota);
  const auto p = whole_number(text.substr(space + 1));
  // Requiring a positive period also keeps the division below away from zero.
  if (!q || !p || *q <= 0 || *p <= 0) return std::nullopt;
  return static_cast<double>(*q) / static_cast<double>(*p);
}

std::optional<double> parse_cfs_quota(std::string_view quota, std::string_view period) {
  const auto q = whole_number(quota);
  const auto p = whole_number(period);
  if (!q || !p || *q <= 0 || *p <= 0) return std::nullopt;
  return static_cast<double>(*q) / static_cast<double>(*p);
}

std::optional<double> cgroup_cpu_quota(const fs::path& root) {
  const auto self = read_small_file(root / "proc/self/cgroup");
  if (!self) return std::nullopt;
  std::optional<double> quota;
  // A view into the buffer held by `self`, which therefore has to live until the loop ends.
  std::string_view lines = *self;
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    // "ID:CONTROLLERS:PATH"; cgroup v2's line is "0::PATH".
    const auto first = line.find(':');
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = trimmed(line.substr(second + 1));
    if (controllers.empty())
      quota = smaller(quota, v2_quota(root, path));
    else if (names_cpu_controller(controllers))
      quota = smaller(quota, v1_quota(root, controllers, path));
  }
  return quota;
}

unsigned affinity_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 means the calling thread. The fallback below needs its own floor of 1 because
  // hardware_concurrency may return 0.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned usable_processors_under(const fs::path& root, unsigned affinity) {
  unsigned count = std::max(1u, affinity);
  if (const auto quota = cgroup_cpu_quota(root)) {
    // The small subtraction keeps rounding noise just above a whole number from adding a
    // processor: 1.5 gives 2, and 2.0000000001 still gives 2.
    const double whole = std::ceil(*quota - 1e-9);
    // Comparing as doubles first means a quota far above the count is never converted to unsigned.
    if (whole >= 1 && whole < count) count = static_cast<unsigned>(whole);
    // Reached only by a quota of at most 1e-9, which the subtraction brings to zero or below; 0.5
    // already rounds up to 1.
    if (whole < 1) count = 1;
  }
  return count;
}

unsigned usable_processors() { return usable_processors_under("/", affinity_processors()); }

}  // namespace ql
