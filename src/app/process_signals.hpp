#pragma once
// Process-wide values through which a front-end command reaches a
// subsystem's running loop without a call: the loop polls the value. Each
// is one atomic, created on first use; none is reset while the process
// runs except by the loop that consumes it.

#include <atomic>
#include <cstdint>

namespace ql::app {

// Set by the clear_meeting_recorded_latch command; the meeting-detection
// loop exchanges it with false on each tick and, when it was set, clears
// its recorded-meeting latch.
inline std::atomic<bool>& recorded_meeting_latch_clear_requested() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Only ever incremented. A bot-transcript stream started without its own
// cancellation handle increments it at its start, keeps the new value and
// goes on only while the counter still holds it; the
// stop_quillory_bot_transcript command increments it, which ends every such
// stream at its next check.
inline std::atomic<std::uint64_t>& bot_transcript_stream_generation() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

// Whether the user disconnected the calendar; stored as
// `calendar_disconnected` in "settings.json" and loaded at start-up.
inline std::atomic<bool>& calendar_disconnected() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace ql::app
