// What a sanitizer build of the program offers the shared libraries it
// loads. A library (WebKit's JavaScript engine) that defines its own copy
// of a library template instance, such as std::shared_ptr's
// _M_release_last_use_cold, binds to the executable's copy when the
// executable exports one: the sanitizer's checks in that copy then ran on
// the engine's objects and stopped the program with a false report. The
// executable may export its own functions (namespace ql, for the panic
// backtrace) and the sanitizer's operator new and delete, no other C++
// function.

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace ql::program {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QL_EXPORTS_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QL_EXPORTS_TEST_SANITIZED 1
#endif

TEST(ProgramExports, ASanitizerBuildExportsNoCxxFunctionButItsOwnAndOperatorNew) {
#ifndef QL_EXPORTS_TEST_SANITIZED
  GTEST_SKIP() << "only sanitizer builds limit their exports";
#endif
  test::TempDir dir;
  const auto listing = dir.path() / "dynsym.txt";
  const pid_t nm = test::spawn_program(
      {"nm", "-D", "--defined-only", test::beside_test_program(QL_PROGRAM_PATH)}, {}, &listing);
  ASSERT_GT(nm, 0) << "nm (binutils) is not installed";
  ASSERT_EQ(test::wait_program(nm), 0);
  std::ifstream in(listing);
  std::string line;
  std::vector<std::string> foreign;
  std::size_t own = 0;
  // "<address> <type> <name>": functions are of type T or W.
  const std::regex function_line(R"(^[0-9a-f]+ [TWi] (\S+)$)");
  const std::regex allowed(R"(^(_ZN2ql|_ZNK2ql|_Znw|_Zna|_Zdl|_Zda))");
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, function_line)) continue;
    const std::string name = m[1];
    if (!name.starts_with("_Z")) continue;
    if (std::regex_search(name, allowed)) {
      own += name.starts_with("_ZN2ql") || name.starts_with("_ZNK2ql");
    } else {
      foreign.push_back(name);
    }
  }
  EXPECT_GT(own, 0u) << "the program's own functions are no longer exported for the backtrace";
  std::ostringstream listed;
  for (std::size_t i = 0; i < foreign.size() && i < 20; ++i) listed << "\n  " << foreign[i];
  EXPECT_TRUE(foreign.empty()) << foreign.size() << " C++ functions not the program's own are exported:"
                               << listed.str();
}

}  // namespace
}  // namespace ql::program
