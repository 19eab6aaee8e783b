#pragma once
// The fixture of the workspace commands' tests: a manual-runtime app, the
// loopback fake cloud, and the cloud services record over both, signed in
// with a token the fake's identity provider issued. Rows and replies are
// scripted per test; the fake records every request it received.

#include <string>

#include <gtest/gtest.h>

#include "cloud/workspace_context.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/nlohmann.hpp"
#include "support/cloud_services.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"

namespace ql::workspace::test {

class WorkspaceCloudTest : public ::testing::Test, public ql::test::RealApp, public ql::test::ManualRuntimePump {
 protected:
  WorkspaceCloudTest() { pumped_runtime = runtime.get(); }
  ~WorkspaceCloudTest() override { runtime->stop(); }

  template <class T>
  T run(Task<T> task) {
    auto handle = spawn<T>(runtime->executor(), std::move(task));
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }));
    return runtime->block_on(handle.join());
  }

  static cloud::CloudWorkspaceContext workspace(std::string id = " org-1 ") { return {std::move(id), {}, {}}; }
  void sign_out() { cloud.tokens->signed_out = true; }

  // A recording row with what every row must carry.
  static nlohmann::json row(int id, std::string public_id = "", std::string name = "Call") {
    if (public_id.empty()) public_id = "00000000-0000-4000-8000-" + std::string(12 - std::to_string(id).size(), '0') +
                                       std::to_string(id);
    return {{"id", id},         {"public_id", public_id}, {"name", std::move(name)},
            {"created_at", "c"}, {"updated_at", "u"},      {"source", "upload"}};
  }

  // A resolved context of the signed-in user, for the operations below the
  // commands.
  cloud::WorkspaceRequestContext ready() const { return {token, "org-1", cloud::QuilloryEnvironment::Production}; }

  ql::test::FakeCloud fake;
  std::string token = fake.identity().issue_tokens().access_token;
  ql::test::FakeCloudServices cloud{app, fake, token};
};

}  // namespace ql::workspace::test
