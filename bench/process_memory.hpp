#pragma once
// What a benchmark reads of memory: a field of /proc/self/status in KiB
// (VmRSS, VmHWM, ...), the reset of the peak to the current resident size,
// so that one step's peak can be read on its own, and the proportional set
// size (PSS) of a process tree, each process's share of the pages it maps
// with others, and its private (unshared) memory. PSS divides a library's
// pages among every process of the machine that maps them: on a machine
// where other programs run WebKit too it reads lower than on a user's, so
// the private figure, which no other process changes, is given beside it.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace ql::bench {

// The field's value in KiB, or -1 when the kernel does not report it.
inline long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Resets VmHWM to the current resident size.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct ProcessMemory {
  pid_t pid = 0;
  std::string name;  // /proc/<pid>/comm
  // WebKit numbers its auxiliary processes in the order it starts them
  // (their first argument); 0 for others.
  long number = 0;
  long pss_kib = 0;
  long private_kib = 0;  // Private_Clean + Private_Dirty
};

// A process's PSS and private memory in KiB (smaps_rollup); PSS -1 when
// they cannot be read.
inline std::pair<long, long> pss_and_private_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long pss = -1, own = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Pss:", 0) == 0) pss = std::stol(line.substr(4));
    for (const char* field : {"Private_Clean:", "Private_Dirty:"})
      if (line.rfind(field, 0) == 0) own += std::stol(line.substr(std::string(field).size()));
  }
  return {pss, own};
}

// `root` and every process below it, with their PSS.
inline std::vector<ProcessMemory> tree_memory(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string dir = entry.path().filename();
    if (!std::all_of(dir.begin(), dir.end(), ::isdigit)) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(dir)] = ppid;
    name[std::stoi(dir)] = stat.substr(open + 1, close - open - 1);
  }
  std::vector<ProcessMemory> out;
  for (const auto& [pid, comm] : name) {
    bool below = pid == root;
    for (pid_t p = parent[pid]; !below && p > 1; p = parent.contains(p) ? parent[p] : 0) below = p == root;
    if (!below) continue;
    const auto [pss, own] = pss_and_private_kib(pid);
    ProcessMemory m{pid, comm, 0, pss, own};
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string program, number;
    if (std::getline(cmdline, program, '\0') && std::getline(cmdline, number, '\0') && !number.empty() &&
        std::all_of(number.begin(), number.end(), ::isdigit))
      m.number = std::stol(number);
    if (m.pss_kib >= 0) out.push_back(m);
  }
  return out;
}

// A process's PSS by what its mappings hold, in KiB: the C library's
// first heap ("[heap]"), other anonymous memory (its further heaps, large
// blocks mapped on their own, the script engine's own blocks), anonymous
// executable memory (compiled script code), memory shared with another
// process (a page's painted buffers handed to the window), stacks, and
// files (the libraries, fonts and data files the process maps).
struct MappingSplit {
  long heap_kib = 0;
  long anonymous_kib = 0;
  long executable_kib = 0;
  long shared_kib = 0;
  long stacks_kib = 0;
  long files_kib = 0;
};

// When `line` of /proc/<pid>/smaps opens a mapping ("start-end perms
// offset dev inode [name]"), its permissions and name.
inline bool smaps_mapping(const std::string& line, std::string& perms, std::string& name) {
  if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0])) || line.find('-') >= line.find(' '))
    return false;
  std::istringstream fields(line);
  std::string range, offset, dev, inode;
  fields >> range >> perms >> offset >> dev >> inode;
  name.clear();
  std::getline(fields >> std::ws, name);
  return true;
}

inline MappingSplit mapping_split(pid_t pid) {
  MappingSplit split;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  long* into = nullptr;
  std::string perms, name;
  for (std::string line; std::getline(in, line);) {
    if (smaps_mapping(line, perms, name)) {
      const bool shared = perms.size() > 3 && perms[3] == 's';
      if (name == "[heap]") into = &split.heap_kib;
      else if (name.starts_with("[stack")) into = &split.stacks_kib;
      else if (shared || name.starts_with("/memfd:") || name.starts_with("/dev/shm")) into = &split.shared_kib;
      else if (name.empty() || name.starts_with("[anon")) into = perms.find('x') != std::string::npos ? &split.executable_kib : &split.anonymous_kib;
      else into = &split.files_kib;
      continue;
    }
    if (into && line.rfind("Pss:", 0) == 0) *into += std::stol(line.substr(4));
  }
  return split;
}

// A process's private memory that is not anonymous, in KiB: the pages of
// the files it maps that no other process maps (a library's code that only
// it ran, a plugin only it loaded, a data file it read) and of its shared
// memory objects (memfd and /dev/shm: buffers handed to another process),
// each as written (dirty: in memory until the mapping goes) or as read
// from its file (clean: the kernel may drop them and read them again).
// By kind, and the largest mappings by name.
struct PrivateFileMemory {
  struct Part {
    long dirty_kib = 0;
    long clean_kib = 0;
    long total() const { return dirty_kib + clean_kib; }
  };
  std::map<std::string, Part> by_kind;  // "libraries", "media plugins", ...
  std::vector<std::pair<std::string, Part>> largest;  // by file, largest first
  Part all;
};

// The kind of a mapping's file, for PrivateFileMemory.
inline std::string file_kind(const std::string& name) {
  if (name.starts_with("/memfd:") || name.starts_with("/dev/shm") || name.starts_with("/SYSV")) return "shared memory";
  if (name.starts_with("/dev/dri") || name.starts_with("/dev/")) return "devices";
  if (name.find("/gstreamer-1.0/") != std::string::npos) return "media plugins";
  if (name.find("/fonts/") != std::string::npos || name.ends_with(".ttf") || name.ends_with(".otf") ||
      name.ends_with(".ttc"))
    return "fonts";
  if (name.find(".so") != std::string::npos) return "libraries";
  return "other files";
}

inline PrivateFileMemory private_file_memory(pid_t pid, std::size_t largest = 6) {
  PrivateFileMemory out;
  std::map<std::string, PrivateFileMemory::Part> by_file;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  PrivateFileMemory::Part* part = nullptr;
  std::string perms, name;
  for (std::string line; std::getline(in, line);) {
    if (smaps_mapping(line, perms, name)) {
      // Anonymous memory, heaps, stacks and the kernel's pages have no file.
      part = name.empty() || name.starts_with("[") ? nullptr : &by_file[name];
      continue;
    }
    if (!part) continue;
    if (line.rfind("Private_Dirty:", 0) == 0) part->dirty_kib += std::stol(line.substr(14));
    else if (line.rfind("Private_Clean:", 0) == 0) part->clean_kib += std::stol(line.substr(14));
  }
  for (const auto& [name, p] : by_file) {
    if (p.total() == 0) continue;
    auto& kind = out.by_kind[file_kind(name)];
    kind.dirty_kib += p.dirty_kib;
    kind.clean_kib += p.clean_kib;
    out.all.dirty_kib += p.dirty_kib;
    out.all.clean_kib += p.clean_kib;
    out.largest.emplace_back(name, p);
  }
  std::sort(out.largest.begin(), out.largest.end(),
            [](const auto& a, const auto& b) { return a.second.total() > b.second.total(); });
  if (out.largest.size() > largest) out.largest.resize(largest);
  return out;
}

}  // namespace ql::bench
