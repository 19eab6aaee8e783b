/*
 * Sends a recording bot to a meeting and switches recording on or off for a calendar event. Both
 * commands check their input, resolve the workspace, make one REST call and then read the cloud's
 * state back through a separate request. The REST call alone decides success; the read-back only
 * adds detail, and its failure leaves the reply successful. Switches also pass through a
 * process-wide set of events, so that one event has at most one switch running at a time in this
 * process.
 */
#include "workspace/meeting_bot.hpp"

#include <fmt/format.h>

#include <mutex>
#include <set>
#include <variant>

#include "auth/workspace_context.hpp"
#include "cloud/graphql.hpp"
#include "cloud/rest_replies.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"
#include "json/uuid.hpp"
#include "json/value_rules.hpp"
#include "net/form_query.hpp"
#include "workspace/recording_detail.hpp"
#include "workspace/upcoming_events.hpp"
#include "workspace/workspace_rest.hpp"

namespace ql::workspace {
namespace meeting_bot_detail {

// The events whose switch is on its way, process-wide.
struct TogglesInFlight {
  // Guards `events`; take it for every access, since claims may be made and dropped on different
  // threads.
  std::mutex mutex;
  std::set<std::string> events;
};
TogglesInFlight& toggles_in_flight() {
  // A function-local static is created once, even when several threads get here first, and every
  // claim then shares it.
  static TogglesInFlight toggles;
  return toggles;
}

// Marks one event as being switched for as long as the object lives. The constructor tries to
// enter the event and held() tells whether it succeeded; the destructor takes it out again on
// every way out of the caller. The mutex is held only inside those two, never across a co_await,
// so a waiting coroutine does not block other events.
class ToggleClaim {
 public:
  explicit ToggleClaim(std::string event) : event_(std::move(event)) {
    auto& toggles = toggles_in_flight();
    std::lock_guard lock(toggles.mutex);
    // insert reports false when the event is already in the set, so the second of two claims on
    // the same event is not held.
    held_ = toggles.events.insert(event_).second;
  }
  ~ToggleClaim() {
    // A refused claim must leave the set alone, or it would release the event while the first
    // claim is still using it.
    if (!held_) return;
    auto& toggles = toggles_in_flight();
    std::lock_guard lock(toggles.mutex);
    toggles.events.erase(event_);
  }
  // A copy would erase the same event a second time, possibly after a later claim had entered it.
  ToggleClaim(const ToggleClaim&) = delete;
  ToggleClaim& operator=(const ToggleClaim&) = delete;
  bool held() const { return held_; }

 private:
  std::string event_;
  bool held_ = false;
};

constexpr std::string_view kEventRecordingQuery = R"(
  query QuilloryRecorder_CalendarEventRecording($eventId: bigint!) {
    calendar_event(where: { id: { _eq: $eventId } }, limit: 1) {
      id
      settings { setting value }
    }
  }
)";

// The event's state after a switch; none when it cannot be read.
Task<std::optional<bool>> read_recording_enabled(const cloud::CloudServices& cloud,
                                                 const cloud::WorkspaceRequestContext& context, std::string event_id) {
  cloud::GraphQlOperation operation{std::string(kEventRecordingQuery), "QuilloryRecorder_CalendarEventRecording",
                                    nlohmann::json{{"eventId", std::move(event_id)}}};
  auto data = co_await cloud.graphql.data(std::move(operation), credentials_of(context));
  // A failed request and a reply of the wrong shape both end as "unknown". The caller has already
  // switched the event, so there is no error to pass on.
  if (!data || !data->is_object()) co_return std::nullopt;
  auto rows = data->find("calendar_event");
  if (rows == data->end() || !rows->is_array() || rows->empty()) co_return std::nullopt;
  std::vector<cloud::RawCalendarSetting> settings;
  for (const auto& setting : rows->front().value("settings", nlohmann::json::array())) {
    // One malformed setting makes the whole state unknown, because judging from the remaining
    // settings could give the wrong answer. A setting that merely lacks its `value` is kept, with
    // null in its place.
    if (!setting.is_object() || !setting.contains("setting") || !setting["setting"].is_string()) co_return std::nullopt;
    settings.push_back({setting["setting"].get<std::string>(), setting.value("value", nlohmann::json()), std::nullopt});
  }
  co_return !event_recording_disabled(settings);
}

}  // namespace meeting_bot_detail

