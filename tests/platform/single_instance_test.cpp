// The Linux single-instance lock and hand-over, in one process: the lock is
// per open file, so two objects on one folder behave like two programs.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/linux/unix_single_instance.hpp"
#include "platform/sim/sim_tray.hpp"
#include "support/temp_dir.hpp"

namespace ql::platform {
namespace {

// Collects what the first instance is handed. The calls come while the test's own thread is still
// inside the second acquire, so they arrive on another thread and the list needs the mutex.
struct Handed {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<std::string>, std::string>> calls;
  void record(std::vector<std::string> args, std::string cwd) {
    std::lock_guard lock(mutex);
    calls.emplace_back(std::move(args), std::move(cwd));
    cv.notify_all();
  }
};

TEST(UnixSingleInstance, SecondStartHandsItsArgumentsToTheFirst) {
  test::TempDir dir;
  // Declared before the instance whose callback refers to it, so that it is destroyed after that
  // instance.
  Handed handed;
  UnixSocketSingleInstance first(dir / "run");
  auto role = first.acquire({"prog"}, "/", [&](auto a, auto c) { handed.record(std::move(a), std::move(c)); });
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, InstanceRole::Primary);
  struct stat st{};
  ASSERT_EQ(::stat((dir / "run").c_str(), &st), 0);
  // Only the permission bits are compared: acquire made the folder itself, open to its owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Twice, because the primary has to go on listening after its first hand-over.
  for (int i = 0; i < 2; ++i) {
    UnixSocketSingleInstance second(dir / "run");
    // The spaceless flag, the non-ASCII letter, the space and the quotes all have to arrive
    // unchanged, as separate arguments.
    auto r = second.acquire({"prog", "--smoke-check", "naïve \"quoted\""}, "/home/x", {});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, InstanceRole::Secondary);
  }
  std::lock_guard lock(handed.mutex);
  // Nothing waits here, so a hand-over must be recorded before the later start is told that it is
  // Secondary.
  ASSERT_EQ(handed.calls.size(), 2u);
  EXPECT_EQ(handed.calls[0].first, (std::vector<std::string>{"prog", "--smoke-check", "naïve \"quoted\""}));
  EXPECT_EQ(handed.calls[0].second, "/home/x");
}

TEST(UnixSingleInstance, TheLockIsFreeAgainOnceThePrimaryEnds) {
  test::TempDir dir;
  {
    UnixSocketSingleInstance first(dir / "run");
    ASSERT_EQ(first.acquire({"prog"}, "/", {}).value(), InstanceRole::Primary);
  }
  // The same folder is used again, so what the first instance left in it must not keep the next
  // one from becoming primary.
  UnixSocketSingleInstance next(dir / "run");
  EXPECT_EQ(next.acquire({"prog"}, "/", {}).value(), InstanceRole::Primary);
}

// A copy that holds the lock but never answers (stuck before it listens, or
// a listener that hangs) is not run beside: the later start is told so.
TEST(UnixSingleInstance, AHolderThatDoesNotAnswerIsReportedAndNotRunBeside) {
  test::TempDir dir;
  // Laid out by hand, since no primary makes it here. The mode is set separately because
  // create_directories follows the umask.
  std::filesystem::create_directories(dir / "run");
  ::chmod((dir / "run").c_str(), 0700);
  const int holder = ::open((dir / "run" / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  // Stands in for the stuck copy. It has to lock the very file that acquire locks, or the second
  // start would become Primary. LOCK_NB makes a lock already taken fail the test instead of
  // hanging it.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  // The short limit on waiting for an answer keeps the test quick.
  UnixSocketSingleInstance second(dir / "run", std::chrono::milliseconds(200));
  auto role = second.acquire({"prog"}, "/", {});
  ::close(holder);
  ASSERT_TRUE(role) << role.error().message;
  // A silent holder is a role of its own and not an error, so callers have to handle it beside
  // Primary and Secondary.
  EXPECT_EQ(*role, InstanceRole::Unanswered);
}

TEST(UnixSingleInstance, RefusesAFolderThatIsASymbolicLink) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "elsewhere");
  // The target exists and is a plain folder, so only the link itself can be the reason for the
  // refusal.
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "run");
  UnixSocketSingleInstance instance(dir / "run");
  EXPECT_FALSE(instance.acquire({"prog"}, "/", {}));
}

// Many starts at once while the primary runs: every one is answered and
// heard exactly once.
TEST(UnixSingleInstanceStress, ConcurrentSecondStartsAreAllHandedOver) {
  test::TempDir dir;
  std::atomic<int> heard{0};
  UnixSocketSingleInstance first(dir / "run");
  ASSERT_EQ(first.acquire({"prog"}, "/", [&](auto, auto) { heard.fetch_add(1); }).value(), InstanceRole::Primary);
  std::atomic<int> handed{0};
  std::vector<std::thread> starts;
  for (int t = 0; t < 8; ++t) {
    starts.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        UnixSocketSingleInstance again(dir / "run");
        auto r = again.acquire({"prog"}, "/", {});
        // Counted instead of asserted in the thread: a start that fails or gets another role
        // leaves the total below 8 * 4 = 32.
        if (r && *r == InstanceRole::Secondary) handed.fetch_add(1);
      }
    });
  }
  for (auto& t : starts) t.join();
  EXPECT_EQ(handed.load(), 32);
  // Equal to the starts handed over, so none was lost and none delivered twice.
  EXPECT_EQ(heard.load(), 32);
}

TEST(SimTray, DeliversChoicesToTheBoundHandlersOnly) {
  SimTray tray;
  // There is no icon yet, so the choice reaches nobody and says so.
  EXPECT_FALSE(tray.choose("quit"));
  std::vector<std::string> chosen;
  int icon_events = 0;
  TrayOptions options{"main_tray", "Quillory Dozovoza", {{"quit", "Quit"}},
                      [&](const TrayMenuEvent& e) { chosen.push_back(e.id); },
                      [&](const TrayIconEvent&) { ++icon_events; }};
  tray.fail_next_create("no notification area");
  EXPECT_EQ(tray.create(options).error().message, "no notification area");
  // The failure asked for is used up by one call, and the failed create does not keep the id
  // taken.
  ASSERT_TRUE(tray.create(options));
  EXPECT_FALSE(tray.create(options));  // one icon per id
  // The refused second create has left the first icon and its handlers working.
  EXPECT_TRUE(tray.choose("quit"));
  EXPECT_TRUE(tray.send_icon_event({TrayIconEventKind::DoubleClick, MouseButton::Left}));
  EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
  EXPECT_EQ(icon_events, 1);
}

}  // namespace
}  // namespace ql::platform
