#pragma once
// send_feedback: checks a call rating, gathers the metadata, composes the
// chat message and runs both delivery routes together; delivered when
// either route accepted the report. Crash reports the metadata carried are
// cleared only after the feedback API accepted it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "feedback/delivery.hpp"
#include "feedback/feedback_frontend_context.hpp"
#include "feedback/feedback_services.hpp"

namespace ql::feedback {

struct FeedbackSubmission {
  std::string feedback;
  std::string feedback_type;
  std::optional<std::string> user_email;
  std::optional<std::int32_t> rating;
  std::optional<std::string> recording_id;
  std::optional<std::string> recording_title;
  std::optional<FeedbackFrontendContext> frontend_context;
};

// The configuration file in the data folder; the empty configuration when
// there is no data folder or the file cannot be read (logged).
FeedbackDeliveryConfig read_feedback_config();

// The feedback API of the signed-in user's environment (or the configured
// base), with a valid access token; none when nobody is signed in. A
// configured base the local API base's rule refuses (plain http to another
// computer, another scheme) is an error: "Refusing the feedback API address
// <base>: <why>", and no token is read for it.
Task<Result<std::optional<FeedbackApiSession>>> resolve_feedback_session(const cloud::CloudServices& cloud,
                                                                         const FeedbackDeliveryConfig& config);

// Errors: "Please select a rating from 1 to 5 stars", or "Feedback could not
// be delivered. Quillory: {}; Slack: {}".
Task<Result<void>> send_feedback(const FeedbackServices& feedback, FeedbackSubmission submission);

}  // namespace ql::feedback
