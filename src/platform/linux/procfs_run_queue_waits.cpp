/*
 * Reports how long each thread of a process has waited for a processor. The task folder is listed,
 * names that are thread ids are kept, each thread's file is read relative to the open folder, and
 * its text goes to the parser. A thread that fails at one of these steps is skipped without
 * failing the others. Nothing but the procfs root is kept between calls.
 */
#include "platform/linux/procfs_run_queue_waits.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>

namespace ql::platform {
namespace {

// from_chars takes no sign or leading space here and stops at the first character that is no
// digit, so the end check refuses "12a"; a number past 64 bits comes back as an error.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Turns away "." and ".." from the listing; the upper bound keeps the cast to pid_t from changing
// the value.
std::optional<pid_t> thread_id(std::string_view name) {
  const auto value = whole_number(name);
  if (!value || *value == 0 || *value > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
  return static_cast<pid_t>(*value);
}

// The text of `name` under the folder open as `folder_fd`: the file is one
// short line, and anything longer is not one.
std::optional<std::string> read_short_file(int folder_fd, const std::string& name) {
  const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 256> buffer{};
  ssize_t n;
  do {
    n = ::read(fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

std::optional<Duration> run_queue_wait_from_schedstat(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::array<std::uint64_t, 3> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto space = text.find(' ');
    // A space must follow the first two numbers and must not follow the third: "5 7" fails at i =
    // 1, "5 7 9 1" at i = 2.
    if ((space == std::string_view::npos) != (i + 1 == numbers.size())) return std::nullopt;
    const auto number = whole_number(text.substr(0, space));
    if (!number) return std::nullopt;
    numbers[i] = *number;
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  }
  return Duration(static_cast<Duration::rep>(numbers[1]));
}

std::optional<std::vector<ThreadRunQueueWait>> ProcfsRunQueueWaits::thread_waits(pid_t pid) {
  const auto tasks = root_ / std::to_string(pid) / "task";
  DIR* folder = ::opendir(tasks.c_str());
  if (!folder) return std::nullopt;
  // This descriptor belongs to the folder stream: closedir closes it, so it gets no close of its
  // own.
  const int fd = ::dirfd(folder);
  std::vector<ThreadRunQueueWait> waits;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    const auto thread = thread_id(name);
    if (!thread) continue;
    const auto text = read_short_file(fd, std::string(name) + "/schedstat");
    if (!text) continue;
    if (const auto waited = run_queue_wait_from_schedstat(*text)) waits.push_back({*thread, *waited});
  }
  ::closedir(folder);
  if (waits.empty()) return std::nullopt;
  return waits;
}

}  // namespace ql::platform
