#pragma once
// The meeting probes on Linux, from procfs: the processes from the numbered
// folders of /proc, the UDP endpoints from /proc/net/udp and
// /proc/net/udp6 written out as the network statistics tool prints them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/meeting_probes.hpp"

namespace ql::platform {

class ProcfsMeetingProbes final : public MeetingProbes {
 public:
  // `proc_root` is where procfs is mounted; tests give a folder laid out
  // the same way.
  explicit ProcfsMeetingProbes(std::filesystem::path proc_root = "/proc") : root_(std::move(proc_root)) {}

  // Every process whose program name can be told (see
  // process_program_name); kernel threads have none and are left out.
  Result<std::vector<std::string>> running_process_names() override;
  // The IPv4 table, then the IPv6 one; a missing IPv6 table (IPv6 switched
  // off) is no error.
  Result<std::vector<std::string>> udp_endpoint_lines() override;

 private:
  std::filesystem::path root_;
};

// The program name of the process whose procfs folder is `pid` in the
// procfs folder open as `proc_fd`: the file name of the program it runs
// (the target of "exe", without the " (deleted)" mark of a replaced file);
// for a process of another user, whose "exe" may not be read, the file
// name of its first argument; none for a process without a program (a
// kernel thread, a process that has just ended: "exe" is not there).
std::optional<std::string> process_program_name(int proc_fd, std::string_view pid);

// The endpoints of a /proc/net/udp (`ipv6` false) or /proc/net/udp6 table,
// one line each: "  UDP    127.0.0.1:3478    *:*", IPv6 addresses in
// brackets ("[::1]:3478"). The heading and any line that does not read as
// an endpoint are left out.
std::vector<std::string> udp_endpoint_lines_from_proc(std::string_view table, bool ipv6);

}  // namespace ql::platform
