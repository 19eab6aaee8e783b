#pragma once
// The cloud's services records as the program wires them: the cloud
// services record over the process's HTTP clients, the sign-in's token
// store and access-token provider (manage_sign_in put them under
// management first); the providers' record over the API key store; the
// sign-in's record for the login window; and the feedback record over the
// language models' record and the audio devices, whose set-up parts (the
// start-up health, the state, the database) are filled in after the set-up
// step made them.

#include <memory>

#include "auth/sign_in_services.hpp"
#include "cloud/cloud_services.hpp"
#include "feedback/feedback_services.hpp"
#include "platform/app_handle.hpp"
#include "providers/provider_services.hpp"

namespace ql::program {

// The cloud record over `app`'s parts, the process's HTTP clients, and the
// access tokens and token store the registry holds (each slot empty when it
// holds none).
cloud::CloudServices cloud_services(platform::AppHandle& app);
// The providers' record over `app`'s parts, the process's HTTP clients and
// the API key store the registry holds (none: an empty slot).
providers::ProviderServices provider_services(platform::AppHandle& app);
// The sign-in's record over `cloud`, the shell and the sign-in's token
// store the registry holds, with a pending sign-in of its own.
auth::SignInServices sign_in_services(platform::AppHandle& app, cloud::CloudServices cloud);
// The feedback record over `cloud`, `llm` and the audio devices the registry
// holds, with empty slots.
feedback::FeedbackServices feedback_services(platform::AppHandle& app, cloud::CloudServices cloud,
                                             std::shared_ptr<llm::LlmServices> llm);

// After the set-up step: the start-up health, the state and the database it
// put in the registry go into the feedback record's slots.
void fill_feedback_services(platform::AppHandle& app, const feedback::FeedbackServices& feedback);

}  // namespace ql::program
