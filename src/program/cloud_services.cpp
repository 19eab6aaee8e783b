#include "program/cloud_services.hpp"

#include "app/startup_health.hpp"
#include "audio/audio_devices.hpp"
#include "db/database.hpp"
#include "providers/api_keys.hpp"

namespace ql::program {

cloud::CloudServices cloud_services(platform::AppHandle& app) {
  return cloud::make_cloud_services(
      app.runtime, app.events, app.settings, cloud::cloud_http_clients(),
      std::make_shared<ServiceSlot<cloud::AccessTokens>>(app.state.try_get<cloud::AccessTokens>()),
      std::make_shared<ServiceSlot<cloud::TokenStore>>(app.state.try_get<cloud::TokenStore>()));
}

providers::ProviderServices provider_services(platform::AppHandle& app) {
  return providers::make_provider_services(app.runtime, app.events, cloud::cloud_http_clients(),
                                           app.state.try_get<providers::ApiKeyStore>());
}

auth::SignInServices sign_in_services(platform::AppHandle& app, cloud::CloudServices cloud) {
  return auth::make_sign_in_services(std::move(cloud), app.shell, app.state.try_get<auth::TokenStore>());
}

feedback::FeedbackServices feedback_services(platform::AppHandle& app, cloud::CloudServices cloud,
                                             std::shared_ptr<llm::LlmServices> llm) {
  return feedback::make_feedback_services(std::move(cloud), std::move(llm), app.state.try_get<audio::AudioDevices>());
}

void fill_feedback_services(platform::AppHandle& app, const feedback::FeedbackServices& feedback) {
  if (auto health = app.state.try_get<app::StartupHealth>()) feedback.startup_health->fill(std::move(health));
  if (auto state = app.state.try_get<app::SharedAppState>()) feedback.app_state->fill(std::move(state));
  if (auto database = app.state.try_get<db::Database>()) feedback.database->fill(std::move(database));
}

}  // namespace ql::program
