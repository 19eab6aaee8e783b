// The desktop SDK bridge's start-up options and window requests, read from
// the value tree.

#include "dazize_desktop/dazize_desktop_requests.hpp"

#include <gtest/gtest.h>

#include "support/record_outcomes.hpp"

namespace ql::dazize_desktop {
namespace {

TEST(DazizeDesktopRequests, OptionsAndWindowRequests) {
  auto empty = ql::test::record_value<DazizeDesktopBridgeInitOptions>("{}");
  EXPECT_EQ(empty, DazizeDesktopBridgeInitOptions{});
  auto listed =
      ql::test::record_value<DazizeDesktopBridgeInitOptions>(R"({"acquirePermissionsOnStartup":[],"testMode":null})");
  ASSERT_TRUE(listed.acquire_permissions_on_startup);
  EXPECT_TRUE(listed.acquire_permissions_on_startup->empty());
  EXPECT_FALSE(listed.test_mode);
  ql::test::expect_record_outcomes<DazizeDesktopBridgeInitOptions>({
      {R"([null, null])", "invalid length 2, expected struct DazizeDesktopBridgeInitOptions with 3 elements"},
      {R"({"acquirePermissionsOnStartup":"mic"})", "invalid type: string \"mic\", expected a sequence"},
      {R"({"acquirePermissionsOnStartup":["mic",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"testMode":"true"})", "invalid type: string \"true\", expected a boolean"},
  });
  ql::test::expect_record_outcomes<DazizeDesktopStartRecordingRequest>({
      {R"({"uploadToken":"t"})", "missing field `windowId`"},
      {R"({"windowId":"w"})", "missing field `uploadToken`"},
      {R"({"windowId":null,"uploadToken":"t"})", "invalid type: null, expected a string"},
  });
  ql::test::expect_record_outcomes<DazizeDesktopWindowRequest>({
      {R"(["w"])", "ok"},
      {R"(["w","x"])", "invalid length 2, expected fewer elements in array"},
      {R"({"windowId":5})", "invalid type: integer `5`, expected a string"},
  });
}

}  // namespace
}  // namespace ql::dazize_desktop
