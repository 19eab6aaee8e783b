// A billable live loop closes its stream on the first signal that says so.

#include <optional>

#include <gtest/gtest.h>

#include "recording_core/live_stop_signals.hpp"

namespace ql::recording_core {
namespace {

// A nullopt leaves that signal out altogether. A change alone does not close the stream: the first
// must turn true or the second false.
TEST(SampleStreamQueues, ClosesOnFirstTrueOrSecondFalseAndMarksBothSeen) {
  struct Case {
    std::optional<bool> first, second;
    bool close;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false}, {true, std::nullopt, true},  {false, std::nullopt, false},
      {std::nullopt, false, true},         {std::nullopt, true, false}, {false, true, false},
      {true, true, true},                  {false, false, true},
  };
  for (const auto& c : cases) {
    LiveStopSignals signals;
    // Both start at the value that does not ask for a close.
    Watched<bool> first(false), second(true);
    if (c.first) {
      // Attached before the value is set, so the change is still unseen when sampled.
      signals.stop_when_true.emplace(first);
      first.set(*c.first);
    }
    if (c.second) {
      signals.stop_when_false.emplace(second);
      second.set(*c.second);
    }
    EXPECT_EQ(sample_stream_queues(signals), c.close);
    // Holds for {true, true} as well, where the first signal already decides: the second must
    // still be marked as seen.
    if (signals.stop_when_true) {
      EXPECT_FALSE(signals.stop_when_true->has_changed());
    }
    if (signals.stop_when_false) {
      EXPECT_FALSE(signals.stop_when_false->has_changed());
    }
  }
}

}  // namespace
}  // namespace ql::recording_core
