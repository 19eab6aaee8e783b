// Sends a feedback report over two routes, a chat webhook and the feedback API, and counts it as
// delivered once either accepts it. The rating is checked first, then the metadata is collected
// and both the chat message and the API input are built from that one tree. After that the
// configuration is read and a session resolved; a failed session stops just the API route. Both
// deliveries run as spawned tasks that use the clock, HTTP client and configuration of the sending
// coroutine, so it joins them before it returns.
#define QL_LOG_TARGET "quillory_recorder_lib::feedback"
#include "feedback/submission.hpp"

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/diagnostics.hpp"
#include "app/startup_health.hpp"
#include "cloud/auth_context.hpp"
#include "cloud/endpoints.hpp"
#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
#include "feedback/chat_message.hpp"
#include "feedback/metadata.hpp"

namespace ql::feedback {
namespace {

// Indented; should a text in the tree not be valid UTF-8, the compact form
// with such bytes replaced.
std::string metadata_json_text(const nlohmann::json& tree) {
  try {
    return tree.dump(2);
  } catch (const nlohmann::json::exception&) {
    // nlohmann's default handler throws on a bad byte; this one writes U+FFFD instead, so one
    // stray byte doesn't cost the whole metadata text.
    return tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace

FeedbackDeliveryConfig read_feedback_config() {
  const auto dir = app_data_dir();
  if (!dir) return {};
  auto config = load_feedback_config(*dir / kFeedbackConfigFile);
  if (!config) {
    QL_WARN("", "Feedback delivery configuration unreadable: {}", config.error().message);
    return {};
  }
  return std::move(*config);
}

Task<Result<std::optional<FeedbackApiSession>>> resolve_feedback_session(const cloud::CloudServices& cloud,
                                                                         const FeedbackDeliveryConfig& config) {
  // The configured base receives the user's access token: it is held to the
  // local API base's rule, so plain http reaches this computer only.
  auto configured = cloud::normalize_local_api_base(config.feedback_api_base_url);
  // Two layers: a failed result is a refused address, while success with an empty inner value
  // means no base was configured and the environment decides below.
  if (!configured)
    co_return fail(fmt::format("Refusing the feedback API address {}: {}",
                               text::trim_white_space(config.feedback_api_base_url), configured.error().message));
  auto token = co_await cloud::get_valid_access_token(cloud);
  // Not being signed in is a success without a session, so the caller still starts the API route
  // and hands it the empty optional.
  if (!token) co_return std::optional<FeedbackApiSession>();
  FeedbackApiSession session;
  session.access_token = std::move(*token);
  if (*configured) {
    session.base_url = std::move(**configured);
  } else {
    // The environment of the stored tokens wins over the one in the settings, so the base URL fits
    // the token sent to it.
    auto stored = cloud::stored_tokens_environment(cloud.environment);
    session.base_url = cloud::api_base_url(stored ? *stored : cloud::settings_environment(cloud.environment));
  }
  while (session.base_url.ends_with('/')) session.base_url.pop_back();
  co_return std::optional(std::move(session));
}

Task<Result<void>> send_feedback(const FeedbackServices& feedback, FeedbackSubmission s) {
  const bool call_rating = s.feedback_type == "Call Rating";
  if (call_rating && (!s.rating || *s.rating < 1 || *s.rating > 5)) co_return fail(std::string(kRatingRequired));
  // Other feedback types drop a rating even when one is set, so a stray 4 reaches neither route.
  const auto rating = call_rating ? s.rating : std::nullopt;

  const std::string version(app::app_version());
  FeedbackApiInput api;
  api.email = trim_optional_text(s.user_email);
  api.shown_email = api.email.value_or("Not provided");
  // The trimmed text and its placeholder go to the chat message only; the API input below gets the
  // feedback as typed.
  std::string comment(text::trim_white_space(s.feedback));
  if (comment.empty()) comment = "No additional comments provided.";

  auto metadata = co_await collect_feedback_metadata(feedback, s.recording_id, s.frontend_context);
  api.metadata_json = metadata_json_text(metadata.tree);
  const auto platform = metadata_text_at(metadata.tree, "/app/platform/summary")
                            .value_or(fmt::format("{} {}", app::os_name(), app::arch_name()));
  const auto section = build_feedback_metadata_section(metadata.tree);
  auto message = build_feedback_chat_message(s.feedback_type, comment, version, platform, api.shown_email, section,
                                             rating, s.recording_id, s.recording_title);

  api.feedback_type = s.feedback_type;
  api.rating = rating;
  api.feedback = s.feedback;
  api.recording_title = s.recording_title;
  api.recording_id = s.recording_id;
  api.version = version;
  api.platform = platform;
  // The JSON text, platform and section above all read this tree, so the move must stay after
  // them.
  api.metadata = std::move(metadata.tree);

  const auto config = read_feedback_config();
  auto session = co_await resolve_feedback_session(feedback.cloud, config);
  net::HttpClient client;
  auto& clock = feedback.cloud.clock();
  const auto executor = co_await boost::asio::this_coro::executor;
  auto chat = spawn<Result<void>>(executor, deliver_feedback_via_chat_webhook(clock, client, config, std::move(message)));
  std::optional<JoinHandle<Result<void>>> quillory;
  if (session)
    quillory.emplace(spawn<Result<void>>(
        executor, deliver_feedback_via_api(clock, client, config, std::move(*session), std::move(api))));
  auto chat_result = co_await chat.join();
  // Without a session its error stands in as the API result, so the log and the final message both
  // carry the reason.
  auto api_result = quillory ? co_await quillory->join() : Result<void>(std::unexpected(session.error()));

  if (chat_result) QL_INFO("", "Feedback sent to Slack successfully");
  else QL_ERROR("", "Failed to send feedback to Slack: {}", chat_result.error().message);
  if (api_result) {
    QL_INFO("", "Feedback sent to Quillory successfully");
    // Passes just the crash reports collected for this submission, so one recorded meanwhile is
    // not named here.
    if (auto health = feedback.startup_health->get())
      health->clear_delivered_crash_reports(feedback.cloud.settings, metadata.crash_reports);
  } else {
    QL_ERROR("", "Failed to send feedback to Quillory: {}", api_result.error().message);
  }
  if (chat_result || api_result) co_return Result<void>{};
  // Both results hold errors at this point, which makes both error() calls valid.
  co_return fail(fmt::format("Feedback could not be delivered. Quillory: {}; Slack: {}", api_result.error().message,
                             chat_result.error().message));
}

}  // namespace ql::feedback
