#pragma once
// The feedback services record over a test's parts, as the program's
// wiring builds it (src/program/cloud_services.cpp): over the test's cloud
// record, the language-model record the registry holds (managed there first
// when there is none) and the audio devices the registry holds, with the start-up
// health, the shared state and the database the registry holds in its
// slots (the program fills those once set-up made them).

#include "app/app_state.hpp"
#include "app/startup_health.hpp"
#include "audio/audio_devices.hpp"
#include "db/database.hpp"
#include "feedback/feedback_services.hpp"
#include "platform/app_handle.hpp"
#include "support/llm_services.hpp"

namespace ql::test {

inline feedback::FeedbackServices feedback_services(platform::AppHandle& app, cloud::CloudServices cloud) {
  auto feedback = feedback::make_feedback_services(std::move(cloud), managed_llm_services(app),
                                                   app.state.try_get<audio::AudioDevices>());
  if (auto health = app.state.try_get<app::StartupHealth>()) feedback.startup_health->fill(std::move(health));
  if (auto state = app.state.try_get<app::SharedAppState>()) feedback.app_state->fill(std::move(state));
  if (auto database = app.state.try_get<db::Database>()) feedback.database->fill(std::move(database));
  return feedback;
}

}  // namespace ql::test
