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

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateGuard);
  return RUN_ALL_TESTS();
}
