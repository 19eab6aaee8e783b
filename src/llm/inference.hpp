#pragma once
// Running a local language model: for every request the runner program
// `llama-run` is started as a child process with the model of the
// services record's model slot, its output is read while it runs, cleaned of
// special tokens and role labels, and either streamed piece by piece or
// only collected. Each run is bounded by an output limit and a time-out that
// follow from the requested number of tokens.
//
// The prompt goes to the runner on its standard input, never on its command
// line (where every user of the machine can read a process's arguments).
//
// A run blocks its calling thread for the whole run (call it on the blocking
// pool, never on a runtime worker) and uses three threads of its own: one
// feeds the prompt, one reads standard output, one collects standard error.
// run_llama itself does not queue: run_local_model admits runs through the
// record's gate first. Time comes from the record's clock.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "llm/llm_services.hpp"

namespace ql::platform {
class RunQueueWaits;  // platform/run_queue_waits.hpp
}  // namespace ql::platform

namespace ql::llm {

struct LocalRunWait;  // local_runs.hpp
class LocalRun;      // local_runs.hpp

struct LlamaRunSizing {
  // min(max(prompt tokens, 3072), 31744) + 1024: from 4096 to 32768; the
  // prompt's tokens as the model's tokenizer counts them, else prompt
  // bytes / 3.
  std::uint32_t context_size = 0;
  // max_tokens, 0 raised to 1.
  std::uint32_t max_tokens = 0;
  // max(8 × max(max_tokens, 1), 512) bytes of cleaned output.
  std::size_t output_limit = 0;
  // 60 + min(max_tokens / 4, 240) seconds, or the cap when it is shorter.
  Duration timeout{};
};
// `trained_context`: the model's own, which the context never exceeds (a
// context past it makes the model's answers break down). `prompt_tokens`:
// the prompt's count by the model's tokenizer, when it was counted.
LlamaRunSizing size_llama_run(std::size_t prompt_bytes, std::uint32_t max_tokens,
                              std::optional<Duration> timeout_cap = std::nullopt,
                              std::optional<std::uint32_t> trained_context = std::nullopt,
                              std::optional<std::size_t> prompt_tokens = std::nullopt);

// The prompt tokens the runner keeps whole in a context of `context_size`
// beside an answer of `max_tokens`; past them it keeps the prompt's first
// token and its end.
std::size_t llama_run_prompt_room(std::uint32_t context_size, std::uint32_t max_tokens);

// The threads a runner is started with: 4, or fewer when the process may
// use fewer processors (core/processors.hpp); a runner with more threads
// than processors spends its time waiting for the ones not running.
unsigned llama_runner_threads(unsigned usable_processors);

// The runner's 14 arguments (after the program's name): -m MODEL -c CONTEXT
// --temp 0.7 -t THREADS -n MAX_TOKENS -no-cnv --no-display-prompt -f - (the
// prompt on standard input), THREADS from llama_runner_threads.
std::vector<std::string> build_llama_run_args(const std::filesystem::path& model, std::uint32_t context_size,
                                              std::uint32_t max_tokens);

struct LlamaRunRequest {
  std::string_view prompt;
  std::uint32_t max_tokens = 0;
  // Lowers the time-out (the dictation clean-up passes 8 seconds).
  std::optional<Duration> timeout_cap;
  // Each non-empty cleaned piece, as it arrives, on the calling thread.
  std::function<void(const std::string& piece)> on_piece;
  // Stops the child and fails the run with "Local AI request was cancelled".
  std::stop_token stop;
  // The gate's record of the run (llm/local_runs.hpp): the runner's
  // process is named there, to be held still while the gate holds the run,
  // and the time-out leaves the time held out. Null: never held.
  std::shared_ptr<LocalRun> gate_run;
};

// The time a run has worked since its runner started: the time since then,
// less the time its gate held it meanwhile, less the time the runner waited
// for a processor while it could run (a machine busy with other programs
// slows a runner that works steadily; that is no hang). The runner's answer
// goes at the pace of its slowest thread, so the wait is its longest
// thread's. Time asleep or blocked is no wait for a processor and counts: a
// hung runner times out at its limit all the same. Time held is not a wait
// either (a stopped process is not runnable), so nothing is left out twice.
// Where the waits cannot be read (no reader, or a kernel that does not tell)
// only the time held is left out. What its time-out counts.
class RunnerWorkTime {
 public:
  struct Parts {
    Duration wall{};
    Duration held{};
    Duration waited{};
    // wall - held - waited, never below zero.
    Duration worked() const;
  };

  // From now, for the runner process `runner`; its threads' waits come from
  // `waits` (null: none are read), those before now left out.
  RunnerWorkTime(Clock& clock, const LlamaRunRequest& request, platform::RunQueueWaits* waits, pid_t runner);
  // Reads the runner's threads afresh: call it at each poll of the run
  // loop, so that a thread's wait is seen before the thread ends (an ended
  // thread keeps the wait last read of it).
  Parts read();

 private:
  struct ThreadSeen {
    pid_t thread = 0;
    Duration from{};
    Duration last{};
  };
  void read_waits();

