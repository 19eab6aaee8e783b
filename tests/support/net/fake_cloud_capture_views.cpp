/*
 * Adds a route that reads the stored resolve bodies afresh on each request.
 */
#include "support/net/fake_cloud_capture_views.hpp"

#include "core/nlohmann.hpp"
#include "support/net/fake_cloud.hpp"

namespace ql::test {

void serve_capture_views(FakeCloud& cloud) {
  cloud.server().on("GET", "/__fake/captures/resolves", [&cloud](const net::ServerRequest&) {
    auto list = nlohmann::json::array();
    for (const auto& body : cloud.captures().resolve_bodies()) {
      auto parsed = nlohmann::json::parse(body, nullptr, false);
      // Bad JSON parses to a discarded value instead of throwing, so one malformed body does not
      // spoil the list.
      list.push_back(parsed.is_discarded() ? nlohmann::json(body) : parsed);
    }
    return FakeReply::json(200, list.dump());
  });
}

}  // namespace ql::test
