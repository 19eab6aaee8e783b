// The real program's sign-in tokens: with gnome-keyring on a private
// session bus a saved token outlives the program in a sealed file; without
// a Secret Service the file holds the plain text for its user only and the
// log says so.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "bridge_caller.hpp"
#include "program_process.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string, so a
// check that some text is absent proves nothing unless the file is known to exist.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct SignInProcessTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::BridgeCaller caller;
  ql::test::SecretServiceBus bus;

  SignInProcessTest() {
    env.set("QL_RECORDER_LOG_LEVEL", "info");
    // Set before a test starts the bus or the program: the address is fixed once `bus` is
    // constructed, and each test then chooses what runs behind it.
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  }
  json ok(json value) { return json{{"ok", true}, {"value", std::move(value)}}; }
  std::filesystem::path token_file() const { return home.app_data() / ".auth_tokens"; }
  // The permission bits alone, without the file type: a regular file of mode 0100600 gives 0600.
  // When stat fails, the zeroed struct gives 0, so the caller's comparison fails as well.
  unsigned token_file_mode() const {
    struct stat st {};
    EXPECT_EQ(::stat(token_file().c_str(), &st), 0);
    return st.st_mode & 0777;
  }
};

TEST_F(SignInProcessTest, AStoredTokenIsSealedAndOutlivesTheProgram) {
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  {
    // This block bounds the first program's life; the second one below shares only the home folder
    // and the bus with it.
    std::optional<ql::test::ProgramProcess> program;
    ql::test::BridgeAddress bridge;
    ql::test::start_bridged_program(program, bridge, {});
    EXPECT_EQ(caller.invoke(bridge, "is_authenticated", json::object()), ok(false));
    EXPECT_EQ(
        caller.invoke(bridge, "save_access_token_directly", {{"accessToken", "tok-process-1"}, {"useStaging", true}}),
        ok(nullptr));
  }
  // Also shows that the file exists, which the search for the token on the next line relies on.
  EXPECT_EQ(token_file_mode(), 0600u);
  EXPECT_EQ(file_text(token_file()).find("tok-process-1"), std::string::npos);

  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;
  ql::test::start_bridged_program(program, bridge, {});
  // The `useStaging` choice saved by the first program must come back along with the token.
  EXPECT_EQ(caller.invoke(bridge, "get_token_env", json::object()), ok(true));  // staging
  EXPECT_EQ(caller.invoke(bridge, "is_authenticated", json::object()), ok(true));
  for (const auto& line : caller.recent_logs(bridge)) EXPECT_EQ(line.find("tok-process-1"), std::string::npos) << line;
}

TEST_F(SignInProcessTest, WithoutASecretServiceTheFileAloneKeepsTheTokenForItsUser) {
  // Starts the bus without a keyring, so the program can connect but finds no Secret Service
  // there.
  if (auto started = bus.start_bus(); !started) GTEST_SKIP() << "no private D-Bus bus: " << started.error().message;
  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;
  ql::test::start_bridged_program(program, bridge, {});
  EXPECT_EQ(caller.invoke(bridge, "save_access_token_directly", {{"accessToken", "tok-plain"}, {"useLocal", true}}),
            ok(nullptr));
  EXPECT_EQ(token_file_mode(), 0600u);
  // Matches from the first byte, so `access_token` must stay the first key of unsealed JSON.
  EXPECT_TRUE(file_text(token_file()).starts_with(R"({"access_token":"tok-plain")"));
  EXPECT_EQ(caller.invoke(bridge, "is_authenticated", json::object()), ok(true));
  const auto logs = caller.recent_logs(bridge);
  EXPECT_TRUE(ql::test::any_line_contains(logs, "No keyring key protects the token file"));
  EXPECT_TRUE(ql::test::any_line_contains(logs, "Native credential storage unavailable; using the file fallback"));
}

}  // namespace
}  // namespace ql::program::test
