/*
 * Drives run_with_timeout with a manual runtime, so no real time passes: the clock moves when a
 * test calls advance. Each test spawns a detached coroutine that awaits a wrapped step and stores
 * the Result where the test can read it, then moves the clock and checks what has arrived. The
 * steps end in time, fail, throw or outlast the limit of 5 s, and a failing step's message gets
 * the step's name in front.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "transcription/step_timeout.hpp"

namespace ql::transcription {
namespace {

using namespace std::chrono_literals;

Task<Result<void>> step_after(Clock& clock, Duration d, Result<void> result) {
  co_await sleep_for(clock, d);
  co_return result;
}

struct StepRun {
  // Empty until run_with_timeout returns, which tells a step still running from one that failed.
  std::optional<Result<void>> result;
  // Counts steps that got past their sleep; it stays 0 for a step abandoned at the limit.
  int step_ends = 0;
};

class StepTimeoutTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = Runtime::manual();
  Clock& clock() { return rt->clock(); }

  // Starts one step of `d` that ends with `result`; returns the run record.
  std::shared_ptr<StepRun> start(std::string name, Duration d, Result<void> result) {
    auto run = std::make_shared<StepRun>();
    auto body = [this, run, name, d, result]() -> Task<void> {
      // This closure is a temporary that dies with the statement, so it captures nothing:
      // parameters are copied into the coroutine frame, while captures would dangle once the step
      // resumes.
      auto step = [](Clock& c, Duration dd, Result<void> r, std::shared_ptr<StepRun> rec) -> Task<Result<void>> {
        auto out = co_await step_after(c, dd, r);
        ++rec->step_ends;
        co_return out;
      }(clock(), d, result, run);
      run->result = co_await run_with_timeout(clock(), name, std::move(step));
    };
    spawn_detached(rt->executor(), std::move(body), "step");
    // Brings the step to its sleep at the current time, so that a later advance counts in full.
    rt->run_until_idle();
    return run;
  }
};

TEST_F(StepTimeoutTest, EndsInTimeFailsOrTimesOut) {
  auto ok = start("ASR ping send", 4900ms, {});
  rt->advance(4900ms);
  ASSERT_TRUE(ok->result);
  EXPECT_TRUE(*ok->result);

  auto failed = start("ASR EOS send", 1ms, fail("ws eos send failed: broken pipe"));
  rt->advance(1ms);
  ASSERT_TRUE(failed->result);
  EXPECT_EQ(failed->result->error().message, "ASR EOS send failed: ws eos send failed: broken pipe");

  auto slow = start("ASR mixed audio send", 60s, {});
  rt->advance(4999ms);
  EXPECT_FALSE(slow->result);
  rt->advance(1ms);
  ASSERT_TRUE(slow->result);
  EXPECT_EQ(slow->result->error().message, "ASR mixed audio send timed out after 5s");
  // The abandoned step never completes later.
  rt->advance(120s);
  EXPECT_EQ(slow->step_ends, 0);
}

TEST_F(StepTimeoutTest, EachStepInARowGetsItsOwnLimit) {
  auto results = std::make_shared<std::vector<Result<void>>>();
  auto body = [this, results]() -> Task<void> {
    for (int i = 0; i < 2; ++i) {
      // Two steps of 4 s take 8 s together, so a limit of 5 s shared between them would fail the
      // second.
      auto step = step_after(clock(), 4s, {});
      results->push_back(co_await run_with_timeout(clock(), "DIRirireduzorev keepalive", std::move(step)));
    }
  };
  spawn_detached(rt->executor(), std::move(body), "steps");
  rt->advance(8s);
  ASSERT_EQ(results->size(), 2u);
  EXPECT_TRUE((*results)[0]);
  EXPECT_TRUE((*results)[1]);
}

TEST_F(StepTimeoutTest, ThrowingStepIsAFailure) {
  std::optional<Result<void>> got;
  auto body = [this, &got]() -> Task<void> {
    auto step = []() -> Task<Result<void>> {
      throw std::runtime_error("socket gone");
      // Never reached, but co_return makes the lambda a coroutine. Without it the exception would
      // leave the call itself, before run_with_timeout had a task to await.
      co_return Result<void>{};
    }();
    got = co_await run_with_timeout(clock(), "Deepgram close", std::move(step));
  };
  spawn_detached(rt->executor(), std::move(body), "throwing");
  rt->run_until_idle();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error().message, "Deepgram close failed: socket gone");
}

}  // namespace
}  // namespace ql::transcription
