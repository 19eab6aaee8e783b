/*
 * Runs real programs through run_child and ChildProcess and checks what they received, what they
 * printed and how they ended. A ChildSpec says what to start and which streams are piped;
 * run_child adds RunLimits for input, time and output size, and returns the status with the
 * collected output. Tests that need the running child use ChildProcess::start and wait, kill or
 * drop the handle themselves. Processes further down the tree report their pid through a file,
 * because this process cannot wait for them.
 */
#include "core/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace ql {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program written into a temporary folder, for PATH lookups.
fs::path write_program(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  // A newly written file has no execute permission, and without it the program could not be
  // started.
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// Signal 0 delivers nothing and just checks that the pid exists. A process that has ended but is
// not yet reaped still counts as alive, so callers poll after killing one that init has to reap.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(ChildProcess, ArgumentsReachTheProgramAsGivenWithoutAShell) {
  ChildSpec spec;
  const std::string tricky = "a b 'c' \"d\" $HOME `x` ; | \\ \n end";
  // printf repeats its format for each further argument, so every argument comes back followed by
  // a bar. A shell in between would have expanded the "*" and $HOME.
  spec.argv = {"printf", "%s|", tricky, "*"};
  spec.out = ChildStream::Pipe;
  auto ran = run_child(spec);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_TRUE(ran->status.success());
  EXPECT_EQ(ran->out, tricky + "|*|");
}

TEST(ChildProcess, EnvironmentFolderAndStandardStreams) {
  test::TempDir dir;
  ChildSpec spec;
  // Each command shows one part of the spec: the folder, the two variables, the input, the error
  // stream and the exit code. "${QL_CHILD_UNSET-gone}" prints "gone" only when the variable is
  // unset, and cat ends only once its input is closed.
  spec.argv = {"sh", "-c", "pwd; echo \"$QL_CHILD_SET|${QL_CHILD_UNSET-gone}\"; cat; echo oops >&2; exit 3"};
  spec.working_dir = dir.path();
  spec.env_set = {{"QL_CHILD_SET", "here"}};
  test::ScopedEnv env;
  // Set in this process so that the child would inherit it; otherwise env_unset would have nothing
  // to remove.
  env.set("QL_CHILD_UNSET", "still");
  spec.env_unset = {"QL_CHILD_UNSET"};
  spec.in = spec.out = spec.err = ChildStream::Pipe;
  RunLimits limits;
  limits.input = "fed in\n";
  auto ran = run_child(spec, limits);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->status, (ExitStatus{3, std::nullopt}));
  EXPECT_EQ(ran->status.text(), "exit code: 3");
  // pwd may print the resolved path, so the expected folder is resolved too in case the temporary
  // folder lies behind a symbolic link.
  EXPECT_EQ(ran->out, fs::canonical(dir.path()).string() + "\nhere|gone\nfed in\n");
  EXPECT_EQ(ran->err, "oops\n");
  EXPECT_FALSE(ran->timed_out);
}

TEST(ChildProcess, ProgramsAreFoundOnThePathOfTheSpecAndNeverInTheCurrentFolder) {
  test::TempDir bin;
  write_program(bin.path(), "ql-probe", "echo found");
  ChildSpec spec;
  spec.argv = {"ql-probe"};
  spec.out = ChildStream::Pipe;
  // This PATH holds just the temporary folder. The script still runs because its interpreter is
  // given by absolute path and echo is built into the shell.
  spec.env_set = {{"PATH", bin.path().string()}};
  auto ran = run_child(spec);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->out, "found\n");

  // An empty PATH entry does not mean the current folder.
  spec.env_set = {{"PATH", ":/nonexistent"}};
  // The program lies in this very folder, so a lookup that read the empty entry as the current
  // folder would find it and the start would succeed.
  spec.working_dir = bin.path();
  auto missing = run_child(spec);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(find_program_on_path("ql-probe", "/nonexistent:" + bin.path().string()), bin.path() / "ql-probe");
}

