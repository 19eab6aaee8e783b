#pragma once
// Every socket operation of a live transcription loop that sends or closes
// runs as a named step with a fixed limit, so a stalled peer can never hold
// a loop longer than that: the step is done, failed with a text naming it,
// or timed out and abandoned where it stood.

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::transcription {

// Absolute from the start of a step; progress does not extend it.
inline constexpr std::chrono::seconds kLiveStepLimit{5};

// "{step} failed: {cause}"
std::string live_step_failed_text(std::string_view step, std::string_view cause);
// "{step} timed out after 5s"
std::string live_step_timed_out_text(std::string_view step);

// Runs `step` on the caller's executor until it ends or kLiveStepLimit
// passes on `clock`. Success passes through; an error becomes
// live_step_failed_text (an escaping exception counts as an error with its
// text); at the limit the step is cancelled and the result is
// live_step_timed_out_text. Never retries. Cancelling the caller cancels
// the step too.
Task<Result<void>> run_with_timeout(Clock& clock, std::string step_name, Task<Result<void>> step);

}  // namespace ql::transcription
