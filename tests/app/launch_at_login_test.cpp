#include <gtest/gtest.h>

#include "app/launch_at_login.hpp"
#include "core/fs_util.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/sim/sim_launch_at_login.hpp"
#include "startup_fixture.hpp"

namespace ql::app::test {
namespace {

using nlohmann::json;
using Op = platform::SimLaunchAtLogin::Op;

struct LaunchAtLoginTest : ::testing::Test {
  ql::test::StartupFixture fx;
  std::shared_ptr<platform::SimLaunchAtLogin> facility = std::make_shared<platform::SimLaunchAtLogin>();

  LaunchAtLoginTest() { fx.state->manage<platform::LaunchAtLogin>(facility); }

  void set(const char* key, const json& value) {
    auto s = fx.settings->open(fx.settings_file()).value();
    s->set(key, value);
    ASSERT_TRUE(s->save());
  }
  std::optional<json> marker() {
    auto file = fx.read_file_json(fx.settings_file());
    if (!file.contains(kAutoLaunchDefaultAppliedKey)) return std::nullopt;
    return file[kAutoLaunchDefaultAppliedKey];
  }
};

TEST_F(LaunchAtLoginTest, DefaultNeedsCompletedOnboardingAndAPendingMarker) {
  struct Case {
    const char* name;
    std::optional<json> onboarding;
    std::optional<json> marker;
    bool applies;
  };
  const json done{{"completed", true}};
  const std::vector<Case> cases = {
      {"fresh install", std::nullopt, std::nullopt, false},
      {"onboarding not finished", json{{"completed", false}}, std::nullopt, false},
      {"completed as text", json{{"completed", "true"}}, std::nullopt, false},
      {"onboarding not an object", json(true), std::nullopt, false},
      {"completed, marker absent", done, std::nullopt, true},
      {"completed, marker false", done, json(false), true},
      {"completed, marker as text", done, json("true"), true},
      {"completed, marker set", done, json(true), false},
  };
  for (const auto& c : cases) {
    ql::test::StartupFixture local;
    auto sim = std::make_shared<platform::SimLaunchAtLogin>();
    local.state->manage<platform::LaunchAtLogin>(sim);
    auto store = local.settings->open(local.settings_file()).value();
    if (c.onboarding) store->set("onboarding", *c.onboarding);
    if (c.marker) store->set(kAutoLaunchDefaultAppliedKey, *c.marker);
    auto applied = apply_launch_at_login_default(local.services());
    ASSERT_TRUE(applied) << c.name;
    EXPECT_EQ(*applied, c.applies) << c.name;
    EXPECT_EQ(sim->registered(), c.applies) << c.name;
    if (c.applies) {
      EXPECT_EQ(store->get(kAutoLaunchDefaultAppliedKey), json(true)) << c.name;
    }
  }
}

TEST_F(LaunchAtLoginTest, DefaultIsAppliedOnceAndNeverAgainAfterTheUserRemovedIt) {
  set("onboarding", json{{"completed", true}});
  EXPECT_EQ(apply_launch_at_login_default(fx.services()), true);
  EXPECT_EQ(marker(), json(true));
  facility->set_registered(false);  // removed outside the program
  EXPECT_EQ(is_auto_launch_enabled(fx.services()), false);
  EXPECT_EQ(apply_launch_at_login_default(fx.services()), false);
  EXPECT_FALSE(facility->registered());
  EXPECT_EQ(facility->calls(), std::vector<std::string>{"enable"});
}

TEST_F(LaunchAtLoginTest, FacilityFailureLeavesTheMarkerUnsetForTheNextStart) {
  set("onboarding", json{{"completed", true}});
  facility->fail_next(Op::Enable, "permission denied");
  auto applied = apply_launch_at_login_default(fx.services());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message, "permission denied");
  EXPECT_EQ(marker(), std::nullopt);
  EXPECT_EQ(apply_launch_at_login_default(fx.services()), true);
  EXPECT_TRUE(facility->registered());
}

TEST_F(LaunchAtLoginTest, MarkerSaveFailureIsTheDefaultsError) {
  set("onboarding", json{{"completed", true}});
  fx.fail_saves_of(fx.settings_file(), "read-only file system");
  auto applied = apply_launch_at_login_default(fx.services());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message, "read-only file system");
  EXPECT_TRUE(facility->registered());  // stays enabled
}

