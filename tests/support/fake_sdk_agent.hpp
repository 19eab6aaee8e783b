#pragma once
// An SDK folder around the fake SDK agent (support/fake_sdk_agent/): the
// agent (a link to the fake), the plug-in folder, the native library and a
// "package.json", with the fake's behaviour in "fake-agent.json"; and a
// launcher that finds that folder through the explicit variable. The
// test program defines QL_FAKE_SDK_AGENT (ql_test_build_path).

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"
#include "dazize_desktop/bridge.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace ql::test {

class FakeSdkFolder {
 public:
  // A complete folder with `version` in its "package.json" and the fake's
  // `behaviour` (see fake_sdk_agent.cpp).
  explicit FakeSdkFolder(nlohmann::json behaviour = nlohmann::json::object(), std::string version = "1.2.3") {
    namespace fs = std::filesystem;
    fs::create_symlink(fs::absolute(beside_test_program(QL_FAKE_SDK_AGENT)), dir() / "kestrun");
    fs::create_directory(dir() / "gstreamer-1.0");
    std::ofstream(dir() / "libdazize_desktop_sdk.so") << "";
    std::ofstream(dir() / "package.json") << nlohmann::json{{"name", "desktop-sdk"}, {"version", version}}.dump();
    behave(behaviour);
  }
  // The behaviour of the next agent started here.
  void behave(const nlohmann::json& behaviour) { std::ofstream(dir() / "fake-agent.json") << behaviour.dump(); }

  const std::filesystem::path& dir() const { return temp_.path(); }

  // The lines the agents started here received, parsed, oldest first.
  std::vector<nlohmann::json> received() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(dir() / "received.log");
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  std::vector<std::string> received_commands() const {
    std::vector<std::string> names;
    for (const auto& l : received()) names.push_back(l.value("command", ""));
    return names;
  }
  // The process id the last agent started here wrote; -1 before one did.
  pid_t agent_pid() const {
    std::ifstream in(dir() / "agent.pid");
    pid_t pid = -1;
    in >> pid;
    return in ? pid : -1;
  }

  // A launcher that finds this folder by the explicit variable alone.
  dazize_desktop::AgentLauncher launcher() const {
    dazize_desktop::AgentLauncher launcher;
    const std::string folder = dir().string();
    launcher.locator.env = [folder](std::string_view name) -> std::optional<std::string> {
      if (name == dazize_desktop::kSdkDirVariable) return folder;
      return std::nullopt;
    };
    return launcher;
  }

 private:
  TempDir temp_;
};

// Neither running nor a zombie: the process id is free.
inline bool process_gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH; }

}  // namespace ql::test
