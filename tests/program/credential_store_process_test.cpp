// The real program's API keys in the desktop's Secret Service: with
// gnome-keyring on a private session bus a saved key outlives the program
// and an older version's key file is moved in; without a Secret Service the
// key commands and the log say so, and nothing is written to a file.

#include <gtest/gtest.h>

#include <fstream>

#include "bridge_caller.hpp"
#include "program_process.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;

// Whether any file below `root` holds `text`.
bool some_file_holds(const std::filesystem::path& root, const std::string& text) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    if (content.find(text) != std::string::npos) return true;
  }
  return false;
}

struct CredentialStoreProcessTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::BridgeCaller caller;
  ql::test::SecretServiceBus bus;

  CredentialStoreProcessTest() {
    env.set("QL_RECORDER_LOG_LEVEL", "info");
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  }
  json ok(json value) { return json{{"ok", true}, {"value", std::move(value)}}; }
};

TEST_F(CredentialStoreProcessTest, AKeyIsKeptInTheSecretServiceAcrossRunsAndAnOldKeyFileMovesIn) {
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  // An older version's key file for Groq.
  const auto legacy = home.app_data() / ".cloud_keys" / "groq.json";
  std::filesystem::create_directories(legacy.parent_path());
  std::ofstream(legacy) << R"({"api_key":"gsk-legacy-1","created_at":"2024-01-01T00:00:00+00:00","config":null})";

  {
    std::optional<ql::test::ProgramProcess> program;
    ql::test::BridgeAddress bridge;
    ql::test::start_bridged_program(program, bridge, {});
    EXPECT_EQ(caller.invoke(bridge, "save_cloud_api_key",
                            {{"provider", "openai"}, {"apiKey", "sk-process-1"}, {"model", "gpt-5.4"}}),
              ok(nullptr));
    EXPECT_EQ(caller.invoke(bridge, "has_cloud_api_key", {{"provider", "groq"}}), ok(true));
    EXPECT_FALSE(std::filesystem::exists(legacy));
  }
  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;
  ql::test::start_bridged_program(program, bridge, {});
  EXPECT_EQ(caller.invoke(bridge, "get_cloud_model", {{"provider", "openai"}}), ok("gpt-5.4"));
  EXPECT_EQ(caller.invoke(bridge, "get_cloud_model", {{"provider", "groq"}}), ok("llama-3.3-70b-versatile"));
  EXPECT_EQ(caller.invoke(bridge, "has_cloud_api_key", {{"provider", "groq"}}), ok(true));
  // Neither key is in a file of the program's.
  EXPECT_FALSE(some_file_holds(home.root() / "data", "sk-process-1"));
  EXPECT_FALSE(some_file_holds(home.root() / "data", "gsk-legacy-1"));
  EXPECT_EQ(caller.invoke(bridge, "delete_cloud_api_key", {{"provider", "openai"}}), ok(nullptr));
  EXPECT_EQ(caller.invoke(bridge, "has_cloud_api_key", {{"provider", "openai"}}), ok(false));
}

TEST_F(CredentialStoreProcessTest, WithoutASecretServiceSavingAKeySaysSoAndWritesNothing) {
  if (auto started = bus.start_bus(); !started) GTEST_SKIP() << "no private D-Bus bus: " << started.error().message;
  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;
  ql::test::start_bridged_program(program, bridge, {});
  const json saved = caller.invoke(bridge, "save_cloud_api_key", {{"provider", "openai"}, {"apiKey", "sk-nowhere"}});
  EXPECT_EQ(saved.value("ok", true), false) << saved.dump();
  const std::string error = saved.value("error", "");
  EXPECT_TRUE(
      error.starts_with("Secure credential storage is unavailable; the API key was not saved: Could not "
                        "access native credential storage: no Secret Service is running"))
      << error;
  EXPECT_EQ(caller.invoke(bridge, "has_cloud_api_key", {{"provider", "openai"}}), ok(false));
  EXPECT_TRUE(ql::test::any_line_contains(caller.recent_logs(bridge), "The desktop's credential store cannot be reached"));
  EXPECT_FALSE(some_file_holds(home.root(), "sk-nowhere"));
}

}  // namespace
}  // namespace ql::program::test
