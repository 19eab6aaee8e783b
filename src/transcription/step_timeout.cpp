/*
 * Bounds an asynchronous step by a fixed deadline and turns its outcome into plain success or one
 * line of text naming the step. The step is spawned as its own task on the caller's executor and
 * joined until the deadline, and the two text builders word the failures.
 */
#include "transcription/step_timeout.hpp"

#include <fmt/format.h>

namespace ql::transcription {

std::string live_step_failed_text(std::string_view step, std::string_view cause) {
  return fmt::format("{} failed: {}", step, cause);
}

std::string live_step_timed_out_text(std::string_view step) {
  return fmt::format("{} timed out after {}s", step, kLiveStepLimit.count());
}

Task<Result<void>> run_with_timeout(Clock& clock, std::string step_name, Task<Result<void>> step) {
  auto ex = co_await boost::asio::this_coro::executor;
  const Instant deadline = clock.now() + kLiveStepLimit;
  auto handle = spawn<Result<void>>(ex, std::move(step));
  JoinOutcome<Result<void>> outcome{JoinStatus::TimedOut, std::nullopt, nullptr};
  try {
    outcome = co_await handle.join_until(clock, deadline);
  } catch (...) {
    // The step is a separate task, so an exception leaving the join has to cancel it here or it
    // could run on.
    handle.cancel();
    throw;
  }
  if (outcome.status == JoinStatus::TimedOut) {
    // Cancelled but not joined again, so the caller does not wait for the step to wind down.
    handle.cancel();
    co_return fail(live_step_timed_out_text(step_name));
  }
  if (outcome.error) {
    // Stays the cause when the thrown object is not a std::exception and so has no text.
    std::string cause = "cancelled";
    try {
      std::rethrow_exception(outcome.error);
    } catch (const std::exception& e) {
      cause = e.what();
    } catch (...) {
    }
    co_return fail(live_step_failed_text(step_name, cause));
  }
  if (!outcome.value || !*outcome.value)
    co_return fail(live_step_failed_text(step_name, outcome.value ? outcome.value->error().message : "cancelled"));
  co_return Result<void>{};
}

}  // namespace ql::transcription