TEST(ChildProcess, ATimeOutEndsTheWholeGroupAndReapsTheChild) {
  test::TempDir dir;
  const fs::path pid_file = dir / "grandchild.pid";
  ChildSpec spec;
  // The child starts a grandchild that would outlive it, then waits.
  spec.argv = {"sh", "-c", "sleep 300 & echo $! > \"$1\"; wait", "sh", pid_file.string()};
  RunLimits limits;
  limits.timeout = 300ms;
  limits.grace = 100ms;
  const auto started = std::chrono::steady_clock::now();
  auto ran = run_child(spec, limits);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_TRUE(ran->timed_out);
  // The shell does not catch SIGTERM and dies of it within the grace time, so the status shows
  // that signal and not SIGKILL.
  EXPECT_EQ(ran->status.signal, SIGTERM);
  EXPECT_EQ(ran->status.text(), "signal: 15 (SIGTERM)");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  // Stops here if no pid was read: kill with pid 0 addresses the caller's own process group, which
  // would look alive for ever.
  ASSERT_GT(grandchild, 0);
  // Killed with its group (it is reaped by init, not by us).
  for (int i = 0; i < 500 && process_alive(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process_alive(grandchild));
}

TEST(ChildProcess, KillEscalatesWhenTermIsIgnoredAndEveryChildIsReaped) {
  ChildSpec spec;
  // An ignored signal stays ignored in the programs the shell starts, so the sleep in the loop
  // does not die of SIGTERM either.
  spec.argv = {"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"};
  spec.out = ChildStream::Pipe;
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error().message;
  char c = 0;
  // The read blocks until the shell prints, which it does after setting the trap. Without this
  // wait SIGTERM could arrive first and end the shell, and the escalation would go untested.
  ASSERT_EQ(::read(child->stdout_fd(), &c, 1), 1);  // the trap is set
  EXPECT_FALSE(child->wait_until(std::chrono::steady_clock::now() + 50ms));
  const auto status = child->kill(100ms);
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_EQ(status.text(), "signal: 9 (SIGKILL)");
  const pid_t pid = child->pid();
  const int reaped = ::waitpid(pid, nullptr, WNOHANG);
  // Saved at once, because the checks that follow may change errno.
  const int reaped_errno = errno;
  EXPECT_EQ(reaped, -1);  // already reaped
  EXPECT_EQ(reaped_errno, ECHILD);

  // Dropping a running child kills and reaps it too.
  pid_t dropped = 0;
  {
    ChildSpec sleeper;
    sleeper.argv = {"sleep", "300"};
    auto running = ChildProcess::start(sleeper);
    ASSERT_TRUE(running);
    // The pid is copied out because the handle is destroyed at the closing brace.
    dropped = running->pid();
  }
  // For a child still running waitpid would give 0, and for one ended but not reaped its pid; -1
  // means it is no longer a child of this process.
  EXPECT_EQ(::waitpid(dropped, nullptr, WNOHANG), -1);
  EXPECT_FALSE(process_alive(dropped));
}

TEST(ChildProcess, OutputBeyondTheCapIsDroppedWithoutBlockingTheChild) {
  ChildSpec spec;
  // Far more than a pipe holds: if reading stopped at the cap, head would block on its write and
  // never exit with success.
  spec.argv = {"head", "-c", "3000000", "/dev/zero"};
  spec.out = ChildStream::Pipe;
  RunLimits limits;
  limits.max_output_bytes = 1000;
  auto ran = run_child(spec, limits);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->status.success());
  EXPECT_EQ(ran->out.size(), 1000u);
  EXPECT_TRUE(ran->truncated);
}

TEST(ChildProcess, InputTheChildNeverReadsDoesNotEndThisProcess) {
  ChildSpec spec;
  spec.argv = {"true"};
  spec.in = ChildStream::Pipe;
  RunLimits limits;
  // The program exits without reading, so writing the rest of these 4 MiB hits a pipe with no
  // reader. The default action of the SIGPIPE this raises would end the test program.
  limits.input.assign(4 << 20, 'x');  // more than a pipe holds
  auto ran = run_child(spec, limits);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->status.success());
}

TEST(ChildProcess, StatusTexts) {
  EXPECT_EQ((ExitStatus{0, std::nullopt}).text(), "exit code: 0");
  EXPECT_EQ((ExitStatus{static_cast<int>(0xC0000005u), std::nullopt}).text(), "exit code: 0xc0000005");
  EXPECT_EQ((ExitStatus{std::nullopt, SIGSEGV}).text(), "signal: 11 (SIGSEGV)");
  ChildSpec nul;
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after "a". Program arguments are zero-terminated, so such a value cannot be passed whole and
  // the start is refused.
  nul.argv = {"echo", std::string("a\0b", 3)};
  auto refused = ChildProcess::start(nul);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Invalid argument (os error 22)");
}