TEST_F(LaunchAtLoginTest, UnreadableStoreIsTheDefaultsError) {
  std::filesystem::create_directories(fx.settings_file());  // a folder: cannot be opened
  auto applied = apply_launch_at_login_default(fx.services());
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().message.find("settings.json"), std::string::npos);
}

TEST_F(LaunchAtLoginTest, UserChoiceRetiresTheDefault) {
  ASSERT_TRUE(set_auto_launch(fx.services(), false));
  EXPECT_EQ(marker(), json(true));
  set("onboarding", json{{"completed", true}});
  EXPECT_EQ(apply_launch_at_login_default(fx.services()), false);
  EXPECT_FALSE(facility->registered());
  ASSERT_TRUE(set_auto_launch(fx.services(), true));
  EXPECT_EQ(is_auto_launch_enabled(fx.services()), true);
}

TEST_F(LaunchAtLoginTest, CommandErrorsAreTheFacilitysText) {
  facility->fail_next(Op::Enable, "autostart folder is read-only");
  auto set_result = set_auto_launch(fx.services(), true);
  ASSERT_FALSE(set_result);
  EXPECT_EQ(set_result.error().message, "autostart folder is read-only");
  EXPECT_EQ(marker(), std::nullopt);

  facility->fail_next(Op::IsEnabled, "cannot read entry");
  auto enabled = is_auto_launch_enabled(fx.services());
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().message, "cannot read entry");

  // A marker that cannot be saved does not fail the command.
  fx.fail_saves_of(fx.settings_file());
  EXPECT_TRUE(set_auto_launch(fx.services(), true));
  EXPECT_TRUE(facility->registered());
}

TEST_F(LaunchAtLoginTest, TheSettingsPageIsToldWhichCopyALoginStartRuns) {
  EXPECT_EQ(get_auto_launch_program(fx.services()).value(),
            (json{{"program", "/usr/bin/quillory-recorder"}, {"installed", true}}));
  facility->set_program({"/home/dev/quillory/build/debug/quillory-recorder", false});
  EXPECT_EQ(get_auto_launch_program(fx.services()).value(),
            (json{{"program", "/home/dev/quillory/build/debug/quillory-recorder"}, {"installed", false}}));
}

TEST(LaunchAtLoginXdg, DefaultWritesTheAutostartEntryExactlyOnce) {
  ql::test::StartupFixture fx;
  platform::XdgAutostartOptions options;
  options.executable = "/opt/quillory/quillory-recorder";
  options.arguments = {kMinimizedArgument};
  fx.state->manage<platform::LaunchAtLogin>(std::make_shared<platform::XdgAutostart>(options));
  auto entry = fx.home.config_home() / "autostart" / "com.quillory.recorder.desktop";

  auto store = fx.settings->open(fx.settings_file()).value();
  store->set("onboarding", json{{"completed", true}});
  EXPECT_EQ(apply_launch_at_login_default(fx.services()), true);
  ASSERT_TRUE(std::filesystem::exists(entry));
  EXPECT_NE(read_file(entry).value().find("Exec=/opt/quillory/quillory-recorder --minimized\n"), std::string::npos);
  EXPECT_EQ(is_auto_launch_enabled(fx.services()), true);

  std::filesystem::remove(entry);
  EXPECT_EQ(apply_launch_at_login_default(fx.services()), false);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(is_auto_launch_enabled(fx.services()), false);
}

}  // namespace
}  // namespace ql::app::test
