#pragma once
// Calls the real program's commands through its loopback test bridge, as
// the main window's page would, and reads what the program prints: the
// bridge's address line and the core events ("[event] NAME PAYLOAD").

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"
#include "core/fs_util.hpp"
#include "program_process.hpp"
#include "support/temp_dir.hpp"

namespace ql::test {

struct BridgeAddress {
  std::string origin, token;
};

// Waits for the program's bridge line and reads the address and token.
inline std::optional<BridgeAddress> bridge_of(ProgramProcess& program) {
  if (!program.wait_for_line("[bridge] ", std::chrono::seconds(60))) return std::nullopt;
  static const std::regex line(R"(\[bridge\] (http://127\.0\.0\.1:\d+) token ([0-9a-f]+))");
  for (const auto& l : program.lines()) {
    std::smatch m;
    if (std::regex_search(l, m, line)) return BridgeAddress{m[1], m[2]};
  }
  return std::nullopt;
}

// Starts the program with its test bridge and `args`, reads the bridge's
// address and waits for the host to be ready; fails the test otherwise.
inline void start_bridged_program(std::optional<ProgramProcess>& program, BridgeAddress& bridge,
                                  std::vector<std::string> args) {
  args.insert(args.begin(), "--test-bridge");
  program.emplace(std::move(args));
  ASSERT_TRUE(program->started());
  auto address = bridge_of(*program);
  ASSERT_TRUE(address) << "no bridge line";
  bridge = *address;
  ASSERT_TRUE(program->wait_for_line("[host] ready", std::chrono::seconds(60)));
}

class BridgeCaller {
 public:
  BridgeCaller() = default;
  // A caller that waits up to `limit` for a reply (a command that runs a
  // model on a loaded machine).
  explicit BridgeCaller(std::chrono::milliseconds limit) : limit_(limit), client_(client_waiting(limit)) {}

  // {"ok": true, "value": ...} or {"ok": false, "error": ...}.
  nlohmann::json invoke(const BridgeAddress& bridge, const std::string& command,
                        nlohmann::json args = nlohmann::json::object()) {
    using nlohmann::json;
    return runtime_.block_on(
        [&]() -> Task<json> {
          net::HttpRequest request{.method = "POST",
                                   .url = bridge.origin + "/invoke",
                                   .headers = net::Headers{{"x-ql-token", bridge.token},
                                                           {"Content-Type", "application/json"}},
                                   .body = json{{"cmd", command}, {"args", args}, {"label", "main"}}.dump()};
          auto res = co_await client_.send(std::move(request));
          if (!res) co_return json{{"ok", false}, {"error", res.error().message}};
          auto text = co_await res->text();
          co_return json::parse(text ? *text : std::string("null"), nullptr, false);
        },
        limit_);
  }

  // A control message of the harness; {"ok": true, "value": ...} or
  // {"ok": false, "error": ...}.
  nlohmann::json control(const BridgeAddress& bridge, nlohmann::json message) {
    using nlohmann::json;
    return runtime_.block_on(
        [&]() -> Task<json> {
          net::HttpRequest request{.method = "POST",
                                   .url = bridge.origin + "/control",
                                   .headers = net::Headers{{"x-ql-token", bridge.token},
                                                           {"Content-Type", "application/json"}},
                                   .body = message.dump()};
          auto res = co_await client_.send(std::move(request));
          if (!res) co_return json{{"ok", false}, {"error", res.error().message}};
          auto text = co_await res->text();
          co_return json::parse(text ? *text : std::string("null"), nullptr, false);
        },
        std::chrono::seconds(60));
  }

  // Starts a recording with `args`; its id, or "" (and a test failure).
  std::string start_recording(const BridgeAddress& bridge, nlohmann::json args = nlohmann::json::object()) {
    const auto started = invoke(bridge, "start_recording", std::move(args));
    EXPECT_EQ(started.value("ok", false), true) << started.dump();
    return started.value("ok", false) ? started["value"].get<std::string>() : std::string();
  }

  // The log lines the program keeps in memory (its diagnostics snapshot).
  std::vector<std::string> recent_logs(const BridgeAddress& bridge) {
    auto reply = invoke(bridge, "get_diagnostics_snapshot", {{"maxLines", 2000}});
    std::vector<std::string> lines;
    if (!reply.value("ok", false)) return lines;
    for (const auto& l : reply["value"].value("recentLogs", nlohmann::json::array())) lines.push_back(l.get<std::string>());
    return lines;
  }

 private:
  static net::HttpClient client_waiting(std::chrono::milliseconds limit) {
    net::HttpClientOptions options;
    options.timeouts.idle_read = limit;
    options.timeouts.total = limit;
    return net::HttpClient(std::move(options));
  }
  std::chrono::milliseconds limit_{std::chrono::seconds(60)};
  Runtime runtime_{RuntimeOptions{1, 1}};
  net::HttpClient client_;
};

// A test of the real program in a private home whose recordings folder
// lies in a folder of the test's, logging at info level, started with its
// test bridge and called through it.
struct BridgedProgramTest : ::testing::Test, ProgramHome {
  TempDir elsewhere;
  std::filesystem::path root = elsewhere / "recordings";
  BridgeCaller caller;
  std::optional<ProgramProcess> program;
  BridgeAddress bridge;

  BridgedProgramTest() {
    env.set("QL_RECORDER_LOG_LEVEL", "info");
    use_root(root);
  }
  // Writes the settings that make `recordings` the recordings folder.
  void use_root(const std::filesystem::path& recordings) {
    root = recordings;
    std::filesystem::create_directories(home.app_data());
    EXPECT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      nlohmann::json{{"recordings_storage_root", root.string()}}.dump()));
  }
  void start_program(std::vector<std::string> args = {}) { start_bridged_program(program, bridge, std::move(args)); }
  nlohmann::json invoke(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    return caller.invoke(bridge, command, std::move(args));
  }
};

// Whether any line contains `needle`.
inline bool any_line_contains(const std::vector<std::string>& lines, const std::string& needle) {
  for (const auto& l : lines)
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

// The payloads of the core events named `name` the program printed so far.
inline std::vector<nlohmann::json> printed_events(const ProgramProcess& program, const std::string& name) {
  std::vector<nlohmann::json> out;
  const std::string prefix = "[event] " + name + " ";
  for (const auto& l : program.lines())
    if (l.starts_with(prefix)) out.push_back(nlohmann::json::parse(l.substr(prefix.size()), nullptr, false));
  return out;
}

// A command's successful reply as the bridge sends it.
inline nlohmann::json ok_reply(nlohmann::json value) {
  return nlohmann::json{{"ok", true}, {"value", std::move(value)}};
}

}  // namespace ql::test
