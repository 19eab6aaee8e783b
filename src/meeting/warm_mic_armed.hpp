#pragma once
// Whether a dictation is capturing: the warm microphone's armed flag, true
// from the start of an arm until its disarm, its cancel, a failed arm or
// the microphone owner's exit. The meeting-detection loop pauses while it
// is set and no recording runs, so a dictation is never taken for a
// meeting.
//
// The process-wide flag below stands in for the warm microphone's own
// until that is built; the loop reads it only through warm_mic_armed.

#include <atomic>

namespace ql::meeting {

inline std::atomic<bool>& warm_mic_armed_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

inline bool warm_mic_armed() { return warm_mic_armed_flag().load(); }

}  // namespace ql::meeting
