#pragma once
// What the outside recording SDK has told us about meeting windows: a
// bounded history of the windows it reported (by window id, with each
// window's meeting identity and whether it closed), the meeting whose local
// SDK recording was stopped last, and why the history was last emptied.
// The bridge writes it on every window report; the meeting-detection loop
// asks it, for a meeting it found, whether the SDK saw that meeting and if
// not why, as one short reason text.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/nlohmann.hpp"

namespace ql::dazize_desktop {

// When a new window arrives while the history holds this many, the history
// is emptied first.
inline constexpr std::size_t kMaxSdkWindowHistory = 64;

// The texts sdk_meeting_observation_reason answers.
inline constexpr const char* kSdkMeetingObserved = "sdk-meeting-observed";
inline constexpr const char* kSdkMeetingClosed = "sdk-meeting-closed";
inline constexpr const char* kLocalSdkCaptureStopped = "local-sdk-capture-stopped";
inline constexpr const char* kSdkWindowHistoryReset = "sdk-window-history-reset";
inline constexpr const char* kSdkBridgeReset = "sdk-bridge-reset";
inline constexpr const char* kNoMatchingSdkMeeting = "no-matching-sdk-meeting";
inline constexpr const char* kNoSdkMeetingObserved = "no-sdk-meeting-observed";

struct SdkWindowRecord {
  std::string meeting_identity;
  // Absent while the window is observed; the closing reason once closed
  // (always "sdk-meeting-closed").
  std::optional<std::string> closed_reason;
  bool operator==(const SdkWindowRecord&) const = default;
};

// The Zoom meeting window with its meeting address, and when it was first
// reported (later reports of the same window do not refresh it).
struct ZoomMeetingEntry {
  std::string window_id;
  std::string meeting_url;
  Instant seen_at{};
  bool operator==(const ZoomMeetingEntry&) const = default;
};

// The store's data. The functions below change or read it; the caller
// holds SdkPresenceStore's lock (write or read side) around each call.
struct SdkPresence {
  std::map<std::string, SdkWindowRecord, std::less<>> window_history;
  std::optional<std::string> stopped_capture_identity;
  // "sdk-window-history-reset" or "sdk-bridge-reset"; never cleared.
  std::optional<std::string> reset_reason;
  // The Slack window the agent reports open, and whether the last one was
  // reported closed since.
  std::optional<std::string> huddle_window;
  bool huddle_closed = false;
  // The last Zoom window reported detected, and its entry.
  std::optional<std::string> zoom_detected_window;
  std::optional<ZoomMeetingEntry> zoom_entry;
  // The identity of the last meeting window reported detected; the
  // presence reset keeps it.
  std::optional<std::string> last_meeting_identity;
};

// Records an observed window of `meeting_identity` (a report of a known
// window replaces its entry). Empty ids or identities are ignored. A new
// window arriving at a full history (kMaxSdkWindowHistory entries) empties
// the history and the stopped identity first, with the reason
// "sdk-window-history-reset".
void record_sdk_window_history(SdkPresence& p, std::string_view window_id, std::string_view meeting_identity);
// Marks a known window closed ("sdk-meeting-closed"); an unknown one changes
// nothing.
void close_sdk_window(SdkPresence& p, std::string_view window_id);
// Removes a window whose local SDK recording was stopped; its identity
// becomes the stopped identity. An unknown window changes nothing.
void forget_sdk_window(SdkPresence& p, std::string_view window_id);
// The bridge's reset, shutdown or re-initialisation: empties the history,
// forgets the stopped identity (reason "sdk-bridge-reset"), the huddle
// window and the Zoom window; the last meeting identity stays.
void reset_sdk_presence(SdkPresence& p);
// A local stop of the recording of `window_id`: the history forgets it
// (forget_sdk_window) and a huddle window of that id is cleared, not
// marked closed.
void mark_sdk_window_stopped_locally(SdkPresence& p, std::string_view window_id);
// One agent event ("meeting-detected", "meeting-updated", "meeting-closed";
// others change nothing) offered to the huddle window, the Zoom window and
// the history, in that order; "meeting-detected" also sets the last
// meeting identity. A payload without a string "/window/id" changes
// nothing. `now` dates a new Zoom entry.
void apply_sdk_meeting_event(SdkPresence& p, std::string_view event, const nlohmann::json& payload, Instant now);
// Open while a huddle window is set, Closed once it was reported closed,
// else Unknown.
enum class SdkPresenceState { Open, Closed, Unknown };
SdkPresenceState slack_huddle_state(const SdkPresence& p);
// Whether the SDK saw this meeting and if not why: one of the texts above.
std::string sdk_meeting_observation_reason(const SdkPresence& p, std::string_view meeting_identity);

// SdkPresence behind a reader-writer lock. Every operation runs inside one
// hold, and holds last only for the map update or lookup, so the blocking
// lock is fine on a runtime worker. Safe for concurrent use.
class SdkPresenceStore {
 public:
  template <class F>
  auto write(F&& f) {
    std::unique_lock lock(mutex_);
    return f(presence_);
  }
  template <class F>
  auto read(F&& f) const {
    std::shared_lock lock(mutex_);
    return f(static_cast<const SdkPresence&>(presence_));
  }

 private:
  mutable std::shared_mutex mutex_;
  SdkPresence presence_;
};

// The process's store, created empty on first use.
std::shared_ptr<SdkPresenceStore> process_sdk_presence_store();

}  // namespace ql::dazize_desktop
