// The real program signs in to the local environment end to end: its
// identity provider is a loopback fake of the local stack's (plain http on
// this computer, as the local API base allows), the login window is the
// simulated shell's, and the provider's redirect reaches the window's
// navigation rule as the web view would hand it over. Then the profile is
// read and the user signs out.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bridge_caller.hpp"
#include "core/temp_file.hpp"
#include "program_process.hpp"
#include "support/net/fake_identity_provider.hpp"
#include "support/net/fake_server.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct SignInFlowProcessTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::BridgeCaller caller;
  ql::test::SecretServiceBus bus;
  ql::test::FakeServer server;
  ql::test::FakeIdentityProvider provider{server.router(), server.url("/realms/quillory")};
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  SignInFlowProcessTest() {
    env.set("QL_RECORDER_LOG_LEVEL", "info");
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    std::filesystem::create_directories(home.app_data());
    EXPECT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      json{{"local_api_base", base}, {"use_local_ql", true}}.dump()));
  }
  static json ok(json value) { return json{{"ok", true}, {"value", std::move(value)}}; }

  // What the provider answers the login window's first load with.
  std::string provider_redirect(const std::string& url) {
    Runtime rt{RuntimeOptions{1, 1}};
    net::HttpClient client;
    return rt.block_on(
        [&]() -> Task<std::string> {
          auto response = co_await client.send(net::HttpRequest{.url = url});
          if (!response) co_return response.error().message;
          co_return std::string(response->headers().get("Location").value_or(""));
        },
        std::chrono::seconds(30));
  }
};

TEST_F(SignInFlowProcessTest, SignsInThroughTheLoginWindowReadsTheProfileAndSignsOut) {
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;
  ql::test::start_bridged_program(program, bridge, {});

  EXPECT_EQ(caller.invoke(bridge, "is_authenticated"), ok(false));
  auto started = caller.invoke(bridge, "start_auth_flow", {{"useLocal", true}});
  ASSERT_EQ(started.value("ok", false), true) << started.dump();
  const auto url = started["value"].get<std::string>();
  EXPECT_TRUE(url.starts_with(base + "/realms/quillory/protocol/openid-connect/auth?response_type=code&")) << url;
  EXPECT_TRUE(program->wait_for_line("[shell] create auth", 10s));

  // The page the window loads is the provider's; its answer is the
  // redirect, which the window refuses and completes in the background.
  EXPECT_EQ(caller.control(bridge, {{"action", "navigate"}, {"label", "auth"}, {"url", url}}), ok(true));
  const auto callback = provider_redirect(url);
  ASSERT_TRUE(callback.starts_with("quillory://callback?code=")) << callback;
  EXPECT_EQ(caller.control(bridge, {{"action", "navigate"}, {"label", "auth"}, {"url", callback}}), ok(false));
  EXPECT_TRUE(program->wait_for_line("[event] auth-completed null", 30s)) << ql::test::printed_output(*program);
  EXPECT_TRUE(program->wait_for_line("[shell] destroy auth", 10s));
  EXPECT_EQ(provider.grants("authorization_code"), 1u);

  EXPECT_EQ(caller.invoke(bridge, "is_authenticated"), ok(true));
  auto profile = caller.invoke(bridge, "get_user_info", {{"useLocal", true}});
  ASSERT_EQ(profile.value("ok", false), true) << profile.dump();
  EXPECT_EQ(profile["value"]["sub"], "user-1");
  EXPECT_EQ(profile["value"]["email"], "ada@example.com");
  EXPECT_EQ(caller.invoke(bridge, "get_user_info")["error"],
            "Authentication error: logged into local but requested production. Please logout and login again.");

  EXPECT_EQ(caller.invoke(bridge, "logout"), ok(nullptr));
  EXPECT_EQ(caller.invoke(bridge, "is_authenticated"), ok(false));
  EXPECT_TRUE(program->wait_for_line("[event] quillory-auth-changed", 10s));
  const std::vector<json> signed_out{json{{"authenticated", false}}};
  EXPECT_EQ(ql::test::printed_events(*program, "quillory-auth-changed"), signed_out);

  // The code and the state never reach the log.
  const auto state = callback.substr(callback.find("state=") + 6);
  for (const auto& line : caller.recent_logs(bridge)) {
    EXPECT_EQ(line.find("code="), std::string::npos) << line;
    EXPECT_EQ(line.find(state), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace ql::program::test
