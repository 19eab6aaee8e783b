/*
 * Builds the services record with three new, empty slots; copies of the record share them, so a
 * slot filled later shows in all.
 */
#include "feedback/feedback_services.hpp"

namespace ql::feedback {

FeedbackServices make_feedback_services(cloud::CloudServices cloud, std::shared_ptr<llm::LlmServices> llm,
                                        std::shared_ptr<audio::AudioDevices> audio_devices) {
  // The values follow the member order of FeedbackServices.
  return FeedbackServices{std::move(cloud),
                          std::move(llm),
                          std::move(audio_devices),
                          std::make_shared<ServiceSlot<app::StartupHealth>>(),
                          std::make_shared<ServiceSlot<app::SharedAppState>>(),
                          std::make_shared<ServiceSlot<db::Database>>()};
}

}  // namespace ql::feedback
