#include "platform/linux/xdg_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace ql::platform {

Result<void> XdgOpener::start(std::vector<std::string> args) const {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(std::system_category().message(rc));
  auto reap = [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  if (options_.wait_for_exit) {
    reap();
  } else {
    // Nobody waits for the desktop's program; reap it so it leaves no zombie.
    std::thread(reap).detach();
  }
  return {};
}

Result<void> XdgOpener::open_folder(const std::filesystem::path& folder) {
  // An absolute path can never be taken for an option of the opener.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::absolute(folder, ec);
  if (ec) return fail(ec.message());
  return start({options_.program, target.string()});
}

Result<void> XdgOpener::open_url(const std::string& url) { return start({options_.program, url}); }

Result<void> XdgOpener::open_settings_panel(std::string_view panel) {
  return start({options_.settings_program, std::string(panel)});
}

}  // namespace ql::platform
