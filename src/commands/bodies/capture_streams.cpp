/*
 * Passes recording events, transcripts and recording controls from the commands to the capture
 * coordination. Most bodies take the stream services, decode "request" where they have one, and
 * turn the cloud result into a command result with `as_result`. The live-transcript flag takes
 * another path: it locks the shared app state and sends an event to the recording state machine. A
 * dashboard subscription is started and stopped by the same "subscriptionId", so the caller has to
 * keep that id to end it.
 */
#include "commands/bodies/capture_streams.hpp"

#include "app/app_state.hpp"
#include "capture_coordination/canonical_follower.hpp"
#include "capture_coordination/capture_stream_services.hpp"
#include "capture_coordination/capture_decisions.hpp"
#include "capture_coordination/hosted_recording_control.hpp"
#include "capture_coordination/recording_event_reports.hpp"
#include "capture_coordination/transcript_relay.hpp"
#include "commands/services.hpp"
#include "json/codec.hpp"
#include "recording_core/recording_state_machine.hpp"

namespace ql::commands::bodies {
namespace capture_stream_bodies {

namespace cc = capture_coordination;

// The table has read the request whole; reading it again cannot fail.
template <class R>
Result<R> request_of(const Call& call) {
  return json::from_value<R>(*call.json("request"));
}

// Turns a cloud result into a command result: of an error only the message is kept, and a value is
// moved out. A void result has no value to move, so it needs its own branch, and `if constexpr`
// keeps the other one from being compiled for it.
template <class T>
Result<T> as_result(cloud::CloudResult<T> result) {
  if (!result) return fail(result.error().message());
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

}  // namespace capture_stream_bodies

using namespace capture_stream_bodies;

Result<void> report_capture_recording_event(Call& call) {
  auto capture = services<cc::CaptureStreamServices>(call);
  auto request = QL_TRY(request_of<cc::CaptureRecordingEventRequest>(call));
  return as_result(cc::report_capture_recording_event(*capture, request));
}

Result<void> push_quillory_capture_transcript(Call& call) {
  auto capture = services<cc::CaptureStreamServices>(call);
  auto request = QL_TRY(request_of<cc::PushCaptureTranscriptRequest>(call));
  return as_result(cc::relay_capture_transcript(*capture, std::move(request)));
}

Task<Result<void>> stop_quillory_capture_transcript_relay(Call& call) {
  auto capture = services<cc::CaptureStreamServices>(call);
  // The stop gives no result to convert, so the reply is a success as soon as it has finished.
  co_await cc::stop_capture_transcript_relay(*capture);
  co_return Result<void>{};
}

Task<Result<cc::HostedRecordingControlResponse>> control_quillory_hosted_recording(Call& call) {
  auto capture = services<cc::CaptureStreamServices>(call);
  auto request = request_of<cc::HostedRecordingControlRequest>(call);
  if (!request) co_return std::unexpected(request.error());
  co_return as_result(co_await cc::control_hosted_recording(capture->cloud, std::move(*request)));
}

Task<Result<void>> set_hosted_live_transcript_active(Call& call) {
  auto request = request_of<cc::HostedLiveTranscriptActivityRequest>(call);
  if (!request) co_return std::unexpected(request.error());
  // The check comes before the state is looked up and locked, so a rejected request never waits
  // for the lock. The event below is built from the checked values, not from the raw request.
  auto checked = cc::validate_hosted_live_transcript_activity(*request);
  if (!checked) co_return std::unexpected(checked.error());
  // A missing app state is an error here, and the command's name is passed along for it.
  auto shared = call.app().state.get<app::SharedAppState>("state", call.command());
  if (!shared) co_return std::unexpected(shared.error());
  // The lock is held until the coroutine ends, and so also while the state machine handles the
  // event; other users of the state wait that long.
  auto locked = co_await (*shared)->lock();
  app::AppState& state = *locked;
  // Without a state machine there is nothing to tell: the flag is dropped and the reply is still a
  // success.
  if (state.recording_fsm) {
    co_await state.recording_fsm->handle(recording_core::recording_event::SetHostedCanonicalLiveTranscript{
        .recording_id = checked->recording_id, .source = checked->source, .live = checked->live});
  }
  co_return Result<void>{};
}

Task<Result<void>> stream_quillory_bot_transcript(Call& call) {
  auto capture = services<cc::CaptureStreamServices>(call);
  auto request = request_of<cc::BotTranscriptStreamRequest>(call);
  if (!request) co_return std::unexpected(request.error());
  co_return as_result(co_await cc::stream_bot_transcript(*capture, std::move(*request), nullptr));
}

Task<Result<void>> stream_quillory_cloud_transcript(Call& call) {
  auto capture = services<cc::CaptureStreamServices>(call);
  // Unlike the bot stream above, this call is not awaited: the reply carries the outcome of
  // subscribing.
  co_return as_result(cc::subscribe_cloud_transcript(*capture, call.get<std::string>("recordingPublicId"),
                                                     call.get<std::string>("subscriptionId")));
}

void stop_quillory_cloud_transcript(Call& call) {
  auto capture = services<cc::CaptureStreamServices>(call);
  // The command has no result, so the caller is not told whether the id matched a subscription.
  capture->state->subscriptions.stop(call.get<std::string>("subscriptionId"));
}

}  // namespace ql::commands::bodies
