// The threads' waits for a processor as procfs tells them: the schedstat
// texts, a laid-out procfs folder (threads that ended meanwhile, a process
// that is gone, a kernel that does not tell), and the real reading of a
// process that shares its one processor with another busy one.

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/procfs_run_queue_waits.hpp"
#include "support/temp_dir.hpp"

namespace ql::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RunQueueWaits, TheSecondOfASchedstatsThreeNumbers) {
  const std::pair<std::string_view, std::optional<Duration>> cases[] = {
      {"1029090 106309 2\n", 106309ns},
      {"0 0 0\n", 0ns},
      {"18446744073709551615 5 1", 5ns},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"1029090 106309\n", std::nullopt},
      {"1 2 3 4\n", std::nullopt},
      {"1  2 3\n", std::nullopt},
      {"1 -2 3\n", std::nullopt},
      {"1 two 3\n", std::nullopt},
  };
  for (const auto& [text, wait] : cases) EXPECT_EQ(run_queue_wait_from_schedstat(text), wait) << text;
}

TEST(RunQueueWaits, EachThreadOfTheProcessThatTells) {
  test::TempDir proc;
  const auto put = [&](const fs::path& relative, std::string_view text) {
    fs::create_directories((proc.path() / relative).parent_path());
    std::ofstream(proc.path() / relative) << text;
  };
  put("42/task/42/schedstat", "900 100 3\n");
  put("42/task/43/schedstat", "900 300 7\n");
  fs::create_directories(proc.path() / "42/task/44");  // ended between the listing and its reading
  put("42/task/45/schedstat", "garbled\n");
  put("42/task/status", "not a thread\n");
  put("7/task/7/schedstat", "");  // no statistics in this kernel
  ProcfsRunQueueWaits waits(proc.path());

  auto threads = waits.thread_waits(42);
  ASSERT_TRUE(threads);
  std::sort(threads->begin(), threads->end(), [](auto& a, auto& b) { return a.thread < b.thread; });
  EXPECT_EQ(*threads, (std::vector<ThreadRunQueueWait>{{42, 100ns}, {43, 300ns}}));
  EXPECT_EQ(waits.thread_waits(99), std::nullopt);  // gone
  EXPECT_EQ(waits.thread_waits(7), std::nullopt);
}

// A child that spins on processor `cpu` until it is killed (or this
// program dies).
pid_t spin_on(int cpu) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::sched_setaffinity(0, sizeof set, &set);
  volatile unsigned long turns = 0;
  for (;;) turns = turns + 1;
}

Duration longest(const std::vector<ThreadRunQueueWait>& threads) {
  Duration most{};
  for (const auto& t : threads) most = std::max(most, t.waited);
  return most;
}

// Two busy processes on one processor take turns: each waits about half the
// time, more on a machine busy with other work too.
TEST(RunQueueWaits, AProcessSharingItsProcessorWithAnotherBusyOneIsToldItWaited) {
  ProcfsRunQueueWaits waits;
  if (!waits.thread_waits(::getpid()))
    GTEST_SKIP() << "this kernel keeps no scheduler statistics (/proc/PID/task/TID/schedstat)";
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &mine)) ++cpu;

  const pid_t measured = spin_on(cpu);
  const pid_t other = spin_on(cpu);
  ASSERT_GT(measured, 0);
  ASSERT_GT(other, 0);
  const auto before = waits.thread_waits(measured);
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1s);
  const auto after = waits.thread_waits(measured);
  const Duration window = std::chrono::steady_clock::now() - from;
  for (const pid_t pid : {measured, other}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(before);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ(after->front().thread, measured);
  const Duration waited = longest(*after) - longest(*before);
  EXPECT_GT(waited, window / 5) << "waited " << std::chrono::duration<double>(waited).count() << "s of "
                                << std::chrono::duration<double>(window).count() << "s";
}

}  // namespace
}  // namespace ql::platform
