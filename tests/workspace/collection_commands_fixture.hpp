#pragma once
// The Collection commands against the in-process fake cloud: a signed-in
// cloud services record over a manual runtime (network work completes in
// real time; `run` pumps the runtime until a task ends), Hasura answers
// scripted per operation, and the operations the fake received.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/workspace_context.hpp"
#include "core/nlohmann.hpp"
#include "support/cloud_services.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"

namespace ql::workspace::command_test {

using nlohmann::json;
using ql::test::FakeGraphQlAnswer;
using ql::test::FakeGraphQlCall;

class CollectionCommandsTest : public ::testing::Test, public ql::test::RealApp, public ql::test::ManualRuntimePump {
 protected:
  CollectionCommandsTest() { pumped_runtime = runtime.get(); }
  ~CollectionCommandsTest() override { runtime->stop(); }

  template <class T>
  T run(Task<T> task) {
    auto handle = spawn<T>(runtime->executor(), std::move(task));
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }));
    return runtime->block_on(handle.join());
  }

  void sign_out() { cloud.tokens->signed_out = true; }
  // Answers `operation` with `data` every time.
  void answer(std::string operation, json data) {
    fake.hasura().on(std::move(operation), FakeGraphQlAnswer::with_data(std::move(data)));
  }
  std::vector<FakeGraphQlCall> calls_of(std::string_view operation) { return fake.hasura().calls_of(operation); }
  std::size_t graphql_calls() { return fake.hasura().calls().size(); }

  static cloud::CloudWorkspaceContext workspace(std::string id = "org-1") {
    return cloud::CloudWorkspaceContext{std::move(id), std::nullopt, std::nullopt};
  }

  ql::test::FakeCloud fake;
  ql::test::FakeCloudServices cloud{app, fake, fake.identity().issue_tokens().access_token};
};

}  // namespace ql::workspace::command_test
