// run_local_model (llm/inference.hpp): the local runner behind the gate.
#define QL_LOG_TARGET "quillory_recorder_lib::llm::inference"
#include <exception>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "llm/inference.hpp"
#include "llm/local_runs.hpp"
#include "llm/warm_runner.hpp"
#include "providers/chat_events.hpp"

namespace ql::llm {

Task<LocalRunOutcome> run_local_model(const LlmServices& llm, LocalModelRun run) {
  std::optional<LocalRunGate::Ticket> admitted;
  if (run.wait_for_place) {
    // The command's limit leaves out the time the run waits for its place
    // and the time it is held for a transcription; its own limit the time
    // it is held.
    auto ticket = co_await llm.local_runs->admit(
        LocalRunCaller{.on_wait = std::move(run.on_wait), .held_time = llm.held_time, .clock = &llm.clock()});
    if (!ticket) co_return LocalRunOutcome{std::nullopt, std::move(ticket).error().message};
    admitted = std::move(*ticket);
  } else {
    auto ticket = llm.local_runs->try_admit();
    if (!ticket) co_return LocalRunOutcome{std::nullopt, std::move(ticket).error().message};
    if (!*ticket) co_return LocalRunOutcome{std::nullopt, std::string(kLocalRunnerBusy)};
    admitted = std::move(**ticket);
  }
  // The worker and this task both hold the place: a cancelled caller stops
  // the runner and goes, the worker gives the place back once the runner
  // has ended.
  auto ticket = std::make_shared<LocalRunGate::Ticket>(std::move(*admitted));
  // The caller hears of its run's holds while it waits here for the answer,
  // not once it has gone.
  struct Untold {
    LocalRun& run;
    ~Untold() { run.forget_caller(); }
  } untold{*ticket->run()};
  auto work = [llm, ticket, run = std::move(run)]() -> LocalRunOutcome {
    // The place is given back as the runner's answer leaves this worker,
    // not later when the pool lets go of it: a clean-up that will not wait
    // must not find the model busy with a run that has already answered.
    struct GiveBack {
      LocalRunGate::Ticket& ticket;
      ~GiveBack() { ticket.release(); }
    } give_back{*ticket};
    try {
      LlamaRunRequest request{.prompt = run.prompt,
                              .max_tokens = run.max_tokens,
                              .timeout_cap = run.timeout_cap,
                              .stop = ticket->stop_token(),
                              .gate_run = ticket->run()};
      if (!run.token_event.empty())
        request.on_piece = [&llm, &run](const std::string& piece) {
          providers::emit_router_token(llm.events, run.token_event, piece);
        };
      // A run with a deadline it cannot meet is better not started: the
      // caller has something to fall back on now, not after the deadline.
      if (run.answer_within && llm.warm_runner) {
        if (const auto expected = llm.warm_runner->expected_time(llm, request); expected && *expected > *run.answer_within)
          return {fail(fmt::format("{} (about {:.1f}s for a limit of {:.1f}s)", kLocalRunTooSlow,
                                   std::chrono::duration<double>(*expected).count(),
                                   std::chrono::duration<double>(*run.answer_within).count())),
                  {}};
      }
      // The kept runner answers while it is warm for the model; busy with
      // another request (a larger machine admits two), this run starts its
      // own runner.
      if (run.on_warm_runner && llm.warm_runner && llm.warm_runner->warm_for(llm)) {
        auto answer = llm.warm_runner->run(llm, request);
        if (answer || answer.error().message != kWarmRunnerBusy) return {std::move(answer), {}};
      }
      if (run.kept_runner_only) return {fail(std::string(kKeptRunnerNotUp)), {}};
      return {run_llama(llm, request), {}};
    } catch (const std::exception& e) {
      return {std::nullopt, e.what()};
    }
  };
  try {
    co_return co_await run_blocking(llm.runtime, std::move(work));
  } catch (...) {
    QL_INFO("", "Local AI request abandoned by its caller; stopping its llama-run");
    ticket->request_stop();
    throw;
  }
}

}  // namespace ql::llm
