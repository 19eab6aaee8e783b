#pragma once
// A small tmpfs mounted over a test's folder: a disk of its own, to fill up
// or to move files across. Mounting needs the privilege to mount (the tests
// run as root where they can); where it is refused, the test skips with the
// reason. Unmounted (lazily, so a program still holding a file there does
// not keep it) when it goes.

#include <filesystem>
#include <optional>
#include <string>

#include "../audio/wav_tool_support.hpp"

namespace ql::test {

class TmpfsMount {
 public:
  TmpfsMount() = default;
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  ~TmpfsMount() {
    if (mounted_) (void)audio::test::run_tool({"umount", "-l", at_.string()});
  }

  // Mounts a tmpfs of `size` ("48m") at `at` (created when missing); the
  // reason when it cannot.
  std::optional<std::string> mount(const std::filesystem::path& at, const std::string& size) {
    std::filesystem::create_directories(at);
    const auto ran = audio::test::run_tool({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", at.string()});
    if (!ran.ran) return std::string("the mount tool is not installed");
    if (ran.exit_code != 0) return "mount refused: " + ran.err;
    at_ = at;
    mounted_ = true;
    return std::nullopt;
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace ql::test
