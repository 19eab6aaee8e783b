#pragma once
// A local runner kept loaded between short requests. Starting `llama-run`
// for every dictation clean-up loads the model each time, which on a small
// machine takes longer than the clean-up's whole time limit. This keeps one
// runner in its serving mode ("--serve": the model loaded once, one request
// after another on its standard input, framed pieces on its standard
// output) for the model of the services record's slot. It is started ahead
// of need (when a dictation is armed), answers the requests that ask for it
// while it is warm for the slot's model, and ends when it has been idle for
// kWarmRunnerIdle, when a request on it does not end whole (its time-out,
// its caller's cancellation, its output limit, a failure: the runner is
// then mid-answer and cannot be trusted with the next one), and at close().
//
// It does not admit runs itself: a request runs under a place of the
// record's gate (llm/local_runs.hpp), like every other local run, so a warm
// runner never computes beside another run. An idle runner holds memory but
// no processor.
//
// Safe for concurrent use: requests on it take turns (a second caller while
// one runs is told it is busy and runs a runner of its own instead). run()
// and prewarm() block their thread (call them on the blocking pool).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "llm/holdable_process.hpp"
#include "llm/llm_services.hpp"

namespace ql::llm {

struct LlamaRunRequest;  // inference.hpp

inline constexpr std::chrono::minutes kWarmRunnerIdle{5};
// How long a measured pace foresees requests. A pace is the machine's at
// one moment: one taken while other programs loaded it would otherwise
// refuse every clean-up until the next start, since a refused request
// measures nothing. Past this, the runner foresees nothing (the next
// request runs and measures afresh), and the runner's idle end forgets it.
inline constexpr std::chrono::minutes kRunnerPaceLifetime{2};

// The serving runner's arguments (after the program's name): -m MODEL -c
// CONTEXT --temp 0.7 -t THREADS --serve (llama_runner_threads).
std::vector<std::string> build_llama_serve_args(const std::filesystem::path& model, std::uint32_t context_size);

// A machine's pace as the kept runner measures it: the seconds a model
// takes to load, to read one prompt token and to write one answer token,
// and the prompt bytes a token holds.
struct RunnerPace {
  double load_seconds = 0;
  double prompt_seconds_per_token = 0;
  double generation_seconds_per_token = 0;
  double prompt_bytes_per_token = 0;
};

class WarmLocalRunner : public std::enable_shared_from_this<WarmLocalRunner> {
 public:
  WarmLocalRunner();
  // A runner whose expected_time reads `assumed` for every model in place
  // of the pace its requests measure: for tests whose outcome must not
  // depend on how fast (or how loaded) the machine is; the measured pace is
  // still reported by last_request_pace.
  explicit WarmLocalRunner(RunnerPace assumed);
  ~WarmLocalRunner();
  WarmLocalRunner(const WarmLocalRunner&) = delete;
  WarmLocalRunner& operator=(const WarmLocalRunner&) = delete;

  // Starts a runner for the slot's model (with the context a short request
  // takes) unless one runs for it; returns once it is started, while the
  // model loads. Errors: "No LLM model loaded!", the runner's location
  // error, "Failed to spawn llama-run process", and kLocalRunsClosed after
  // close().
  Result<void> prewarm(const LlmServices& llm);

  // Whether a runner is up for the slot's model now and free (false while
  // a request runs on it; never waits).
  bool warm_for(const LlmServices& llm) const;

  // One request, as run_llama answers it (the same texts), on the kept
  // runner; one is started first when none runs for the slot's model or
  // its context is too small. Error kWarmRunnerBusy while another request
  // runs on it.
  Result<std::string> run(const LlmServices& llm, const LlamaRunRequest& request);

