/*
 * Forwards capture calls to the one state object inside the shared capture services record. The
 * service keeps no data of its own beyond that pointer, and it takes no lock, so safety under
 * concurrent calls rests on the state object. Only the bot-sent notice does more: it parses JSON
 * and also passes on the app's shell and events.
 */
#include "commands/capture_coordination_service.hpp"

#include "capture_coordination/bot_sent_notice.hpp"
#include "json/codec.hpp"

namespace ql::commands {

namespace cc = capture_coordination;

void CaptureCoordinationService::set_meeting_capture_coverage(const std::string& local_recording_id, bool covered) {
  capture_->state->set_meeting_capture_coverage(local_recording_id, covered);
}

Result<void> CaptureCoordinationService::clear_desktop_capture_request(const std::string& local_recording_id) {
  return capture_->state->clear_desktop_capture_request(local_recording_id);
}

// Despite the yes-or-no name, the answer is a LocalCaptureOverride value, passed on unchanged.
cc::LocalCaptureOverride CaptureCoordinationService::local_capture_forced(const std::string& local_recording_id) {
  return capture_->state->local_capture_override(local_recording_id);
}

void CaptureCoordinationService::clear_capture_suppression(const std::string& local_recording_id) {
  capture_->state->clear_capture_suppression(local_recording_id);
}

bool CaptureCoordinationService::is_capture_suppressed(const std::string& local_recording_id) {
  return capture_->state->is_capture_suppressed(local_recording_id);
}

void CaptureCoordinationService::force_local_capture_for(const std::string& local_recording_id) {
  capture_->state->force_local_capture_for(local_recording_id);
}

// Has three outcomes to tell apart: an error, success with an empty optional, and success with a
// request.
Result<std::optional<cc::NotifyQuilloryBotSentRequest>> CaptureCoordinationService::take_pending_bot_sent() {
  return capture_->state->take_pending_bot_sent();
}

Result<void> CaptureCoordinationService::notify_bot_sent(platform::AppHandle& app, const nlohmann::json& request) {
  // The command surface checked the record already; read it again typed.
  auto notice = QL_TRY(json::from_value<cc::NotifyQuilloryBotSentRequest>(request));
  // Reached only with a parsed notice; a failed read returns its error first, leaving the state,
  // shell and events untouched.
  return cc::notify_quillory_bot_sent(*capture_->state, app.shell, app.events, notice);
}

}  // namespace ql::commands
