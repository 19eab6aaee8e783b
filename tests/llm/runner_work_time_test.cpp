// The time a local run's time-out counts, on the runtime's clock: its wall
// time less the time the gate held it less its runner's longest wait for a
// processor, the waits scripted as the system would tell them.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/transcription_activity.hpp"
#include "llm/inference.hpp"
#include "llm/local_runs.hpp"
#include "platform/sim/sim_run_queue_waits.hpp"
#include "support/real_app.hpp"

namespace ql::llm::test {
namespace {

using namespace std::chrono_literals;

// The time worked is the wall time less the time held less the longest wait. The case "held and
// waited" gives 10 s - 4 s - 3 s = 3 s. Each case builds its own app, gate and clock, so no time
// carries over from one to the next.
TEST(RunnerWorkTime, LeavesOutTheTimeHeldAndTheSlowestThreadsWaitForAProcessor) {
  using platform::ThreadRunQueueWait;
  using Threads = std::optional<std::vector<ThreadRunQueueWait>>;
  struct Case {
    std::string name;
    // Runs from the runner's start to the reads and includes `held`, but not `held_before`.
    Duration wall;
    Duration held_before;  // held before the runner started
    Duration held;         // held while it ran
    // What the system tells at the start, then at each read (none: nothing).
    std::vector<Threads> readings;
    bool reader = true;
    Duration expect_waited;
    Duration expect_worked;
  };
  const Threads none;
  // Waits are counted per thread from the first answer, and the largest counts. Going from 50 s
  // and 40 s to 52 s and 41 s gives 2 s and 1 s, so 2 s waited. When thread 2 falls from 4 s to 1
  // s, its number belongs to a new thread, whose 3 s stands beside the old 4 s: the answer is 4 s,
  // not 7 s.
  const Case cases[] = {
      {"wall only, nothing told", 10s, 0s, 0s, {none, none}, true, 0s, 10s},
      {"wall only, no reader", 10s, 0s, 0s, {Threads{{{1, 0s}}}, Threads{{{1, 4s}}}}, false, 0s, 10s},
      {"held", 10s, 0s, 4s, {none, none}, true, 0s, 6s},
      {"held before the runner started is not its own", 10s, 5s, 0s, {none, none}, true, 0s, 10s},
      {"waited: the longest thread's, not their sum", 10s, 0s, 0s,
       {Threads{{{1, 0s}, {2, 0s}}}, Threads{{{1, 3s}, {2, 1s}}}}, true, 3s, 7s},
      {"held and waited", 10s, 0s, 4s, {Threads{{{1, 0s}}}, Threads{{{1, 3s}}}}, true, 3s, 3s},
      {"a kept runner's wait before the run is not the run's", 10s, 0s, 0s,
       {Threads{{{1, 50s}, {2, 40s}}}, Threads{{{1, 52s}, {2, 41s}}}}, true, 2s, 8s},
      {"a thread begun in the run waited all of its wait in it", 10s, 0s, 0s,
       {Threads{{{1, 50s}}}, Threads{{{1, 50s}, {7, 2s}}}}, true, 2s, 8s},
      {"the first answer is the baseline when the start told nothing", 10s, 0s, 0s,
       {none, Threads{{{1, 50s}}}, Threads{{{1, 51s}}}}, true, 1s, 9s},
      {"an ended thread keeps its wait", 10s, 0s, 0s,
       {Threads{{{1, 0s}, {2, 0s}}}, Threads{{{1, 1s}, {2, 4s}}}, Threads{{{1, 2s}}}}, true, 4s, 6s},
      {"a thread's number taken again by a new thread", 10s, 0s, 0s,
       {Threads{{{1, 0s}, {2, 0s}}}, Threads{{{2, 4s}}}, Threads{{{2, 1s}}}, Threads{{{2, 3s}}}}, true, 4s, 6s},
      {"a process that is gone later keeps what was read", 10s, 0s, 0s,
       {Threads{{{1, 0s}}}, Threads{{{1, 3s}}}, none}, true, 3s, 7s},
      {"a hung runner waits for nothing: all its time counts", 10s, 0s, 0s,
       {Threads{{{1, 1s}}}, Threads{{{1, 1s}}}}, true, 0s, 10s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::ql::test::RealApp app;
    // Shared with the gate: a transcription begun here is what makes the gate count time as held.
    auto transcriptions = std::make_shared<TranscriptionActivity>();
    auto gate = std::make_shared<LocalRunGate>(2u, transcriptions);
    // Admitted on the runtime's clock, so the time held and the wall time are measured on the same
    // one.
    auto ticket = app.runtime->block_on(gate->admit(LocalRunCaller{.clock = &app.runtime->clock()}));
    ASSERT_TRUE(ticket);
    // The transcription lasts until the lambda returns, so the whole advance falls inside it. A
    // zero duration begins none.
    const auto hold_for = [&](Duration d) {
      if (d == Duration::zero()) return;
      auto transcription = transcriptions->begin();
      app.runtime->advance(d);
    };
    hold_for(c.held_before);
    platform::SimRunQueueWaits waits;
    // Set before `worked` is built, because the first reading is the baseline for the later ones.
    waits.set(c.readings.front());
    RunnerWorkTime worked(app.runtime->clock(), LlamaRunRequest{.gate_run = ticket->run()},
                          c.reader ? &waits : nullptr, 4321);
    // The part not held and the part held add up to the wall time: 6 s, then 4 s.
    app.runtime->advance(c.wall - c.held);
    hold_for(c.held);
    RunnerWorkTime::Parts parts;
    // The clock stands still between these reads, so just the waits change, and `parts` ends as
    // the last read.
    for (std::size_t i = 1; i < c.readings.size(); ++i) {
      waits.set(c.readings[i]);
      parts = worked.read();
    }
    EXPECT_EQ(parts.wall, c.wall);
    EXPECT_EQ(parts.held, c.held);
    EXPECT_EQ(parts.waited, c.expect_waited);
    EXPECT_EQ(parts.worked(), c.expect_worked);
    // One entry is expected even where a case has several readings.
    if (c.reader) EXPECT_EQ(waits.asked(), std::vector<pid_t>{4321});
  }
}

TEST(RunnerWorkTime, TheTimeOutsLogLineSaysWhatWasWorkedHeldAndWaited) {
  const auto sizing = size_llama_run(10, 400);
  // `worked` is not given but derived: 200 s - 12.5 s - 60 s = 127.5 s. The 160.0s in the text is
  // the limit taken from `sizing`, not a measured time.
  const RunnerWorkTime::Parts parts{.wall = 200s, .held = 12500ms, .waited = 60s};
  EXPECT_EQ(llama_timed_out_log_text(sizing, 400, parts),
            "llama-run timed out after 160.0s for max_tokens=400 (worked 127.5s, held 12.5s, waited for a processor "
            "60.0s)");
}

}  // namespace
}  // namespace ql::llm::test