  // How long `request` would take on the kept runner, from the pace it
  // measured of the slot's model (its load, its reading of a prompt, its
  // writing of an answer of the request's whole reply cap) and the part of
  // the prompt it already holds; with no runner up, a fresh one's load and
  // the whole prompt are counted. With `once_holding`, the time on a loaded
  // runner that holds that prompt (what a read-ahead of it would leave).
  // None before it has measured this model (so the caller cannot know
  // ahead), once its measure is older than kRunnerPaceLifetime on the
  // services' clock, and while a request runs on it. A request during
  // which the runner was held still (hold_still, or its gate's hold) is no
  // measure: its own timings would count the hold as the machine's pace;
  // nor is a load during which it was held. One that ran out of time
  // renews the measure, slow enough to foresee at least the time it worked.
  std::optional<Duration> expected_time(const LlmServices& llm, const LlamaRunRequest& request,
                                        std::optional<std::string_view> once_holding = std::nullopt) const;

  // What the runner reported of the last request that ended on it: the
  // prompt tokens it read (not those it held) and the answer tokens it
  // wrote, each with its seconds. For the log and the benchmark.
  struct RequestPace {
    int read = 0;
    int written = 0;
    double prompt_seconds = 0;
    double answer_seconds = 0;
  };
  std::optional<RequestPace> last_request_pace() const;

  // Ends the runner when no request has used it since `idle` before `now`
  // (and none runs), and forgets the pace it measured. True when it ended
  // one.
  bool end_if_idle(Instant now, Duration idle = kWarmRunnerIdle);
  // Ends the runner and refuses every later start (the program's exit).
  void close();

  // Holds the runner still while the returned hold lives (llm/holdable_process.hpp):
  // its process is stopped, and one started meanwhile is stopped as it
  // starts; it goes on where it stopped when the last hold ends. For work
  // that must go first on a small machine, such as the dictation's speech
  // step beside the clean-up's model load or read-ahead: a request on the
  // runner only takes longer by the hold. Holds nest; safe from any thread.
  using Hold = HoldableProcess::Hold;
  [[nodiscard]] Hold hold_still() { return process_hold_->hold(); }
  // Whether a hold is in force.
  bool held_still() const { return process_hold_->held(); }

  // The running runner's process id, for the log and tests.
  std::optional<pid_t> process_id() const;
  // How many runners were started so far.
  std::size_t started() const { return started_.load(); }

 private:
  struct Process;
  // What the runner measured of one model; 0: not measured yet.
  struct Pace {
    std::filesystem::path model;
    double load_seconds = -1;
    double prompt_seconds_per_token = 0;
    double generation_seconds_per_token = 0;
    double prompt_bytes_per_token = 0;
    // When the per-token figures were last taken, on the services' clock.
    Instant measured_at{};
  };
  // `held`: the runner was stopped during the request (its figures are
  // then only reported, not kept).
  void note_pace(const std::filesystem::path& model, std::string_view figures, std::size_t bytes_read, Instant now,
                 bool held);
  void note_load(const std::filesystem::path& model, Duration load);
  // A request of `max_tokens` that ran out of time after working `worked`.
  void note_timed_out(const std::filesystem::path& model, Duration worked, std::uint32_t max_tokens, Instant now);
  // The pace expected_time foresees with at `now`: the assumed one, or the
  // measured one while it is current; none otherwise.
  std::optional<Pace> current_pace(const std::filesystem::path& model, Instant now) const;
  Result<Process*> ensure_locked(const LlmServices& llm, const std::filesystem::path& model,
                                 std::uint32_t context);
  void end_locked(std::string_view why);
  void schedule_idle_check(const LlmServices& llm);

  mutable std::mutex mutex_;
  std::unique_ptr<Process> process_;
  mutable std::mutex pace_mutex_;
  Pace pace_;
  std::optional<RunnerPace> assumed_;
  std::optional<RequestPace> last_request_;
  bool closed_ = false;
  // The running runner's process, as the holds stop it: the dictation's,
  // and a gate's hold of the run on it (llm/local_runs.hpp).
  const std::shared_ptr<HoldableProcess> process_hold_ = std::make_shared<HoldableProcess>();
  std::atomic<std::size_t> started_{0};
};

inline constexpr std::string_view kWarmRunnerBusy = "The kept local runner is busy with another request.";

}  // namespace ql::llm
