/*
 * Turns the SDK's window events into three independent views of the same windows: the Slack
 * huddle, the Zoom meeting and a history by window id. apply_sdk_meeting_event passes each event
 * through all three, and the two query functions derive a state or a reason text from what is
 * left. A local stop and a bridge reset change the same data outside that path, and neither counts
 * as the SDK reporting a close. Nothing here locks, so a caller sharing the data has to hold the
 * store's lock.
 */
#include "dazize_desktop/sdk_presence.hpp"

#include "dazize_desktop/meeting_identity.hpp"

namespace ql::dazize_desktop {

// Replacing an entry also drops its closing reason, so a closed window that is reported again
// counts as observed. At 64 entries a 65th id empties the map and ends up as its only entry, while
// a report of one of the 64 known ids empties nothing.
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

// The identity is moved out before the erase, which destroys the record it lives in.
void forget_sdk_window(SdkPresence& p, std::string_view window_id) {
  auto it = p.window_history.find(window_id);
  if (it == p.window_history.end()) return;
  p.stopped_capture_identity = std::move(it->second.meeting_identity);
  p.window_history.erase(it);
}

// Clearing `huddle_closed` as well makes the huddle state Unknown after a reset, not Closed.
void reset_sdk_presence(SdkPresence& p) {
  p.huddle_window.reset();
  p.huddle_closed = false;
  p.window_history.clear();
  p.stopped_capture_identity.reset();
  p.reset_reason = kSdkBridgeReset;
  p.zoom_entry.reset();
  p.zoom_detected_window.reset();
}

void mark_sdk_window_stopped_locally(SdkPresence& p, std::string_view window_id) {
  forget_sdk_window(p, window_id);
  if (p.huddle_window == window_id) {
    p.huddle_window.reset();
    p.huddle_closed = false;
  }
}

namespace {

// Checks contains() first because at() throws on a missing path. The result points into `payload`
// and is valid only as long as that is.
const nlohmann::json* pointer(const nlohmann::json& payload, const char* path) {
  if (!payload.is_object()) return nullptr;
  const auto ptr = nlohmann::json::json_pointer(path);
  return payload.contains(ptr) ? &payload.at(ptr) : nullptr;
}

std::optional<std::string> string_at(const nlohmann::json& payload, const char* path) {
  const auto* v = pointer(payload, path);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool is_meeting_report(std::string_view event) { return event == "meeting-detected" || event == "meeting-updated"; }

// Folds only A to Z, so "Slack" equals "slack"; other bytes must match exactly, whatever the
// locale.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "/window/url" when it is an http(s) address of a Zoom meeting.
std::optional<std::string> zoom_meeting_url(const nlohmann::json& payload) {
  auto url = string_at(payload, "/window/url");
  if (!url || !(url->starts_with("http://") || url->starts_with("https://"))) return std::nullopt;
  auto identity = meeting_identity_from_url(*url);
  // The prefix "zoom:" is five characters long, so an identity of just that names no meeting and
  // is refused, while "zoom:123" passes.
  if (!identity || !identity->starts_with("zoom:") || identity->size() <= 5) return std::nullopt;
  return url;
}

// Follows one window at a time: a newer Slack window replaces the older, whose later close then
// changes nothing. If the followed window reports another platform, it is dropped without being
// marked closed, which gives Unknown. A report without a platform leaves everything as it was.
void update_huddle(SdkPresence& p, std::string_view event, const std::string& window, const nlohmann::json& payload) {
  if (event == "meeting-closed") {
    if (p.huddle_window == window) {
      p.huddle_window.reset();
      p.huddle_closed = true;
    }
    return;
  }
  if (!is_meeting_report(event)) return;
  auto platform = string_at(payload, "/window/platform");
  if (!platform) return;
  if (ascii_iequals(*platform, "slack")) {
    p.huddle_window = window;
    p.huddle_closed = false;
  } else if (p.huddle_window == window) {
    p.huddle_window.reset();
    p.huddle_closed = false;
  }
}

// A different window discards the entry of the previous one; a repeat of the same id keeps the
// entry and its time.
void notice_zoom_window(SdkPresence& p, const std::string& window) {
  if (window.empty() || p.zoom_detected_window == window) return;
  p.zoom_detected_window = window;
  p.zoom_entry.reset();
}

void record_zoom_window(SdkPresence& p, const std::string& window, const std::string& url, Instant now) {
  if (window.empty() || url.empty()) return;
  notice_zoom_window(p, window);
  // The first address and time of a window stay. If window 7 was entered at 10:00, a report at
  // 10:05 with another address changes neither.
  if (p.zoom_entry && p.zoom_entry->window_id == window) return;
  p.zoom_entry = ZoomMeetingEntry{window, url, now};
}

void remember_meeting_identity(SdkPresence& p, const nlohmann::json& payload) {
  if (auto url = string_at(payload, "/window/url"))
    if (auto identity = meeting_identity_from_url(*url)) p.last_meeting_identity = std::move(identity);
}

void update_zoom(SdkPresence& p, std::string_view event, const std::string& window, const nlohmann::json& payload,
                 Instant now) {
  const auto* platform = pointer(payload, "/window/platform");
  const bool is_zoom = platform && platform->is_string() && platform->get<std::string>() == "zoom";
  if (event == "meeting-detected") {
    if (!is_zoom) return;
    notice_zoom_window(p, window);
    if (auto url = zoom_meeting_url(payload)) record_zoom_window(p, window, *url, now);
  } else if (event == "meeting-updated") {
    // An update may leave the platform out and still count, but one that names another platform is
    // ignored.
    if (platform && platform->is_string() && !is_zoom) return;
    auto url = zoom_meeting_url(payload);
    // An update can add the address only to the window already noted as detected; it cannot
    // introduce a window itself.
    if (url && p.zoom_detected_window == window) record_zoom_window(p, window, *url, now);
    // The entry keeps its first address, so an update with a different one does not change the
    // last meeting identity here.
    if (url && p.zoom_entry && p.zoom_entry->window_id == window && p.zoom_entry->meeting_url == *url)
      remember_meeting_identity(p, payload);
  } else if (event == "meeting-closed") {
    if (p.zoom_detected_window == window) p.zoom_detected_window.reset();
    if (p.zoom_entry && p.zoom_entry->window_id == window) {
      p.zoom_entry.reset();
      p.zoom_detected_window.reset();
    }
  }
}

// A close needs only the window id. A report whose address gives no identity leaves the entry
// untouched, so a closed window stays closed.
void update_history(SdkPresence& p, std::string_view event, const std::string& window, const nlohmann::json& payload) {
  if (event == "meeting-closed") {
    close_sdk_window(p, window);
  } else if (is_meeting_report(event)) {
    if (auto url = string_at(payload, "/window/url"))
      if (auto identity = meeting_identity_from_url(*url)) record_sdk_window_history(p, window, *identity);
  }
}

}  // namespace

void apply_sdk_meeting_event(SdkPresence& p, std::string_view event, const nlohmann::json& payload, Instant now) {
  auto window = string_at(payload, "/window/id");
  if (!window) return;
  update_huddle(p, event, *window, payload);
  update_zoom(p, event, *window, payload, now);
  update_history(p, event, *window, payload);
  // Applies to a detected window of any platform. If its address gives no identity, the earlier
  // one is kept.
  if (event == "meeting-detected") remember_meeting_identity(p, payload);
}

SdkPresenceState slack_huddle_state(const SdkPresence& p) {
  if (p.huddle_window) return SdkPresenceState::Open;
  if (p.huddle_closed) return SdkPresenceState::Closed;
  return SdkPresenceState::Unknown;
}

// One open window of the meeting outweighs its closed ones: with A closed and B open the answer is
// "observed". Otherwise the order is closed, stopped locally, then the last reset. Since the reset
// reason persists, the two final texts can appear only before the first reset.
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

// The language guarantees that a static local is initialised once even when threads race here;
// every caller shares that one store.
std::shared_ptr<SdkPresenceStore> process_sdk_presence_store() {
  static const auto store = std::make_shared<SdkPresenceStore>();
  return store;
}

}  // namespace ql::dazize_desktop
