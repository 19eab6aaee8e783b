// The Linux meeting probes: the kernel's UDP tables written out as the
// network tool's lines, the program names of processes, and the real
// /proc of this machine (this test program, a UDP socket it binds on the
// loopback interface).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "meeting/meeting_signals.hpp"
#include "platform/linux/procfs_meeting_probes.hpp"
#include "support/temp_dir.hpp"

namespace ql::platform {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

void write_file(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(ProcfsUdpTable, EndpointsReadAsTheNetworkToolPrintsThem) {
  // Two sockets of /proc/net/udp (little-endian words: 0100007F is
  // 127.0.0.1), one connected; a line that is cut short is skipped.
  const std::string v4 =
      "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer "
      "drops\n"
      "  120: 00000000:0D96 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 4711 2 "
      "0000000000000000 0\n"
      "  254: 0100007F:C350 0A0A0A0A:2261 01 00000000:00000000 00:00000000 00000000  1000        0 4712 2 "
      "0000000000000000 0\n"
      "  255: 0100007F\n";
  EXPECT_EQ(udp_endpoint_lines_from_proc(v4, false),
            (Lines{"  UDP    0.0.0.0:3478    *:*", "  UDP    127.0.0.1:50000    10.10.10.10:8801"}));
  const std::string v6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
      "   57: 00000000000000000000000001000000:4B66 00000000000000000000000000000000:0000 07 00000000:00000000 "
      "00:00000000 00000000  1000        0 4713 2 0000000000000000 0\n";
  EXPECT_EQ(udp_endpoint_lines_from_proc(v6, true), Lines{"  UDP    [::1]:19302    *:*"});
  EXPECT_EQ(udp_endpoint_lines_from_proc("", false), Lines{});
}

TEST(ProcfsUdpTable, TheLinesGoThroughTheMeetingPortRule) {
  ::ql::test::TempDir root;
  write_file(root.path() / "net" / "udp",
             "  sl  local_address rem_address\n"
             "    1: 0100007F:C350 0A0A0A0A:2261 01\n"     // remote 8801: not a local meeting port
             "    2: 00000000:87DD 00000000:0000 07\n");   // 34781
  write_file(root.path() / "net" / "udp6",
             "  sl  local_address remote_address\n"
             "    3: 00000000000000000000000000000000:0D97 00000000000000000000000000000000:0000 07\n");  // 3479
  ProcfsMeetingProbes probes(root.path());
  EXPECT_EQ(meeting::detect_meeting_udp_traffic(probes), "Zoom");
  fs::remove(root.path() / "net" / "udp6");
  EXPECT_EQ(meeting::detect_meeting_udp_traffic(probes), std::nullopt);
  fs::remove(root.path() / "net" / "udp");
  EXPECT_FALSE(probes.udp_endpoint_lines());
}

TEST(ProcfsProcesses, ANameComesFromTheProgramFileElseTheFirstArgument) {
  ::ql::test::TempDir root;
  // Own process: "exe" links to its program file (replaced since it started).
  fs::create_directories(root.path() / "100");
  fs::create_symlink("/opt/zoom/zoom (deleted)", root.path() / "100" / "exe");
  // Another user's process: only its arguments can be read (procfs refuses
  // its "exe" with EACCES; here it is no link at all).
  write_file(root.path() / "200" / "exe", "");
  write_file(root.path() / "200" / "cmdline", std::string("/usr/lib/slack/slack\0--enable-crashpad\0", 39));
  // A kernel thread: no program, no arguments.
  write_file(root.path() / "300" / "cmdline", "");
  // A process without a program is not named by its arguments.
  write_file(root.path() / "400" / "cmdline", std::string("/usr/bin/teams\0", 15));
  write_file(root.path() / "300" / "comm", "kthreadd\n");
  // Not a process.
  write_file(root.path() / "net" / "udp", "");
  ProcfsMeetingProbes probes(root.path());
  auto names = probes.running_process_names();
  ASSERT_TRUE(names) << names.error().message;
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (Lines{"slack", "zoom"}));
  EXPECT_EQ(meeting::running_meeting_apps(probes), (Lines{"Zoom", "Slack"}));
  EXPECT_FALSE(ProcfsMeetingProbes(root.path() / "missing").running_process_names());
}

TEST(ProcfsMachine, ThisProgramAndItsUdpSocketAreSeen) {
  ProcfsMeetingProbes probes;
  auto names = probes.running_process_names();
  ASSERT_TRUE(names) << names.error().message;
  const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  EXPECT_NE(std::find(names->begin(), names->end(), self), names->end()) << self;

  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t port = ntohs(address.sin_port);
  auto lines = probes.udp_endpoint_lines();
  ::close(fd);
  ASSERT_TRUE(lines) << lines.error().message;
  bool seen = false;
  for (const auto& line : *lines)
    seen = seen || (line.find("127.0.0.1:" + std::to_string(port) + " ") != std::string::npos &&
                    meeting::udp_line_local_port(line) == port);
  EXPECT_TRUE(seen) << "no line for 127.0.0.1:" << port;
}

}  // namespace
}  // namespace ql::platform
