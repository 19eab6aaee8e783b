#include "support/build_paths.hpp"

#include <filesystem>
#include <system_error>

namespace ql::test {

std::string beside_test_program(const char* relative) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return relative;  // the current folder is all that is left
  return (self.parent_path() / relative).lexically_normal().string();
}

}  // namespace ql::test
