#pragma once
// The Quillory cloud's speech and language endpoints against the loopback
// fake cloud (https under its test CA for the real hosts): a manual-runtime
// application signed in as "tok" with workspace "ws-1" selected, every
// token accepted by the fake, and the emitted events recorded.

#include <chrono>
#include <functional>

#include "cloud/cloud_services.hpp"
#include "core/event_bus.hpp"
#include "support/cloud_services.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"

namespace ql::cloud::test {

struct SpeechCloud : ql::test::RealApp {
  SpeechCloud() {
    fake.accept_any_token();
    ql::test::select_workspace(app, "ws-1");
  }

  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return ql::test::pump_runtime_until(*runtime, done, limit);
  }
  // Runs `task` on the manual runtime, pumping while the fake answers.
  template <class T>
  T run(Task<T> task) {
    auto handle = spawn<T>(runtime->executor(), std::move(task));
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }));
    return runtime->block_on(handle.join());
  }
  std::vector<net::ServerRequest> requests_to(std::string_view rest) const {
    return fake.requests_to(ql::test::FakeCloud::rest_path(rest));
  }
  std::uint64_t rejections(const CreditScope& scope) const {
    return credit_state_for_account(*cloud, scope)->rejection_generation.load();
  }

  ql::test::FakeCloud fake;
  ql::test::FakeCloudServices cloud{app, fake, "tok"};
  ql::test::FixedAccessTokens& tokens = *cloud.tokens;
  EventRecorder recorded{events};
  const CreditScope scope{"ws-1", "production"};
};

}  // namespace ql::cloud::test
