#include "dazize_desktop/sdk_presence.hpp"

namespace ql::dazize_desktop {

void record_sdk_window_history(SdkPresence& p, std::string_view window_id, std::string_view meeting_identity) {
  if (window_id.empty() || meeting_identity.empty()) return;
  if (!p.window_history.contains(window_id) && p.window_history.size() >= kMaxSdkWindowHistory) {
    p.window_history.clear();
    p.stopped_capture_identity.reset();
    p.reset_reason = kSdkWindowHistoryReset;
  }
  p.window_history.insert_or_assign(std::string(window_id), SdkWindowRecord{std::string(meeting_identity), std::nullopt});
}

void close_sdk_window(SdkPresence& p, std::string_view window_id) {
  if (auto it = p.window_history.find(window_id); it != p.window_history.end())
    it->second.closed_reason = kSdkMeetingClosed;
}

void forget_sdk_window(SdkPresence& p, std::string_view window_id) {
  auto it = p.window_history.find(window_id);
  if (it == p.window_history.end()) return;
  p.stopped_capture_identity = std::move(it->second.meeting_identity);
  p.window_history.erase(it);
}

void reset_sdk_presence(SdkPresence& p) {
  p.window_history.clear();
  p.stopped_capture_identity.reset();
  p.reset_reason = kSdkBridgeReset;
}

std::string sdk_meeting_observation_reason(const SdkPresence& p, std::string_view meeting_identity) {
  bool seen = false;
  std::optional<std::string> closed_reason;
  for (const auto& [id, record] : p.window_history) {
    if (record.meeting_identity != meeting_identity) continue;
    if (!record.closed_reason) return kSdkMeetingObserved;
    seen = true;
    closed_reason = record.closed_reason;
  }
  if (seen) return *closed_reason;
  if (p.stopped_capture_identity == meeting_identity) return kLocalSdkCaptureStopped;
  if (p.reset_reason) return *p.reset_reason;
  return p.window_history.empty() ? kNoSdkMeetingObserved : kNoMatchingSdkMeeting;
}

std::shared_ptr<SdkPresenceStore> process_sdk_presence_store() {
  static const auto store = std::make_shared<SdkPresenceStore>();
  return store;
}

}  // namespace ql::dazize_desktop
