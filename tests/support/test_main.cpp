// The main of every test program. Besides running the tests it checks that
// each one leaves process-wide state (environment, current folder, process
// logger) as it found it: the cases of a program share one process and may
// be run in any order (--gtest_shuffle), so a leak would make another case
// pass or fail by accident. A leak fails the test that made it, names what
// changed, and is then put back so the cases after it are not affected.

#include <gtest/gtest.h>

#include "support/process_state.hpp"

namespace {

// Compares against `before`; a change fails the running test (or suite) and is put back.
void check_unchanged(const ql::test::ProcessState& before, const char* who) {
  auto changes = ql::test::process_state_changes(before, ql::test::capture_process_state());
  if (changes.empty()) return;
  std::string text = std::string("the ") + who + " changed process-wide state and did not put it back:";
  for (const auto& c : changes) text += "\n  " + c;
  ADD_FAILURE() << text;
  ql::test::restore_process_state(before);
}

class ProcessStateGuard : public testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const testing::TestSuite&) override { before_suite_ = ql::test::capture_process_state(); }
  void OnTestStart(const testing::TestInfo&) override { before_test_ = ql::test::capture_process_state(); }

  // End events reach listeners in reverse order, so these run before the
  // result printer and a failure shows under the test's own name.
  void OnTestEnd(const testing::TestInfo&) override { check_unchanged(before_test_, "test"); }
  // After TearDownTestSuite: catches what SetUpTestSuite left behind.
  void OnTestSuiteEnd(const testing::TestSuite&) override { check_unchanged(before_suite_, "test suite"); }

 private:
  ql::test::ProcessState before_suite_;
  ql::test::ProcessState before_test_;
};

}  // namespace

// AddressSanitizer's defaults for every test program; ASAN_OPTIONS from the
// environment come after them and win. The allocator keeps the memory it got
// back instead of handing it to the system every few seconds: a test program
// frees and allocates all the time (every case opens libraries and starts
// runtimes), and memory handed back is paged in again at its next use, which
// was an eighth of test_db's page faults. What the sanitizer detects stays the
// same.
#if defined(__SANITIZE_ADDRESS__)
#define QL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QL_TEST_UNDER_ASAN 1
#endif
#endif
#ifdef QL_TEST_UNDER_ASAN
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_release_to_os_interval_ms=-1";
}
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateGuard);
  return RUN_ALL_TESTS();
}
