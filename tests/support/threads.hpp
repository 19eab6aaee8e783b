#pragma once
// The threads of a process, as /proc lists them.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ql::test {

struct ThreadInfo {
  std::string name;
  // Times it went to sleep of its own accord: each is a wake-up later.
  long voluntary_switches = 0;
};

// `pid` is a process id or "self". A thread that ends while it is read
// is left out.
inline std::vector<ThreadInfo> threads_of(const std::string& pid = "self") {
  std::vector<ThreadInfo> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(std::filesystem::path("/proc") / pid / "task", ec)) {
    ThreadInfo info;
    std::ifstream comm(task.path() / "comm");
    if (!std::getline(comm, info.name)) continue;
    std::ifstream status(task.path() / "status");
    constexpr std::string_view kSwitches = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);)
      if (line.starts_with(kSwitches)) info.voluntary_switches = std::stol(line.substr(kSwitches.size()));
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace ql::test
