// One argument of a megabyte, sent again and again, must not make the real
// program hold on to it: its log cuts such lines and keeps a bounded number
// of bytes, so the program stays well under 300 MiB where it once grew past
// 1.5 GB.

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "bridge_caller.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;

// The resident size of process `pid` in MiB (VmRSS), or -1.
long resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
  return -1;
}

struct HostileArgumentProcessTest : ql::test::BridgedProgramTest {
  HostileArgumentProcessTest() {
    // What the sanitizer keeps of freed memory to catch late uses is not
    // memory the program holds: a small quarantine measures the program.
    env.add_sanitizer_options("ASAN_OPTIONS", "quarantine_size_mb=16");
  }
};

TEST_F(HostileArgumentProcessTest, AMegabyteArgumentSentOverAndOverIsNotKept) {
  start_program();
  const long before = resident_mib(program->pid());
  ASSERT_GT(before, 0);
  // A megabyte, within what the bridge takes in one call, in a command that
  // logs what it is given (at the info level the bridged tests log at).
  const std::string huge(1'000'000, 'm');
  // Kept whole, each call cost about 9 MiB: 48 calls would pass 600 MiB,
  // well past the bound, at a third of the sanitizer time of the 160 first
  // seen.
  constexpr int kCalls = 48;
  for (int i = 0; i < kCalls; ++i) {
    const auto reply = invoke("log_frontend_event", {{"windowLabel", "main"}, {"message", huge}});
    ASSERT_EQ(reply.value("ok", false), true) << i;
  }
  // The log is written by its own thread: what was queued has been taken.
  ASSERT_EQ(invoke("log_frontend_event", {{"windowLabel", "main"}, {"message", "last"}}).value("ok", false), true);
  const long after = resident_mib(program->pid());
  std::cout << "resident: " << before << " MiB before, " << after << " MiB after " << kCalls << " calls\n";
  EXPECT_LT(after, 300) << "from " << before << " MiB";
  program->type("quit");
  EXPECT_EQ(program->wait_exit(), 0);
}

}  // namespace
}  // namespace ql::program::test
