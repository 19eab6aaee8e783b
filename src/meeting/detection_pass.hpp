#pragma once
// One meeting-detection pass: it looks at the machine once (the probes of
// meeting_signals.hpp) and answers with a MeetingInfo by a fixed ladder of
// signals and confidences. The pass decides nothing about recordings: the
// detection loop applies the user's thresholds, check_meeting_now shows
// the answer. detect_meeting_with_mode itself is declared in detector.hpp.
//
// Passes never overlap: each holds the services record's
// detection_pass_lock from its first step to its last. Each probe runs on a thread of its own
// kind with a deadline of kMeetingProbeDeadline; a probe that does not
// answer in time, or is still stuck in an earlier pass, counts as an
// absent signal.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/async_mutex.hpp"
#include "meeting/detection_levels.hpp"
#include "meeting/meeting_info.hpp"
#include "meeting/meeting_signals.hpp"
#include "meeting/probe_thread.hpp"
#include "platform/meeting_probes.hpp"

namespace ql::meeting {

inline constexpr std::chrono::seconds kMeetingProbeDeadline{2};

// What the passes of one program share: the lock that serialises them, the
// window-title list it guards, one probe thread per kind of probe, and the
// machine's probes when the services record names none. Kept in the
// meeting services record; the program has one.
class MeetingPassState {
 public:
  AsyncMutex detection_pass_lock;
  // Shared with the title probe's job, which may outlive a pass.
  std::shared_ptr<WindowTitles> window_titles = std::make_shared<WindowTitles>();
  ProbeThread process_probe{"meeting-procs"};
  ProbeThread network_probe{"meeting-udp"};
  ProbeThread frontmost_probe{"meeting-front"};
  ProbeThread title_probe{"meeting-titles"};

  // `given` when there is one, else this machine's (procfs), made once.
  std::shared_ptr<platform::MeetingProbes> probes(std::shared_ptr<platform::MeetingProbes> given);

 private:
  std::mutex mutex_;
  std::shared_ptr<platform::MeetingProbes> machine_;
};

// The signals one pass gathered.
struct PassSignals {
  // A known meeting application runs and no recording is active.
  bool mic = false;
  std::optional<std::string> network;
  // The first of running_meeting_apps.
  std::optional<std::string> candidate;
  std::optional<std::string> frontmost;
  // Advanced mode only.
  std::optional<std::string> title_service;
};

// The ladder: a title service wins ("window_title", confidence 0.96, 0.92,
// 0.8 or 0.25 by mic and network); otherwise the first row that holds of
// "network+mic" 0.9, "app+mic" 0.55, "network_only" 0.6, "frontmost_only"
// 0.5 (all active), "background_only" 0.3, "mic_or_camera_only" 0.1 (not
// active), and the no-meeting record. Never sets a meeting URL or a
// process id.
MeetingInfo combine_pass_signals(const PassSignals& signals);

}  // namespace ql::meeting
