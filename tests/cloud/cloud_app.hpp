#pragma once
// An application handle for the cloud environment tests, with its cloud
// services record: settings written straight into the shared
// "settings.json" store, a token store that answers as told (in the
// record's environment), and the process-wide local API base override put
// back afterwards.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cloud/endpoints.hpp"
#include "cloud/environment.hpp"
#include "core/nlohmann.hpp"
#include "platform/app_settings.hpp"
#include "support/cloud_services.hpp"
#include "support/real_app.hpp"

namespace ql::cloud::test {

class FakeTokenStore final : public TokenStore {
 public:
  explicit FakeTokenStore(Result<std::string> answer) : answer_(std::move(answer)) {}
  Result<std::string> stored_tokens_environment() const override { return answer_; }

 private:
  Result<std::string> answer_;
};

struct CloudApp : ql::test::RealApp {
  ScopedLocalApiBaseOverride keep_override;
  CloudServices cloud = ql::test::cloud_services(app);

  std::shared_ptr<SettingsStore> store() {
    auto opened = platform::open_app_settings_file(app, "settings.json");
    if (!opened) throw std::runtime_error(opened.error().message);
    return *opened;
  }
  // Each key of `values` set in the store (not saved).
  void settings(const nlohmann::json& values) {
    auto s = store();
    for (const auto& [key, value] : values.items()) s->set(key, value);
  }
  // Tokens stored for `environment` ("production", ...), or a failing store.
  void tokens(Result<std::string> answer) {
    cloud.environment.token_store->fill(std::make_shared<FakeTokenStore>(std::move(answer)));
  }
  // A folder where "settings.json" should be: the store cannot be opened.
  void break_settings_store() { std::filesystem::create_directories(home.app_data() / "settings.json"); }
};

}  // namespace ql::cloud::test
