#pragma once
// The capture commands' process-wide state, none of it stored anywhere:
//
//   the mailbox       at most one "hosted bot was sent" notice, from the
//                     dashboard to the main window (a newer one replaces it)
//   the coverage      which recording the hosted bot covers, and since when
//                     (informational: nothing acts on it)
//   forced captures   the recordings the user chose to record locally, each
//                     with whether its own upload was released; never
//                     removed while the process runs
//   desktop requests  the recordings for which the user asked this desktop
//                     to capture video itself
//   suppressions      the recordings whose own upload is held back because a
//                     canonical capture covers their meeting
//
// The completion of a hosted capture, which the meeting-detection loop
// reads, is the meeting subsystem's mark (meeting/sdk_observations.hpp).
//
// Each structure has its own lock, held only for one lookup or update: no
// waiting, no input or output, no event while held, never two at once. An
// operation that reads two structures does so in separate steps and may
// see a change made in between. Safe for concurrent use by multiple
// threads.
//
// No lock can be left broken: every operation changes its structure only
// after everything that may throw (copies, insertions into a node that is
// already made), and a std::mutex held by a std::lock_guard is released
// when an exception leaves it. So the "unavailable" answers kept in the
// signatures (the desktop requests' Result) never happen in practice.
//
// Local recording ids are UTF-8 text compared byte for byte. The mutating
// operations first test the id trimmed of Unicode white space and do
// nothing when that is empty; what they store, test or remove is the id
// exactly as passed in.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "capture_coordination/capture_coordination_requests.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "json/codec.hpp"

namespace ql::capture_coordination {

inline constexpr const char* kDesktopCaptureStateUnavailable = "Desktop capture state is unavailable";

struct HostedBotCoverage {
  std::string local_recording_id;
  Instant covered_since;
  bool operator==(const HostedBotCoverage&) const = default;
};

// is_quillory_local_capture_forced's reply.
struct LocalCaptureOverride {
  bool forced = false;
  bool upload_released = false;
  bool desktop = false;
  bool operator==(const LocalCaptureOverride&) const = default;
};
inline auto json_declaration(std::type_identity<LocalCaptureOverride>) {
  using namespace ql::json::decl;
  using R = LocalCaptureOverride;
  return record<R>("LocalCaptureOverride", field("forced", &R::forced), field("uploadReleased", &R::upload_released),
                   field("desktop", &R::desktop));
}

class CaptureState {
 public:
  // `clock` gives the coverage's monotonic instants; it outlives the state.
  explicit CaptureState(const Clock& clock) : clock_(clock) {}
  CaptureState(const CaptureState&) = delete;
  CaptureState& operator=(const CaptureState&) = delete;

  // The mailbox: `notice` replaces whatever was pending.
  void post_bot_sent(NotifyQuilloryBotSentRequest notice);
  // The pending notice, taken out (the mailbox is then empty); none.
  std::optional<NotifyQuilloryBotSentRequest> take_pending_bot_sent();

  // set_meeting_capture_coverage, after trimming the id (an empty one
  // changes nothing). Covered: the first report for a recording logs and
  // records it now, replacing another recording's record; a repeat keeps
  // the first instant. Not covered: clears (and logs) only this id's
  // record.
  void set_meeting_capture_coverage(std::string_view local_recording_id, bool covered);
  std::optional<HostedBotCoverage> hosted_bot_coverage() const;

  bool is_local_capture_forced(std::string_view local_recording_id) const;
  // A forced recording's upload was released; false when it is not forced.
  bool local_capture_upload_released(std::string_view local_recording_id) const;
  // Forced with its upload not released, unless already forced (the entry
  // keeps its value).
  void mark_local_capture_forced(std::string_view local_recording_id);
  // Forced with its upload released (inserted or overwritten). Neither
  // forcing clears a suppression: the callers do that themselves.
  void force_local_capture_for(std::string_view local_recording_id);

  // Holds the recording's own upload back, unless its capture is forced
  // local (tested first, in a step of its own).
  void suppress_capture_upload(std::string_view local_recording_id);
  bool is_capture_suppressed(std::string_view local_recording_id) const;
  void clear_capture_suppression(std::string_view local_recording_id);

  // The id as given (the caller trims it).
  Result<void> add_desktop_capture_request(std::string local_recording_id);
  // clear_quillory_desktop_capture_request: the id trimmed, then removed.
  Result<void> clear_desktop_capture_request(std::string_view local_recording_id);
  bool has_desktop_capture_request(std::string_view local_recording_id) const;

  // is_quillory_local_capture_forced: the id trimmed, then the forced
  // entry, its release and the desktop request, each read in its own step.
  LocalCaptureOverride local_capture_override(std::string_view local_recording_id) const;

 private:
  const Clock& clock_;
  mutable std::mutex mailbox_mutex_;
  std::optional<NotifyQuilloryBotSentRequest> mailbox_;
  mutable std::mutex coverage_mutex_;
  std::optional<HostedBotCoverage> coverage_;
  mutable std::mutex forced_mutex_;
  std::map<std::string, bool, std::less<>> forced_;  // id -> upload released
  mutable std::mutex desktop_mutex_;
  std::set<std::string, std::less<>> desktop_requests_;
  mutable std::mutex suppressions_mutex_;
  std::set<std::string, std::less<>> suppressions_;
};

}  // namespace ql::capture_coordination

QL_JSON_EXTERN_RECORD(ql::capture_coordination::LocalCaptureOverride);