  Clock& clock_;
  const LocalRun* run_;
  platform::RunQueueWaits* waits_;
  pid_t runner_;
  Instant start_;
  Duration held_at_start_{};
  // The first reading that answered is the baseline of the threads in it.
  bool based_ = false;
  std::vector<ThreadSeen> threads_;
  Duration waited_{};
};

// The log's words for a run stopped at its time-out: "llama-run timed out
// after 8.0s for max_tokens=16 (worked 8.0s, held 2.0s, waited for a
// processor 3.5s)".
std::string llama_timed_out_log_text(const LlamaRunSizing& sizing, std::uint32_t max_tokens,
                                     const RunnerWorkTime::Parts& parts);

// A run's model, its prompt in the model's own chat format and its sizing
// (the context kept within the model's training). A prompt long enough
// that its bytes could give more tokens than the context holds beside the
// answer is counted with the model's tokenizer (llm/prompt_tokens.hpp):
// the count sizes the context, and a prompt that still does not fit is
// said in the log before the run, which keeps only its ends. Blocks while
// it counts. Error: "No LLM model loaded!".
struct PreparedLlamaRun {
  std::filesystem::path model;
  std::string prompt;
  LlamaRunSizing sizing;
  // The prompt's tokens, when they were counted.
  std::optional<std::size_t> prompt_tokens;
};
Result<PreparedLlamaRun> prepare_llama_run(const LlmServices& llm, const LlamaRunRequest& request);

// The texts of a run stopped at its time-out and at its output limit.
std::string llama_timed_out_text(const LlamaRunSizing& sizing);
std::string llama_over_limit_text(const LlamaRunSizing& sizing, std::uint32_t max_tokens);
inline constexpr std::string_view kLocalRunCancelled = "Local AI request was cancelled";

// One run on the model of the record's slot, with the runner its runner
// search finds. The prompt is written in the model's own chat format and
// the context kept within its training (llm/chat_format.hpp). Returns the
// whole output
// cleaned once more and trimmed. Errors: "No LLM model loaded!", the
// runner's location error, "Failed to spawn llama-run process", "Local AI
// timed out after {}s. ...", "Local AI output exceeded the configured limit
// ({} chars for max_tokens={}). ...", or for a runner that failed the one
// sentence of runner_failure_text (its standard error goes to the log).
Result<std::string> run_llama(const LlmServices& llm, const LlamaRunRequest& request);

// Streams every piece to the front end as event `event_name` (a JSON string
// payload; a failed emit is ignored).
Result<std::string> run_llama_run(const LlmServices& llm, std::string_view prompt, std::uint32_t max_tokens,
                                  std::string_view event_name);
// Emits nothing.
Result<std::string> run_llama_run_collect(const LlmServices& llm, std::string_view prompt, std::uint32_t max_tokens,
                                          std::optional<Duration> timeout_cap = std::nullopt);

// A run through the record's gate (llm/local_runs.hpp), owning its inputs.
struct LocalModelRun {
  std::string prompt;
  std::uint32_t max_tokens = 0;
  std::optional<Duration> timeout_cap;
  // Where the pieces go as they arrive (providers/chat_events.hpp); empty:
  // nothing is emitted.
  std::string token_event;
  // False: a caller that would have to wait gets kLocalRunnerBusy at once.
  bool wait_for_place = true;
  // Called when the run has to wait, with the runs ahead of it and why,
  // again when the reason changes, and when the run is held for a
  // transcription once under way (llm/local_runs.hpp); until the run's
  // place is given back, from the thread whose transcription began.
  std::function<void(const LocalRunWait&)> on_wait;
  // True: the record's kept runner answers when it is warm for the slot's
  // model (llm/warm_runner.hpp), else a runner is started for this run.
  bool on_warm_runner = false;
  // With on_warm_runner: only the kept runner answers; when it is not warm
  // the run fails (kKeptRunnerNotUp) instead of starting a runner.
  bool kept_runner_only = false;
  // A run that must answer within this time is refused at once
  // (kLocalRunTooSlow, with the figures) when the kept runner's measured
  // pace says it would take longer; with no pace measured yet it runs.
  std::optional<Duration> answer_within;
};

// What run_local_model gives back: the run's own result, or (no run) the
// text of the gate's refusal or of a fault of the run's worker.
struct LocalRunOutcome {
  std::optional<Result<std::string>> run;
  std::string fault;
};

inline constexpr std::string_view kLocalRunnerBusy = "The local model is busy with another request.";
inline constexpr std::string_view kKeptRunnerNotUp = "The kept local runner is not running.";
inline constexpr std::string_view kLocalRunTooSlow = "The local model cannot answer in time on this computer";

// Waits for the gate, then runs the model on the blocking pool. While the
// gate holds the run (a transcription takes its place) its runner is held
// still, and the time held counts neither against the run's time-out nor
// against the record's held_time's limit. A caller that is cancelled
// (while waiting, held or while the runner runs) gets the cancellation at
// once, and its runner is stopped (killed within the output poll, 100 ms);
// the gate's close() stops it the same way. The place is given back when
// the runner has ended, never before.
Task<LocalRunOutcome> run_local_model(const LlmServices& llm, LocalModelRun run);

// One run's error output: written once by its collector, read by the run
// after it has joined the collector.
struct ErrorOutputSlot {
  std::mutex mutex;
  std::string text;
};

// The body of the thread that collects the runner's standard error: reads
// `fd` to its end (an interrupted read is repeated; another read error ends
// the reading, unreported), keeps what it read when that is valid UTF-8
// (else nothing), puts it in the slot under its lock, and closes `fd`.
void collect_llama_run_stderr(int fd, const std::shared_ptr<ErrorOutputSlot>& slot);

}  // namespace ql::llm
