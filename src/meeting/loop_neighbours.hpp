#pragma once
// What the detection loop asks beside its own detection pass: what the
// outside recording SDK reported about meetings (SdkMeetingPresence) and
// what the workspace observer sees of running applications
// (WorkspaceObserver). Each is the services record's; when it names none
// the loop uses the defaults below.
//
// MeetingPresence is the evidence about whether a meeting is still open.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "dazize_desktop/sdk_presence.hpp"
#include "meeting/meeting_services.hpp"

namespace ql::meeting {

struct MeetingPresence {
  enum class Kind { Present, Absent, Unknown };
  Kind kind = Kind::Unknown;
  // Why the meeting counts as closed; only for Absent.
  std::string reason;

  static MeetingPresence present() { return {Kind::Present, {}}; }
  static MeetingPresence absent(std::string why) { return {Kind::Absent, std::move(why)}; }
  static MeetingPresence unknown() { return {}; }

  bool is_present() const { return kind == Kind::Present; }
  bool is_absent() const { return kind == Kind::Absent; }
  bool is_unknown() const { return kind == Kind::Unknown; }
  bool operator==(const MeetingPresence&) const = default;
};

// As logs and the evidence context write it: Present, Absent("reason"),
// Unknown.
std::string presence_debug_text(const MeetingPresence& presence);

// What the SDK's presence stores say about one meeting: the presence and
// the store's reason text (e.g. "sdk-meeting-observed", "sdk-meeting-closed",
// "invalid-meeting-identity").
struct SdkPresenceAnswer {
  MeetingPresence presence;
  std::string reason;
};

// A meeting window the SDK reported: its meeting identity (or address) and
// the process that shows it.
struct SdkMeetingWindow {
  std::string meeting;
  std::uint32_t process_id = 0;
};

// The SDK's meeting presence, as the loop asks it. Implementations are
// called from the loop's task and must be safe for concurrent use; every
// call is short (a lookup under a lock).
class SdkMeetingPresence {
 public:
  virtual ~SdkMeetingPresence() = default;
  // The identity of the last meeting window the SDK reported; none when
  // unset.
  virtual std::optional<std::string> last_sdk_meeting_identity() = 0;
  // The SDK's current Zoom meeting window when it was seen less than 60 s
  // ago and no recording is active; none otherwise.
  virtual std::optional<SdkMeetingWindow> fresh_sdk_meeting_window(bool recording_active) = 0;
  // Present, Absent (with the closure reason) or Unknown for a meeting
  // address or identity, with the store's reason text.
  virtual SdkPresenceAnswer sdk_presence_for_meeting(std::string_view meeting) = 0;
  // The SDK meeting of `process_id`'s window, when it was first seen at or
  // after `since` and less than 60 s ago.
  virtual std::optional<std::string> sdk_meeting_for_process(std::optional<std::uint32_t> process_id,
                                                             Instant since) = 0;
  // Present while the SDK's Slack huddle window is open; Absent
  // ("sdk-slack-huddle-closed") once it closed; Unknown otherwise.
  virtual MeetingPresence slack_huddle_closure_evidence() = 0;
};

// The SDK's presence from the process's window history: the presence of a
// meeting is its history's (open: Present, closed: Absent with the closure
// reason, else Unknown, with sdk_meeting_observation_reason as the reason;
// "invalid-meeting-identity" for an address without an identity); the last
// meeting identity and the huddle window are the store's. This platform's
// workspace observer lists no applications, so no Zoom window belongs to a
// running client: those two queries answer none.
class SdkWindowHistoryPresence final : public SdkMeetingPresence {
 public:
  explicit SdkWindowHistoryPresence(std::shared_ptr<dazize_desktop::SdkPresenceStore> store =
                                        dazize_desktop::process_sdk_presence_store())
      : store_(std::move(store)) {}

  std::optional<std::string> last_sdk_meeting_identity() override;
  std::optional<SdkMeetingWindow> fresh_sdk_meeting_window(bool) override { return std::nullopt; }
  SdkPresenceAnswer sdk_presence_for_meeting(std::string_view meeting) override;
  std::optional<std::string> sdk_meeting_for_process(std::optional<std::uint32_t>, Instant) override {
    return std::nullopt;
  }
  MeetingPresence slack_huddle_closure_evidence() override;

 private:
  std::shared_ptr<dazize_desktop::SdkPresenceStore> store_;
};

struct WorkspaceApplication {
  std::uint32_t process_id = 0;
  // An application counts as on screen when both are clear.
  bool hidden = false;
  bool minimized = false;
};

struct WorkspaceFrontmost {
  // The observer classified it as a meeting application.
  bool is_meeting_app = false;
};

struct WorkspaceSnapshot {
  std::vector<WorkspaceApplication> applications;
  std::optional<WorkspaceFrontmost> frontmost;
};

// How the loop's idle wait ended.
enum class WorkspaceWake {
  // The interval passed.
  Interval,
  // The observer's state changed first.
  Changed,
  // The observer has gone; the caller waits the whole interval instead.
  ObserverGone,
};

// The workspace observer: which applications run and which is in front, as
// the desktop reports them, and a change signal that wakes the loop's idle
// wait. Safe for concurrent use.
class WorkspaceObserver {
 public:
  virtual ~WorkspaceObserver() = default;
  virtual WorkspaceSnapshot workspace_event_snapshot() = 0;
  // Lets the observer re-classify the applications around a meeting's host
  // process.
  virtual void scan_workspace_meeting_apps(std::uint32_t process_id) = 0;
  // Takes and resets the observer's change marks.
  virtual void refresh_workspace_snapshot() = 0;
  // Waits until `interval` has passed on `clock` or the observer's state
  // changed, whichever comes first.
  virtual Task<WorkspaceWake> wait_tick_or_workspace_change(Clock& clock, Duration interval) = 0;
};

// Nothing on this platform tells the observer about applications: its
// snapshot is empty, it never changes, and its wait is the interval.
class QuietWorkspaceObserver final : public WorkspaceObserver {
 public:
  WorkspaceSnapshot workspace_event_snapshot() override { return {}; }
  void scan_workspace_meeting_apps(std::uint32_t) override {}
  void refresh_workspace_snapshot() override {}
  Task<WorkspaceWake> wait_tick_or_workspace_change(Clock& clock, Duration interval) override;
};

// The record's, or the default above (new for each call).
std::shared_ptr<SdkMeetingPresence> sdk_meeting_presence_of(const MeetingServices& services);
std::shared_ptr<WorkspaceObserver> workspace_observer_of(const MeetingServices& services);

}  // namespace ql::meeting
