/*
 * Turns the command's named arguments into one FeedbackSubmission and hands it to the feedback
 * module, whose result becomes the reply.
 */
#include "commands/bodies/feedback.hpp"

#include "commands/services.hpp"
#include "feedback/submission.hpp"
#include "json/codec.hpp"

namespace ql::commands::bodies {

Task<Result<void>> send_feedback(Call& call) {
  std::optional<feedback::FeedbackFrontendContext> context;
  // A missing context and a JSON null both leave it unset; one that is present but does not decode
  // ends the command before anything is sent.
  if (const auto* raw = call.json("frontendContext"); raw && !raw->is_null()) {
    auto decoded = json::from_value<feedback::FeedbackFrontendContext>(*raw);
    if (!decoded) co_return std::unexpected(decoded.error());
    context = std::move(*decoded);
  }
  feedback::FeedbackSubmission submission{
      .feedback = call.get<std::string>("feedback"),
      .feedback_type = call.get<std::string>("feedbackType"),
      .user_email = call.get_optional<std::string>("userEmail"),
      .rating = call.get_optional<std::int32_t>("rating"),
      .recording_id = call.get_optional<std::string>("recordingId"),
      .recording_title = call.get_optional<std::string>("recordingTitle"),
      .frontend_context = std::move(context),
  };
  // Held in a local so that the services last until the awaited send has finished.
  auto record = services<feedback::FeedbackServices>(call);
  co_return co_await feedback::send_feedback(*record, std::move(submission));
}

}  // namespace ql::commands::bodies
