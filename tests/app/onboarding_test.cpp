#include <thread>

#include <gtest/gtest.h>

#include "app/onboarding.hpp"
#include "platform/sim/sim_launch_at_login.hpp"
#include "startup_fixture.hpp"

namespace ql::app::test {
namespace {

using nlohmann::json;

struct OnboardingTest : ::testing::Test {
  ql::test::StartupFixture fx;
  std::shared_ptr<platform::SimLaunchAtLogin> launch = std::make_shared<platform::SimLaunchAtLogin>();

  OnboardingTest() {
    fx.shell->add_window("dashboard");
    fx.state->manage<platform::LaunchAtLogin>(launch);
  }

  std::optional<json> stored(const char* key) {
    auto file = fx.read_file_json(fx.settings_file());
    if (!file.is_object() || !file.contains(key)) return std::nullopt;
    return file[key];
  }

  void store(const char* key, const json& value) {
    auto s = fx.settings->open(fx.settings_file()).value();
    s->set(key, value);
    ASSERT_TRUE(s->save());
  }

  int dashboard_openings() {
    fx.runtime->run_until_idle();
    auto ops = fx.shell->operations();
    return static_cast<int>(std::count(ops.begin(), ops.end(), "show dashboard"));
  }
};

TEST_F(OnboardingTest, FreshInstallRepliesTheDefaultWithoutStoringIt) {
  auto state = get_onboarding_state(*fx.settings).value();
  EXPECT_EQ(state, default_onboarding_state());
  EXPECT_EQ(state["completed"], false);
  EXPECT_EQ(state["current_step"], "welcome");
  EXPECT_EQ(state["launch_at_login_opt_in"], true);
  EXPECT_EQ(state["version"], 2);
  EXPECT_EQ(state["goals"], json({{"meetings", false}, {"dictation", false}, {"screen", false}}));
  EXPECT_EQ(stored("onboarding"), std::nullopt);
}

TEST_F(OnboardingTest, PatchTable) {
  const json base = default_onboarding_state();
  auto with = [&](std::initializer_list<std::pair<const char*, json>> changes) {
    json r = base;
    for (auto& [k, v] : changes) r[k] = v;
    return r;
  };
  struct Case {
    const char* name;
    json current;
    json patch;
    std::optional<json> merged;  // nullopt: refused with `error`
    std::string error;
  };
  const std::vector<Case> cases = {
      {"step moves", base, json{{"current_step", "goals"}}, with({{"current_step", "goals"}}), ""},
      {"fixed members stay", base, json{{"version", 7}, {"migrated_from_legacy", true}, {"started_at", "t"}},
       with({{"started_at", "t"}}), ""},
      {"goals replaced whole", base, json{{"goals", json{{"meetings", true}}}},
       with({{"goals", json{{"meetings", true}}}}), ""},
      {"unknown members kept", base, json{{"extra", json::array({1})}}, with({{"extra", json::array({1})}}), ""},
      {"opt-in with the user's choice", base, json{{"launch_at_login_opt_in", false}, {"source", "user_choice"}},
       with({{"launch_at_login_opt_in", false}}), ""},
      {"opt-in without a source", base, json{{"launch_at_login_opt_in", false}, {"current_step", "goals"}},
       std::nullopt, kOnboardingOptInNeedsUserChoice},
      {"opt-in with another source", base, json{{"launch_at_login_opt_in", false}, {"source", "auto"}}, std::nullopt,
       kOnboardingOptInNeedsUserChoice},
      {"array patch", base, json::array(), std::nullopt, kOnboardingPatchNotObject},
      {"text patch", base, json("x"), std::nullopt, kOnboardingPatchNotObject},
      {"null patch", base, json(nullptr), std::nullopt, kOnboardingPatchNotObject},
      {"non-object record becomes the default", json(5), json{{"completed", false}}, base, ""},
  };
  for (const auto& c : cases) {
    auto merged = apply_onboarding_patch(c.current, c.patch);
    if (c.merged) {
      ASSERT_TRUE(merged) << c.name << ": " << merged.error().message;
      EXPECT_EQ(*merged, *c.merged) << c.name;
    } else {
      ASSERT_FALSE(merged) << c.name;
      EXPECT_EQ(merged.error().message, c.error) << c.name;
    }
  }
  EXPECT_EQ(std::string_view(kOnboardingOptInNeedsUserChoice).size(), 65u);
  EXPECT_EQ(std::string_view(kOnboardingOptInNeedsUserChoice),
            "launch_at_login_opt_in may only be set with source: \"user_choice\"");
}

TEST_F(OnboardingTest, RefusedPatchStoresNothing) {
  store("onboarding", json{{"current_step", "goals"}});
  auto reply = set_onboarding_state(fx.services(), json{{"launch_at_login_opt_in", false}, {"current_step", "review"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, kOnboardingOptInNeedsUserChoice);
  EXPECT_EQ(stored("onboarding"), json({{"current_step", "goals"}}));
  reply = set_onboarding_state(fx.services(), json::array());
  EXPECT_EQ(reply.error().message, kOnboardingPatchNotObject);
}

TEST_F(OnboardingTest, PatchIsStoredAndSourceIsNot) {
  auto reply = set_onboarding_state(fx.services(), json{{"launch_at_login_opt_in", false}, {"source", "user_choice"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(stored("onboarding"), *reply);
  EXPECT_FALSE(reply->contains("source"));
  EXPECT_EQ((*reply)["launch_at_login_opt_in"], false);
  EXPECT_EQ(get_onboarding_state(*fx.settings).value(), *reply);
}

TEST_F(OnboardingTest, NonObjectStoredValueIsRepliedAsIsAndReplacedByThePatchedDefault) {
  store("onboarding", json("oops"));
  EXPECT_EQ(get_onboarding_state(*fx.settings).value(), json("oops"));
  auto reply = set_onboarding_state(fx.services(), json{{"current_step", "goals"}}).value();
  json expected = default_onboarding_state();
  expected["current_step"] = "goals";
  EXPECT_EQ(reply, expected);
  EXPECT_EQ(stored("onboarding"), expected);
}

TEST_F(OnboardingTest, CompletionOpensTheDashboardOncePerCompletion) {
  const json complete{{"completed", true}, {"completed_at", "2026-12-16T20:00:00Z"}, {"current_step", "done"}};
  ASSERT_TRUE(set_onboarding_state(fx.services(), json{{"current_step", "review"}}));
  EXPECT_EQ(dashboard_openings(), 0);
  ASSERT_TRUE(set_onboarding_state(fx.services(), complete));
  EXPECT_EQ(dashboard_openings(), 1);
  ASSERT_TRUE(set_onboarding_state(fx.services(), complete));
  EXPECT_EQ(dashboard_openings(), 1);
  // Replaying the setup and completing it again opens it again.
  ASSERT_TRUE(set_onboarding_state(fx.services(), json{{"completed", false}, {"current_step", "welcome"}}));
  ASSERT_TRUE(set_onboarding_state(fx.services(), complete));
  EXPECT_EQ(dashboard_openings(), 2);
  // The string "true" is not completion.
  ASSERT_TRUE(set_onboarding_state(fx.services(), json{{"completed", false}}));
  ASSERT_TRUE(set_onboarding_state(fx.services(), json{{"completed", "true"}}));
  EXPECT_EQ(dashboard_openings(), 2);
}

TEST_F(OnboardingTest, StoreFailureIsTheCommandError) {
  fx.fail_saves_of(fx.settings_file(), "disk full");
  auto reply = set_onboarding_state(fx.services(), json{{"completed", true}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "disk full");
  EXPECT_EQ(dashboard_openings(), 0);
}

TEST_F(OnboardingTest, MigrationStoresTheCompletedRecordOnceAndSwitchesLaunchAtLoginOn) {
  auto reply = mark_onboarding_migrated(fx.services()).value();
  EXPECT_EQ(reply, migrated_onboarding_state());
  EXPECT_EQ(reply["completed"], true);
  EXPECT_EQ(reply["current_step"], "done");
  EXPECT_EQ(reply["migrated_from_legacy"], true);
  EXPECT_EQ(stored("onboarding"), reply);
  EXPECT_TRUE(launch->registered());
  EXPECT_EQ(stored("auto_launch_default_applied_v1"), json(true));
  EXPECT_EQ(dashboard_openings(), 1);

  // Later calls reply the stored record unchanged and open nothing.
  ASSERT_TRUE(set_onboarding_state(fx.services(), json{{"current_step", "x"}}));
  auto again = mark_onboarding_migrated(fx.services()).value();
  EXPECT_EQ(again["current_step"], "x");
  EXPECT_EQ(dashboard_openings(), 1);
}

TEST_F(OnboardingTest, MigrationLeavesAnExistingRecordAlone) {
  store("onboarding", json{{"completed", false}});
  EXPECT_EQ(mark_onboarding_migrated(fx.services()).value(), json({{"completed", false}}));
  EXPECT_FALSE(launch->registered());
  EXPECT_EQ(dashboard_openings(), 0);
}

TEST_F(OnboardingTest, MigrationSucceedsWhenLaunchAtLoginFails) {
  launch->fail_next(platform::SimLaunchAtLogin::Op::Enable, "no autostart folder");
  EXPECT_EQ(mark_onboarding_migrated(fx.services()).value(), migrated_onboarding_state());
  EXPECT_EQ(stored("auto_launch_default_applied_v1"), std::nullopt);
  EXPECT_EQ(dashboard_openings(), 1);
}

TEST_F(OnboardingTest, ConcurrentPatchesBothSurvive) {
  constexpr int kThreads = 6;
  constexpr int kPatchesEach = 40;
  // Saves do not touch the disk, so the threads mostly race on the record.
  fx.settings->open(fx.settings_file()).value()->set_writer_for_testing(
      [](auto&, auto) -> Result<void> { return {}; });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPatchesEach; ++i) {
        ASSERT_TRUE(set_onboarding_state(fx.services(), json{{fmt::format("m{}_{}", t, i), i}}));
      }
    });
  }
  for (auto& th : threads) th.join();
  auto record = get_onboarding_state(*fx.settings).value();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPatchesEach; ++i) EXPECT_TRUE(record.contains(fmt::format("m{}_{}", t, i)));
  }
}

}  // namespace
}  // namespace ql::app::test
