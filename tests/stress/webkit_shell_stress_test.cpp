// The WebKitGTK shell raced: its page calls a command without pause (half
// the replies come from runtime tasks) while four threads show, hide,
// move, resize and query its window and emit events to it. Every operation
// answers, the page keeps getting replies, and the host ends cleanly. The
// host runs in its own process on the test's Xvfb (webkit_shell_probe).

#include <gtest/gtest.h>

#include <sstream>

#include "support/webkit_probe/probe_process.hpp"
#include "support/xvfb_server.hpp"

namespace ql::stress {
namespace {

using namespace std::chrono_literals;

TEST(WebKitShellStress, WindowOperationsFromManyThreadsRaceThePagesCalls) {
  test::XvfbServer xvfb;
  auto started = xvfb.start(1024, 768);
  ASSERT_TRUE(started) << "This test needs Xvfb and could not start it: " << started.error().message;
  test::WebKitProbe probe(xvfb.display_name(), "stress");
  ASSERT_TRUE(probe.started());
  auto result = probe.wait_for_line("[probe] stress ", 240s);
  ASSERT_TRUE(result) << "the race did not finish; the probe's output:\n" << probe.output();
  std::istringstream fields(*result);
  std::string word;
  int ops = 0, failed = -1, before = 0, after = 0;
  fields >> word >> ops >> word >> failed >> word >> before >> word >> after;
  EXPECT_EQ(ops, 4 * 150 * 13);  // threads x rounds x operations a round
  EXPECT_EQ(failed, 0);
  EXPECT_GE(after, before + 20);
  EXPECT_EQ(probe.stop(60s), 0) << probe.output();
}

}  // namespace
}  // namespace ql::stress
