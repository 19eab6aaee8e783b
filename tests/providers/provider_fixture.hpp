#pragma once
// The outside providers' clients against the fake provider API: the
// program's key store over the simulated credential store, the provider
// client trusting the fake's CA, the providers' record over both, and every
// emitted event recorded in order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "cloud/http_clients.hpp"
#include "core/event_bus.hpp"
#include "core/nlohmann.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_providers.hpp"
#include "support/provider_services.hpp"
#include "support/real_app.hpp"
#include "support/sim_api_keys.hpp"

namespace ql::providers::test {

using ::ql::test::FakeProviderApis;
using ::ql::test::FakeReply;
using ::ql::test::PieceCuts;
using ::ql::test::ProviderRoute;

// Checks a call's outcome against `want`: the text it answers, or "!" and
// the start of its error's text. `what` names the case.
inline void expect_outcome(const cloud::CloudResult<std::string>& got, const std::string& want,
                           const std::string& what) {
  if (want.starts_with("!")) {
    ASSERT_FALSE(got) << what << ": " << *got;
    EXPECT_TRUE(got.error().message().starts_with(want.substr(1))) << what << ": " << got.error().message();
  } else {
    ASSERT_TRUE(got) << what << ": " << got.error().message();
    EXPECT_EQ(*got, want) << what;
  }
}

class ProviderFixture : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  template <class T>
  T run(Task<T> task) {
    return runtime->block_on(std::move(task));
  }

  // The body of `route`'s last request, keys in the order sent.
  nlohmann::ordered_json last_body(ProviderRoute route) const {
    auto requests = fake.requests_to(route);
    if (requests.empty()) return nullptr;
    return nlohmann::ordered_json::parse(requests.back().body);
  }
  static std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
  }

  // Every event emitted so far, in order, as "<name> <payload as sent>".
  std::vector<std::string> emitted() const { return ::ql::test::emitted_events(seen); }

  ::ql::test::SimApiKeys keys{state, runtime->clock_ptr()};
  FakeProviderApis fake;
  std::shared_ptr<cloud::CloudHttpClients> http =
      std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{fake.ca().cert_pem()}});
  cloud::ScopedCloudHttpClients clients{http};
  ProviderServices providers = ::ql::test::provider_services(app, http);
  EventRecorder seen{events};
};

}  // namespace ql::providers::test
