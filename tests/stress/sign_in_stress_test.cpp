// The sign-in's shared slots on real threads and the multi-threaded
// runtime: the pending sign-in, which two callbacks may race for (only one
// may obtain it), and the workspace switch lock, under which workspace
// selections and environment switches run one after the other, so that
// the stored workspace is always the one the last event announced.

#include <atomic>
#include <thread>
#include <vector>

#include "auth/oauth.hpp"
#include "commands/dispatch.hpp"
#include "platform/app_settings.hpp"
#include "stress_support.hpp"
#include "support/program_services.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"

namespace ql::stress::test {
namespace {

using nlohmann::json;

TEST(SignInStress, OnlyOneOfRacingCallbacksObtainsThePendingSignIn) {
  auth::PendingSignIn slot;
  constexpr int kRacers = 4;
  for (int round = 0; round < kRounds / 3; ++round) {
    slot.put(auth::AuthState{"v", "s" + std::to_string(round), cloud::QuilloryEnvironment::Production});
    std::atomic<int> obtained{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i)
      racers.emplace_back([&] {
        while (!go) std::this_thread::yield();
        if (auto taken = slot.take(); taken && taken->csrf_state == "s" + std::to_string(round)) ++obtained;
      });
    go = true;
    for (auto& t : racers) t.join();
    ASSERT_EQ(obtained, 1) << "round " << round;
    ASSERT_FALSE(slot.pending());
  }
}

TEST(SignInStress, WorkspaceSelectionsAndEnvironmentSwitchesNeverInterleave) {
  ::ql::test::RealApp world(RuntimeOptions{.workers = 4, .blocking_threads = 4});
  auto& app = world.app;
  world.shell.add_window("main");
  ::ql::test::manage_program_services(app);
  commands::install_command_surface(app);
  ::ql::test::sign_in(app, "token-1", std::nullopt);
  EventRecorder recorder(world.events);

  constexpr int kCalls = 80;
  std::vector<OneShotReceiver<platform::Reply>> replies;
  for (int i = 0; i < kCalls; ++i) {
    if (i % 8 == 7)
      replies.push_back(world.shell.invoke("set_quillory_environment", json{{"environment", "production"}}));
    else
      replies.push_back(world.shell.invoke(
          "set_selected_workspace", i % 3 == 0 ? json::object() : json{{"workspaceId", "w" + std::to_string(i)}}));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < kCalls; ++i) {
    auto reply = replies[i].recv_blocking(deadline);
    ASSERT_TRUE(reply) << "call " << i << " got no reply";
    EXPECT_TRUE(reply->success) << i << ": " << reply->body;
  }
  // Both commands announce the workspace they leave stored, in the order
  // they ran: the last announcement is what the store holds.
  std::optional<json> last;
  for (const auto& [name, payload] : recorder.events()) {
    if (name == "quillory-workspace-changed") last = payload["workspaceId"];
    if (name == "quillory-environment-changed") last = payload["workspaceId"];
  }
  ASSERT_TRUE(last);
  auto store = platform::open_app_settings_file(app, "settings.json");
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->get("selected_workspace").value_or(json("absent")), *last);
  world.runtime->stop();
}

}  // namespace
}  // namespace ql::stress::test
