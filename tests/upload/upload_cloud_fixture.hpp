#pragma once
// The upload tests that talk to the cloud: a fake cloud in this process
// (TLS under the test CA), the cloud services record that reaches it with a
// fixed access token, the events it says, and an upload recovery store on
// a simulated keyring. A test turns on the fake's stateful upload server
// (fake.serve_uploads()) or puts routes of its own in place.

#include "platform/sim/sim_credential_store.hpp"
#include "support/fixed_access_tokens.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/net/fake_cloud_uploads.hpp"
#include "upload/upload_recovery_store.hpp"
#include "upload_fixture.hpp"

namespace ql::upload::test {

class UploadCloudTest : public UploadTest {
 protected:
  ::ql::test::FakeCloud fake;
  EventBus events;
  EventRecorder recorder{events};
  std::shared_ptr<cloud::CloudHttpClients> http = std::make_shared<cloud::CloudHttpClients>(fake.trust());
  cloud::ScopedCloudHttpClients scope{http};
  cloud::CloudServices cloud = cloud::make_cloud_services(
      *rt, events, settings, http,
      std::make_shared<ServiceSlot<cloud::AccessTokens>>(std::make_shared<::ql::test::FixedAccessTokens>("token-1")));
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  std::shared_ptr<UploadRecoveryStore> recovery = std::make_shared<UploadRecoveryStore>(UploadRecoveryStoreOptions{
      credentials, rt->clock_ptr(), [this] { return std::optional(home.data_home()); }});
};

}  // namespace ql::upload::test
