#pragma once
// Programs and folders of the build that a test runs or reads. Their paths
// are compiled in relative to the test program's own folder (see
// ql_test_build_path), so a test unit compiles to the same command in every
// checkout and a fresh clone reuses the compiler cache.

#include <string>

namespace ql::test {

// `relative` resolved against the folder of the running test program.
std::string beside_test_program(const char* relative);

}  // namespace ql::test
