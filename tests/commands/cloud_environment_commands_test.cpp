// The local API base commands through the shell, as the front end calls
// them.

#include <gtest/gtest.h>

#include "cloud/endpoints.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

TEST_F(SurfaceTest, LocalApiBaseIsStoredAsEnteredAndAppliedNormalised) {
  cloud::ScopedLocalApiBaseOverride keep;
  EXPECT_EQ(call("get_local_api_base"), ok("\"\""));
  EXPECT_EQ(call("set_local_api_base", json{{"url", " api-dev.example:8443// "}}), ok("null"));
  EXPECT_EQ(call("get_local_api_base"), ok("\"api-dev.example:8443//\""));
  EXPECT_EQ(cloud::local_api_base_override(), "https://api-dev.example:8443");

  EXPECT_EQ(call("set_local_api_base", json{{"url", "http://dev.example:8080"}}),
            failure("The local API base may use plain http only for this computer (localhost, 127.0.0.1 or ::1); use "
                    "https for any other host"));
  EXPECT_EQ(call("get_local_api_base"), ok("\"api-dev.example:8443//\""));

  EXPECT_EQ(call("set_local_api_base", json{{"url", nullptr}}), ok("null"));
  EXPECT_EQ(call("get_local_api_base"), ok("\"\""));
  EXPECT_EQ(cloud::local_api_base_override(), std::nullopt);
  EXPECT_EQ(call("set_local_api_base", json::object()), ok("null"));
}

}  // namespace
}  // namespace ql::commands::test
