// Command bodies that forward to services which may or may not be present in the app state, each
// deciding what to reply when its service is absent. Capture bodies look up the coordination
// service on every call and, without it, give a neutral reply, except for the bot-sent notice,
// which fails. Sign-in bodies use two separately managed services, one for the stored environment
// and one for saving and checking tokens, so one can be found while the other is not. The
// language-model, retranscription and live-viewer bodies go straight to their own modules.
#define QL_LOG_TARGET "quillory_recorder_lib::commands"
#include "commands/bodies/neighbour_bodies.hpp"

#include "app/auth_status.hpp"
#include "commands/neighbour_services.hpp"
#include "commands/services.hpp"
#include "core/logger.hpp"
#include "llm/model_slot.hpp"
#include "transcription/live_viewer_registry.hpp"
#include "transcription/retranscription_support.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::commands::bodies {
namespace {

// Looks the service up afresh on each call and gives null while none is managed, so callers test
// the pointer before use. The returned shared pointer keeps the service alive while the caller
// holds it, including across an await.
template <class Service>
std::shared_ptr<Service> neighbour(Call& call) {
  return call.app().state.try_get<Service>();
}

// Turns a feature name into the error text, so "Sign-in" gives "Sign-in is not available yet".
std::unexpected<Error> not_available_yet(std::string_view feature) {
  return fail(fmt::format("{} is not available yet", feature));
}

template <class T>
struct NeighbourReply {
  using type = Result<T>;
};
template <class T>
struct NeighbourReply<Result<T>> {
  using type = Result<T>;
};

// Awaits `method` of the managed service, or fails with `missing` while
// none is managed.
template <class Service, class T>
Task<typename NeighbourReply<T>::type> ask_neighbour(Call& call, std::string missing, Task<T> (Service::*method)()) {
  auto service = neighbour<Service>(call);
  if (!service) co_return fail(std::move(missing));
  co_return co_await ((*service).*method)();
}

constexpr std::string_view kCaptureFeature = "Capture coordination";
constexpr std::string_view kSignInFeature = "Sign-in";

}  // namespace

// Clears the path in the shared model slot and awaits nothing; the task form is only the command's
// signature.
Task<void> unload_llm(Call& call) {
  llm::clear_llm_model_path(*services<llm::LlmServices>(call)->model_slot);
  co_return;
}

Result<std::vector<std::string>> get_active_retranscription_ids(Call&) {
  return transcription::active_retranscription_ids();
}

Result<void> set_live_transcript_viewer(Call& call) {
  auto registry = services<transcription::TranscriptionServices>(call)->live_viewers;
  return registry->set_viewer(call.get<std::string>("recordingId"), call.get<std::string>("viewerId"),
                              call.get<bool>("active"));
}

// Replies null whatever happens: without capture coordination the
// coverage note is still logged.
void set_meeting_capture_coverage(Call& call) {
  // Both arguments are read before the lookup because the service call and the fallback log each
  // need them.
  const auto id = call.get<std::string>("localRecordingId");
  const bool covered = call.get<bool>("covered");
  if (auto capture = neighbour<CaptureCoordination>(call)) {
    capture->set_meeting_capture_coverage(id, covered);
    return;
  }
  if (covered)
    QL_INFO("[CaptureCoordination]",
            "Hosted bot coverage reported for recording {}; coverage does not determine participant meeting end", id);
  else
    QL_INFO("[CaptureCoordination]", "Hosted bot coverage cleared for recording {}", id);
}

Result<void> clear_quillory_desktop_capture_request(Call& call) {
  auto capture = neighbour<CaptureCoordination>(call);
  if (!capture) return {};  // no request can be pending
  return capture->clear_desktop_capture_request(call.get<std::string>("localRecordingId"));
}

capture_coordination::LocalCaptureOverride is_quillory_local_capture_forced(Call& call) {
  if (auto capture = neighbour<CaptureCoordination>(call))
    return capture->local_capture_forced(call.get<std::string>("localRecordingId"));
  // With no service managed, the reply is a default-constructed override and not an error.
  return {};
}

void clear_quillory_capture_suppression(Call& call) {
  // Without the service the call does nothing, and the caller is not told.
  if (auto capture = neighbour<CaptureCoordination>(call))
    capture->clear_capture_suppression(call.get<std::string>("localRecordingId"));
}

Result<std::optional<capture_coordination::NotifyQuilloryBotSentRequest>> take_pending_quillory_bot_sent(Call& call) {
  auto capture = neighbour<CaptureCoordination>(call);
  if (!capture) return std::nullopt;  // the mailbox is empty
  return capture->take_pending_bot_sent();
}

Result<void> notify_quillory_bot_sent(Call& call) {
  auto capture = neighbour<CaptureCoordination>(call);
  // A notice needs a receiver, so a missing service is an error here, unlike the take above, which
  // can truthfully reply that nothing is waiting.
  if (!capture) return not_available_yet(kCaptureFeature);
  return capture->notify_bot_sent(call.app(), *call.json("request"));
}

Result<bool> get_token_env(Call& call) {
  auto tokens = neighbour<app::TokenStore>(call);
  if (!tokens) return not_available_yet(kSignInFeature);
  // A failure to read the stored environment is returned as the error, so it is not mistaken for
  // false.
  auto environment = QL_TRY(tokens->stored_tokens_environment());
  // The comparison is exact: "staging" gives true and any other stored value gives false.
  return environment == "staging";
}

// The build type decides the body: with NDEBUG defined it fails without reading the token, and
// otherwise it passes the token and two optional flags to the sign-in service. An omitted flag
// arrives there as an empty optional.
Result<void> save_access_token_directly(Call& call) {
#ifdef NDEBUG
  (void)call;
  return fail("Saving an access token directly is only available in development builds");
#else
  auto tokens = neighbour<SignInTokens>(call);
  if (!tokens) return not_available_yet(kSignInFeature);
  return tokens->save_access_token_directly(call.get<std::string>("accessToken"), call.get_optional<bool>("useStaging"),
                                            call.get_optional<bool>("useLocal"));
#endif
}

Task<bool> is_authenticated(Call& call) {
  QL_INFO("[Auth]", "Checking if authenticated");
  auto tokens = neighbour<SignInTokens>(call);
  // Starts as false so that a missing sign-in service counts as not signed in; the command has no
  // error reply.
  bool valid = false;
  if (tokens) valid = co_await tokens->has_valid_access_token();
  if (valid) {
    QL_INFO("[Auth]", "Valid token found");
  } else {
    QL_INFO("[Auth]", "No valid token");
  }
  co_return valid;
}

}  // namespace ql::commands::bodies