Task<Result<SendBotResult>> send_bot(cloud::CloudServices cloud, cloud::SendCloudBotRequest request) {
  // The trimmed URL is both what is checked and what is sent. A blank one is refused before the
  // workspace is resolved, so this error comes even when signed out.
  const std::string join_url(text::trim_white_space(request.join_url));
  if (join_url.empty()) co_return fail("A meeting URL is required");
  SendBotResult reply;
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    reply.message = "Sign in to Quillory to send a bot";
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  const auto body = nlohmann::json{{"type", "meetingUrl"}, {"joinUrl", join_url}}.dump();
  auto answer = co_await send_workspace_rest(cloud, context, "POST", "recordings/meeting-joins", {}, body);
  if (!answer) co_return fail(fmt::format("Could not send Quillory bot: {}", answer.error().message));
  // The error text is built from the status and the response body; if the body could not be read,
  // an empty one stands in.
  if (!is_success_status(answer->status))
    co_return fail(
        auth::describe_rest_failure(answer->status, answer->body ? *answer->body : std::string(), "Send bot"));
  // The recording's id is known only from this body, so an unreadable body is a failure even after
  // a success status.
  if (!answer->body) co_return fail(fmt::format("Invalid send-bot response: {}", answer->body.error().message));
  auto joined = json::read<cloud::RawBotJoinResponse>(*answer->body);
  if (!joined) co_return fail(fmt::format("Invalid send-bot response: {}", joined.error().message));

  reply.authenticated = true;
  reply.success = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  // Keeps the id exactly as the cloud wrote it; the trimmed `reference` is used for the read-back.
  // If a card is found, its own id replaces this one.
  reply.recordingId = joined->recording_id;
  const auto reference = std::string(text::trim_white_space(joined->recording_id));
  // The cloud may name the recording by UUID or by number. A UUID is at once the public id; a
  // number leaves the public id unset until the card supplies it. Anything else cannot be looked
  // up, so the reply ends here, still successful but without a card.
  if (auto uuid = json::Uuid::parse(joined->recording_id)) {
    reply.recordingPublicId = uuid->to_string();
  } else if (!json::require_numeric_id(joined->recording_id, "recording ID")) {
    QL_WARN("[Workspace]", "The cloud accepted the bot but named its recording \"{}\"; not reading it back",
            joined->recording_id);
    co_return reply;
  }
  // The read-back only adds the card: the bot has been sent either way.
  auto card = co_await fetch_recording_detail(cloud, context, reference);
  // The first test is for a failed request, the second for a request that found no recording. Both
  // ids are read before the card is moved into the reply.
  if (card && *card) {
    reply.recordingId = (*card)->id;
    reply.recordingPublicId = (*card)->publicId;
    reply.recording = std::move(**card);
  }
  co_return reply;
}

Task<Result<EventBotToggleResult>> toggle_event_bot(cloud::CloudServices cloud,
                                                    cloud::ToggleCloudEventBotRequest request) {
  auto event_id = json::require_numeric_id(request.event_id, "calendar event ID");
  if (!event_id) co_return std::unexpected(std::move(event_id.error()));
  EventBotToggleResult reply;
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    reply.message = "Sign in to Quillory to change bot settings";
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  // The key joins workspace and event, so event 42 in two workspaces gives two separate claims. It
  // can be built only now, as the organization key comes from the resolved context. The claim
  // lives until the coroutine ends, which covers the read-back too: another switch of this event
  // is refused until the state has been read.
  meeting_bot_detail::ToggleClaim claim(context.organization_key + "/" + *event_id);
  if (!claim.held()) co_return fail(kEventBotToggleBusy);
  // The request has no body and names no wanted state, so overlapping calls for one event could
  // undo each other. The claim above prevents that within this process.
  auto answer = co_await send_workspace_rest(cloud, context, "PATCH", "calendar-events/" + *event_id + "/recording", {},
                                             std::nullopt);
  if (!answer) co_return fail(fmt::format("Could not toggle event bot: {}", answer.error().message));
  if (!is_success_status(answer->status))
    co_return fail(
        auth::describe_rest_failure(answer->status, answer->body ? *answer->body : std::string(), "Event bot toggle"));
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  reply.success = true;
  // Left empty when the state cannot be read. Since `success` is already set, an empty value means
  // "switched, new state unknown" and not a failure.
  reply.recordingEnabled = co_await meeting_bot_detail::read_recording_enabled(cloud, context, *event_id);
  co_return reply;
}

}  // namespace ql::workspace
