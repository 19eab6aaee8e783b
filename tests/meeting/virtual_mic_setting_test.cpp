// The virtual-microphone avoidance setting through its two commands.

#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "core/settings_store.hpp"
#include "support/program_services.hpp"
#include "support/real_app.hpp"

namespace ql::meeting::test {
namespace {

// The program services are put under management before the commands are installed, and the test
// without this fixture keeps the same order.
class VirtualMicSettingTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  VirtualMicSettingTest() {
    ql::test::manage_program_services(app);
    commands::install_command_surface(app);
  }
  // A command that has not answered once the runtime is idle becomes a failed reply with the bare
  // text "no reply". Real errors arrive as JSON text, in quotes, so the two cannot be mixed up.
  platform::Reply call(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    auto rx = shell.invoke(command, std::move(payload));
    runtime->run_until_idle();
    auto reply = rx.try_recv();
    return reply ? *reply : platform::Reply{false, "no reply"};
  }
  std::filesystem::path file() const { return home.app_data() / "settings.json"; }
  // Goes around the setter command, which takes only a boolean, so that values of the wrong type
  // can be put in the store.
  void store(nlohmann::json value) {
    auto s = settings.open(file()).value();
    s->set("avoid_virtual_meeting_mics", std::move(value));
    ASSERT_TRUE(s->save());
  }
};

// The setting is on unless the stored value is the boolean false. The number 0, the text "false"
// and null all read as "true", just like a missing key.
TEST_F(VirtualMicSettingTest, OnlyAStoredBooleanCounts) {
  EXPECT_EQ(call("get_avoid_virtual_meeting_mics"), (platform::Reply{true, "true"})) << "fresh store";
  for (const auto& [stored, reply] : std::vector<std::pair<nlohmann::json, std::string>>{
           {0, "true"}, {"false", "true"}, {nullptr, "true"}, {false, "false"}, {true, "true"}}) {
    store(stored);
    EXPECT_EQ(call("get_avoid_virtual_meeting_mics"), (platform::Reply{true, reply})) << stored.dump();
  }
}

TEST_F(VirtualMicSettingTest, SettingItStoresTheBoolean) {
  EXPECT_EQ(call("set_avoid_virtual_meeting_mics", {{"enabled", false}}), (platform::Reply{true, "null"}));
  EXPECT_EQ(call("get_avoid_virtual_meeting_mics"), (platform::Reply{true, "false"}));
  // Opens the file by itself instead of going through `settings`, so this checks what was saved
  // and not just what is held in memory.
  EXPECT_EQ(SettingsStore::open(file()).value()->get("avoid_virtual_meeting_mics"), nlohmann::json(false));
  // The number 0 is refused, not converted to false.
  EXPECT_FALSE(call("set_avoid_virtual_meeting_mics", {{"enabled", 0}}).success);
}

TEST_F(VirtualMicSettingTest, StoreFailuresAreTheReply) {
  auto s = settings.open(file()).value();
  // The command saves through this same store object, so the replaced writer is the one it meets.
  // The error text comes back JSON-encoded, hence the dump() below.
  s->set_writer_for_testing([](auto&, auto) -> Result<void> { return fail("disk full"); });
  EXPECT_EQ(call("set_avoid_virtual_meeting_mics", {{"enabled", false}}),
            (platform::Reply{false, nlohmann::json("disk full").dump()}));
}

TEST(VirtualMicSettingUnreadable, TheGetterFailsWithTheStoreError) {
  ::ql::test::RealApp a;
  ql::test::manage_program_services(a.app);
  commands::install_command_surface(a.app);
  // A folder at the settings file's path makes opening the store fail.
  std::filesystem::create_directories(a.home.app_data() / "settings.json");
  auto rx = a.shell.invoke("get_avoid_virtual_meeting_mics", nlohmann::json::object());
  a.runtime->run_until_idle();
  auto reply = rx.try_recv();
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  // The expected text is taken from opening the same path directly, so the test does not depend on
  // the exact wording of the error.
  const std::string expected = SettingsStore::open(a.home.app_data() / "settings.json").error().message;
  EXPECT_EQ(reply->body, nlohmann::json(expected).dump());
}

}  // namespace
}  // namespace ql::meeting::test