// The helper process of the test below (run only by it): starts a sleeper
// from a thread that then ends, writes the sleeper's pid to the file that
// QL_CHILD_DEATH_PID_FILE names, and waits to be killed.
TEST(DISABLED_ChildDeathHelper, StartsASleeperAndWaits) {
  const char* file = std::getenv("QL_CHILD_DEATH_PID_FILE");
  ASSERT_NE(file, nullptr);
  // Lives outside the thread because dropping the handle kills the child: the thread must end
  // while the sleeper goes on.
  std::optional<ChildProcess> sleeper;
  std::thread([&] {
    ChildSpec spec;
    spec.argv = {"sleep", "300"};
    auto started = ChildProcess::start(spec);
    if (started) sleeper.emplace(std::move(*started));
  }).join();
  ASSERT_TRUE(sleeper);
  {
    std::ofstream out(std::string(file) + ".part");
    out << sleeper->pid() << "\n";
  }
  // The stream is closed by now and the rename is atomic, so the waiting test sees either no file
  // or one with the whole pid.
  fs::rename(std::string(file) + ".part", file);
  for (;;) ::pause();
}

TEST(ChildProcess, AChildDiesWithAProcessKilledWithSignalNine) {
  // A real tree: this test program as the parent (in the helper above),
  // its sleeper as the child; the parent killed with SIGKILL, which runs no
  // code of its own.
  ql::test::TempDir dir;
  const fs::path pid_file = dir.path() / "sleeper.pid";
  ChildSpec spec;
  // The disabled helper runs only with both flags: one admits disabled tests, the other picks this
  // one alone.
  spec.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
               "--gtest_filter=DISABLED_ChildDeathHelper.StartsASleeperAndWaits"};
  spec.env_set = {{"QL_CHILD_DEATH_PID_FILE", pid_file.string()}};
  spec.out = ChildStream::Null;
  auto parent = ChildProcess::start(spec);
  ASSERT_TRUE(parent) << parent.error().message;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  // Waiting also ends when the helper has already exited, so an early failure there does not cost
  // the full 60 seconds.
  while (!fs::exists(pid_file) && std::chrono::steady_clock::now() < give_up && !parent->try_wait())
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(pid_file)) << "the helper never started its sleeper";
  pid_t sleeper = 0;
  std::ifstream(pid_file) >> sleeper;
  ASSERT_GT(sleeper, 0);
  // A thread that started a child and ended takes nothing with it: the
  // sleeper still runs while its parent lives.
  std::this_thread::sleep_for(300ms);
  // On Linux a parent-death signal is sent when the thread that started the child ends, not just
  // when the whole process does. The pause gives such a signal time to show.
  ASSERT_TRUE(process_alive(sleeper)) << "the sleeper died with the thread that started it";

  ::kill(parent->pid(), SIGKILL);
  EXPECT_EQ(parent->wait_until(std::chrono::steady_clock::now() + 30s), (ExitStatus{std::nullopt, SIGKILL}));
  // Reaped by init once the kernel killed it.
  const auto dead_by = std::chrono::steady_clock::now() + 30s;
  while (process_alive(sleeper) && std::chrono::steady_clock::now() < dead_by) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process_alive(sleeper)) << "sleep " << sleeper << " outlived its killed parent";
  // Clean-up after a failed check, so that the sleeper does not linger for its 300 seconds.
  if (process_alive(sleeper)) ::kill(sleeper, SIGKILL);
}

TEST(ChildProcessStress, ManyThreadsRunChildrenAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value, since the loop variable changes while the threads
    // run.
    threads.emplace_back([t, &good] {
      for (int i = 0; i < 10; ++i) {
        ChildSpec spec;
        // The number differs for each child, so output that reached the wrong run is noticed:
        // thread 1, round 3 must give "in3" and then "103".
        spec.argv = {"sh", "-c", "cat; echo \"$1\"", "sh", std::to_string(t * 100 + i)};
        spec.in = spec.out = ChildStream::Pipe;
        RunLimits limits;
        limits.input = "in" + std::to_string(i) + "\n";
        // Turns a child that hangs, for instance because its input never closes, into a missing
        // count.
        limits.timeout = 60s;
        auto ran = run_child(spec, limits);
        if (ran && ran->status.success() && ran->out == limits.input + std::to_string(t * 100 + i) + "\n") ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 80);
}

}  // namespace
}  // namespace ql
