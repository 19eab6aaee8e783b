#include "platform/linux/xdg_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace ql::platform {

Result<void> XdgOpener::open_folder(const std::filesystem::path& folder) {
  // An absolute path can never be taken for an option of the opener.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::absolute(folder, ec);
  if (ec) return fail(ec.message());
  std::string arg = target.string();
  std::vector<char*> argv{program_.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(std::system_category().message(rc));
  auto reap = [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  if (wait_for_exit_) {
    reap();
  } else {
    // Nobody waits for the file manager; reap it so it leaves no zombie.
    std::thread(reap).detach();
  }
  return {};
}

}  // namespace ql::platform
