#include "recording_core/live_stop_signals.hpp"

namespace ql::recording_core {

bool sample_stream_queues(LiveStopSignals& signals) {
  // Both are read (and marked seen) before deciding.
  const bool first = signals.stop_when_true && signals.stop_when_true->read_and_mark_seen();
  const bool second_present = signals.stop_when_false.has_value();
  const bool second = second_present && signals.stop_when_false->read_and_mark_seen();
  return first || (second_present && !second);
}

}  // namespace ql::recording_core
