// The local-run gate's holds across threads: transcriptions begin and end
// on threads of their own (each change holding the runs past the places
// left, stopping runner processes, holding their callers' time and telling
// them, or letting them go on), while runs on the multi-threaded runtime
// (real clock) are admitted, name runner processes one after another on
// the blocking pool, read their held time, and give their places back, some
// callers giving up meanwhile. At the end nothing is held: no run, no
// caller's time, no process left stopped.

#include <atomic>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/child_process.hpp"
#include "core/held_time.hpp"
#include "core/transcription_activity.hpp"
#include "llm/holdable_process.hpp"
#include "llm/local_runs.hpp"
#include "stress_support.hpp"
#include "support/child_process.hpp"

namespace ql::stress {
namespace {

TEST(LocalRunHoldsStress, TranscriptionsOnOtherThreadsHoldAndLetGoRunsThatComeAndGoLeavingNothingHeld) {
  Runtime rt{RuntimeOptions{.workers = 2, .blocking_threads = 4}};
  auto transcriptions = std::make_shared<TranscriptionActivity>();
  auto gate = std::make_shared<llm::LocalRunGate>(2u, transcriptions);
  // Asked to stop and joined on every way out, a failed assertion's too.
  std::vector<std::jthread> toggling;
  for (int t = 0; t < 2; ++t)
    toggling.emplace_back([&transcriptions, t](std::stop_token stop) {
      while (!stop.stop_requested()) {
        auto hold = transcriptions->begin();
        std::this_thread::sleep_for(std::chrono::microseconds(400 + 300 * t));
        hold.release();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });

  // One sleeping child a caller, standing for its runner's process.
  constexpr int kCallers = 6;
  std::vector<ChildProcess> runners;
  for (int i = 0; i < kCallers; ++i) {
    auto child = ChildProcess::start(ChildSpec{.argv = {"sleep", "60"}});
    ASSERT_TRUE(child) << child.error().message;
    runners.push_back(std::move(*child));
  }
  std::atomic<int> told{0};
  std::vector<std::shared_ptr<HeldTime>> caller_times;
  std::vector<JoinHandle<bool>> calls;
  for (int i = 0; i < kCallers; ++i) {
    caller_times.push_back(std::make_shared<HeldTime>(rt.clock()));
    const pid_t runner = runners[i].pid();
    calls.push_back(spawn(rt.executor(), [&rt, &told, gate, held = caller_times.back(), runner]() -> Task<bool> {
      for (int round = 0; round < 6; ++round) {
        auto ticket = co_await gate->admit(llm::LocalRunCaller{
            .on_wait = [&told](const llm::LocalRunWait&) { ++told; }, .held_time = held, .clock = &rt.clock()});
        if (!ticket) co_return false;
        auto run = ticket->run();
        co_await run_blocking(rt, [run, runner] {
          // A runner named anew each pass, as a run that starts one after
          // another would, its held time read as its time-out reads it.
          auto process = std::make_shared<llm::HoldableProcess>();
          process->set(runner);
          for (int pass = 0; pass < 3; ++pass) {
            auto on_process = run->runs_on(process);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            (void)run->held_for();
            (void)process->stops();
          }
        });
        ticket->release();
      }
      co_return true;
    }));
  }
  std::this_thread::sleep_for(30ms);
  calls[0].cancel();  // gives up, waiting or between its runs
  std::this_thread::sleep_for(150ms);
  toggling.clear();
  for (int i = 0; i < kCallers; ++i) {
    auto joined = rt.block_on(join_with_timeout(rt.clock(), calls[i], kHangLimit));
    ASSERT_NE(joined.status, JoinStatus::TimedOut) << "caller " << i;
    if (i > 0) EXPECT_TRUE(joined.value && *joined.value) << "caller " << i;
  }
  EXPECT_GE(told.load(), 1);
  EXPECT_EQ(gate->running(), 0u);
  EXPECT_EQ(gate->held(), 0u);
  for (const auto& held : caller_times) EXPECT_FALSE(held->held());
  for (const auto& runner : runners) EXPECT_NE(test::process_state_letter(runner.pid()), 'T') << runner.pid();
}

}  // namespace
}  // namespace ql::stress
