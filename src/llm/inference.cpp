#define QL_LOG_TARGET "quillory_recorder_lib::llm::inference"
#include "llm/inference.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "core/child_process.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/processors.hpp"
#include "core/text.hpp"
#include "db/text.hpp"
#include "llm/chat_format.hpp"
#include "llm/holdable_process.hpp"
#include "llm/local_runs.hpp"
#include "llm/model_slot.hpp"
#include "llm/prompt_tokens.hpp"
#include "llm/runner_location.hpp"
#include "llm/runner_output.hpp"
#include "platform/run_queue_waits.hpp"
#include "providers/chat_events.hpp"

namespace ql::llm {

namespace {

constexpr const char* kTemperature = "0.7";
// The tokens a runner adds to a prompt's bytes at most: the begin-of-text
// token and a SentencePiece vocabulary's leading space.
constexpr std::size_t kUncountedTokens = 2;
constexpr unsigned kThreads = 4;

// What the output reader hands to the run: a chunk of bytes, or a read
// error's text.
struct ReadError {
  std::string text;
};
using OutputMessage = std::variant<std::string, ReadError>;

// The reader's channel: unbounded (a run's output is bounded by its limit
// and time-out), closed when the reader ends.
class OutputChannel {
 public:
  void send(OutputMessage message) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(message));
    }
    ready_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }
  // Waits up to `limit` for a message while the channel is open.
  std::optional<OutputMessage> receive(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, limit, [this] { return !queue_.empty() || closed_; });
    return pop_locked();
  }
  std::optional<OutputMessage> try_receive() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }
  bool closed_and_empty() {
    std::lock_guard lock(mutex_);
    return closed_ && queue_.empty();
  }

 private:
  std::optional<OutputMessage> pop_locked() {
    if (queue_.empty()) return std::nullopt;
    auto message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<OutputMessage> queue_;
  bool closed_ = false;
};

// Reads the runner's standard output in chunks of at most 4096 bytes.
void llama_run_stdout_reader(int fd, const std::shared_ptr<OutputChannel>& channel) {
  std::array<char, kRunnerReadChunk> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      channel->send(ReadError{os_error_text(errno)});
      break;
    }
    if (n == 0) break;
    channel->send(std::string(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  channel->close();
}

// Feeds the prompt to the runner's standard input, then closes it so the
// runner sees its end. A runner that stops reading makes the write fail
// with EPIPE: the signal that comes with it is held back on this thread
// (and dropped with it), never delivered to the program.
void llama_run_prompt_writer(int fd, std::string prompt) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  std::string_view rest = prompt;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  timespec zero{0, 0};
  while (::sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
  }
}

double seconds_of(Duration d) { return std::chrono::duration<double>(d).count(); }

// Joins a thread when it leaves scope, whatever path the run takes.
struct Joiner {
  std::thread thread;
  ~Joiner() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

LlamaRunSizing size_llama_run(std::size_t prompt_bytes, std::uint32_t max_tokens, std::optional<Duration> timeout_cap,
                              std::optional<std::uint32_t> trained_context, std::optional<std::size_t> prompt_tokens) {
  LlamaRunSizing s;
  const std::size_t tokens = prompt_tokens ? *prompt_tokens : prompt_bytes / 3;
  s.context_size = static_cast<std::uint32_t>(std::min<std::size_t>(std::max<std::size_t>(tokens, 3072), 31744) + 1024);
  if (trained_context && *trained_context > 0) s.context_size = std::min(s.context_size, *trained_context);
  s.max_tokens = std::max<std::uint32_t>(max_tokens, 1);
  s.output_limit = std::max<std::size_t>(8 * static_cast<std::size_t>(s.max_tokens), 512);
  s.timeout = std::chrono::seconds(60 + std::min<std::uint32_t>(max_tokens / 4, 240));
  if (timeout_cap && *timeout_cap < s.timeout) s.timeout = *timeout_cap;
  return s;
}

std::size_t llama_run_prompt_room(std::uint32_t context_size, std::uint32_t max_tokens) {
  // As the runner reserves it: the answer's tokens, at most half the context.
  const std::uint32_t reserve = std::min(std::max<std::uint32_t>(max_tokens, 1), context_size / 2);
  return context_size - reserve;
}

unsigned LlmServices::usable_processors() const { return processors != 0 ? processors : ::ql::usable_processors(); }

unsigned llama_runner_threads(unsigned usable_processors) {
  return std::clamp(usable_processors, 1u, kThreads);
}

std::vector<std::string> build_llama_run_args(const std::filesystem::path& model, std::uint32_t context_size,
                                              std::uint32_t max_tokens) {
  return {"-m",
          model.string(),
          "-c",
          std::to_string(context_size),
          "--temp",
          kTemperature,
          "-t",
          std::to_string(llama_runner_threads(usable_processors())),
          "-n",
          std::to_string(std::max<std::uint32_t>(max_tokens, 1)),
          "-no-cnv",
          "--no-display-prompt",
          "-f",
          "-"};
}

void collect_llama_run_stderr(int fd, const std::shared_ptr<ErrorOutputSlot>& slot) {
  std::string text;
  std::array<char, kRunnerReadChunk> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!ql::text::is_valid_utf8(text)) text.clear();
  {
    std::lock_guard lock(slot->mutex);
    slot->text = std::move(text);
  }
  ::close(fd);
}

Result<PreparedLlamaRun> prepare_llama_run(const LlmServices& llm, const LlamaRunRequest& request) {
  auto model = llm.model_slot->get();
  if (!model) return fail("No LLM model loaded!");
  const auto chat = local_model_chat(*model);
  std::string prompt = chat.family ? format_chat_prompt(*chat.family, request.prompt) : std::string(request.prompt);
  auto sizing = size_llama_run(prompt.size(), request.max_tokens, request.timeout_cap, chat.trained_context);
  // A token takes at least a byte (the begin-of-text token and a leading
  // space's aside): a prompt of fewer bytes than its room fits whatever
  // the vocabulary, and is not counted.
  std::optional<std::size_t> tokens;
  if (prompt.size() + kUncountedTokens > llama_run_prompt_room(sizing.context_size, sizing.max_tokens) &&
      llm.prompt_tokens) {
    tokens = llm.prompt_tokens->count(llm, *model, prompt);
    if (tokens)
      sizing = size_llama_run(prompt.size(), request.max_tokens, request.timeout_cap, chat.trained_context, tokens);
  }
  QL_INFO("", "Local model prompt format: {}, context {} tokens (trained for {}), prompt {}",
          chat.family ? chat_family_name(*chat.family) : std::string_view("as given"), sizing.context_size,
          chat.trained_context ? std::to_string(*chat.trained_context) : std::string("unknown"),
          tokens ? fmt::format("{} tokens", *tokens) : fmt::format("{} bytes", prompt.size()));
  if (tokens && *tokens > llama_run_prompt_room(sizing.context_size, sizing.max_tokens))
    QL_WARN("", "The prompt has {} tokens, more than the local model's context of {} holds beside an answer of {}: "
            "the runner keeps its first token and its last {}",
            *tokens, sizing.context_size, sizing.max_tokens,
            llama_run_prompt_room(sizing.context_size, sizing.max_tokens) - 1);
  return PreparedLlamaRun{std::move(*model), std::move(prompt), sizing, tokens};
}

namespace {
// What the runner writes when it keeps only the ends of a prompt.
constexpr std::string_view kRunnerCutPrompt = "llama-run: the prompt has ";
}  // namespace

Duration RunnerWorkTime::Parts::worked() const { return std::max(Duration::zero(), wall - held - waited); }

RunnerWorkTime::RunnerWorkTime(Clock& clock, const LlamaRunRequest& request, platform::RunQueueWaits* waits,
                               pid_t runner)
    : clock_(clock), run_(request.gate_run.get()), waits_(waits), runner_(runner), start_(clock.now()) {
  if (run_) held_at_start_ = run_->held_for();
  read_waits();
}

void RunnerWorkTime::read_waits() {
  if (!waits_) return;
  const auto now = waits_->thread_waits(runner_);
  if (!now) return;
  for (const auto& [thread, waited] : *now) {
    auto seen = std::find_if(threads_.begin(), threads_.end(), [&](const ThreadSeen& t) { return t.thread == thread; });
    if (seen == threads_.end()) {
      // A thread begun since the baseline waited all its wait in the run.
      threads_.push_back({thread, based_ ? Duration::zero() : waited, waited});
      seen = std::prev(threads_.end());
    } else if (waited < seen->last) {
      // Less than before: the number of an ended thread, taken by a new one.
      *seen = {thread, Duration::zero(), waited};
    }
    seen->last = waited;
    waited_ = std::max(waited_, seen->last - seen->from);
  }
  based_ = true;
}

RunnerWorkTime::Parts RunnerWorkTime::read() {
  // The clock before the waits: a wait is never set against a wall time
  // read before it.
  Parts parts{.wall = clock_.now() - start_};
  if (run_) parts.held = run_->held_for() - held_at_start_;
  read_waits();
  parts.waited = waited_;
  return parts;
}

std::string llama_timed_out_log_text(const LlamaRunSizing& sizing, std::uint32_t max_tokens,
                                     const RunnerWorkTime::Parts& parts) {
  return fmt::format("llama-run timed out after {:.1f}s for max_tokens={} (worked {:.1f}s, held {:.1f}s, waited for "
                     "a processor {:.1f}s)",
                     seconds_of(sizing.timeout), max_tokens, seconds_of(parts.worked()), seconds_of(parts.held),
                     seconds_of(parts.waited));
}

std::string llama_timed_out_text(const LlamaRunSizing& sizing) {
  return fmt::format(
      "Local AI timed out after {}s. Try a shorter summary, a smaller transcript, or a cloud summarization backend.",
      std::llround(seconds_of(sizing.timeout)));
}

std::string llama_over_limit_text(const LlamaRunSizing& sizing, std::uint32_t max_tokens) {
  return fmt::format(
      "Local AI output exceeded the configured limit ({} chars for max_tokens={}). Try a shorter transcript or a "
      "smaller requested response.",
      sizing.output_limit, max_tokens);
}

Result<std::string> run_llama(const LlmServices& llm, const LlamaRunRequest& request) {
  if (!llm.model_slot->get()) return fail("No LLM model loaded!");
  const auto location = QL_TRY(locate_llama_run_binary(runner_search(llm)));
  QL_INFO("", "Running llama-run for inference: {}, libs: {}", quoted_path(location.executable),
          location.libs ? "Some(" + quoted_path(*location.libs) + ")" : std::string("None"));
  const auto prepared = QL_TRY(prepare_llama_run(llm, request));
  const std::string& prompt = prepared.prompt;
  const auto& sizing = prepared.sizing;
  ChildSpec spec;
  spec.argv.push_back(location.executable.string());
  for (auto& a : build_llama_run_args(prepared.model, sizing.context_size, request.max_tokens))
    spec.argv.push_back(std::move(a));
  if (location.libs) spec.env_set.emplace_back("LD_LIBRARY_PATH", location.libs->string());
  spec.in = ChildStream::Pipe;
  spec.out = ChildStream::Pipe;
  spec.err = ChildStream::Pipe;

  // Declared before the child: on every way out the child is killed (its
  // destructor) before these threads are joined, so none waits on it.
  Joiner prompt_writer, output_reader, error_reader;
  Clock& clock = llm.clock();
  const Instant start = clock.now();
  auto started = ChildProcess::start(spec);
  if (!started) {
    QL_ERROR("", "Failed to spawn llama-run process: {}", started.error().message);
    return fail("Failed to spawn llama-run process");
  }
  ChildProcess child = std::move(*started);
  RunnerWorkTime worked(clock, request, llm.run_queue_waits.get(), child.pid());
  // While the gate holds the run (a recording's transcription goes first)
  // the runner is held still where it is in its answer.
  const auto process = std::make_shared<HoldableProcess>();
  process->set(child.pid());
  LocalRun::OnProcess on_process;
  if (request.gate_run) on_process = request.gate_run->runs_on(process);
  if (child.stdout_fd() < 0) return fail("Failed to capture stdout");

  // The readers and the writer own duplicates of the pipes' ends, so what
  // they close never touches the child object's own descriptors.
  auto channel = std::make_shared<OutputChannel>();
  auto error_slot = std::make_shared<ErrorOutputSlot>();
  try {
    const int in = ::dup(child.stdin_fd());
    child.close_stdin();
    if (in >= 0) prompt_writer.thread = std::thread(llama_run_prompt_writer, in, prompt);
    const int out = ::dup(child.stdout_fd());
    if (out < 0) return fail("Failed to capture stdout");
    output_reader.thread = std::thread(llama_run_stdout_reader, out, channel);
    if (const int err = child.stderr_fd() >= 0 ? ::dup(child.stderr_fd()) : -1; err >= 0)
      error_reader.thread = std::thread(collect_llama_run_stderr, err, error_slot);
  } catch (const std::system_error& e) {
    child.kill();
    return fail(fmt::format("Failed to start the llama-run reader threads: {}", e.what()));
  }

  std::string output;
  std::string pending;
  bool line_start = true;
  auto take_piece = [&](const std::string& piece) {
    auto clean = clean_llama_piece(piece, line_start);
    if (clean.empty()) return;
    line_start = clean.back() == '\n';
    if (request.on_piece) request.on_piece(clean);
    output += clean;
  };
  auto handle = [&](OutputMessage message) {
    if (auto* chunk = std::get_if<std::string>(&message)) {
      take_piece(decode_utf8_incremental(*chunk, pending));
    } else {
      QL_WARN("", "Error reading llama-run output: {}", std::get<ReadError>(message).text);
    }
  };
  auto drain = [&] {
    while (auto message = channel->try_receive()) handle(std::move(*message));
  };

  bool timed_out = false, over_limit = false, cancelled = false;
  ExitStatus status;
  for (;;) {
    if (channel->closed_and_empty()) {
      // The output has ended: wait on the child itself instead.
      if (auto exited = child.wait_until(std::chrono::steady_clock::now() + kRunnerPollWait)) {
        status = *exited;
        break;
      }
    } else if (auto message = channel->receive(kRunnerPollWait)) {
      handle(std::move(*message));
    }
    drain();
    if (auto exited = child.try_wait()) {
      status = *exited;
      break;
    }
    if (output.size() >= sizing.output_limit) {
      QL_WARN("", "llama-run output reached configured limit ({} chars for max_tokens={}); stopping process",
              sizing.output_limit, request.max_tokens);
      over_limit = true;
    } else if (const auto time = worked.read(); time.worked() > sizing.timeout) {
      QL_WARN("", "{}", llama_timed_out_log_text(sizing, request.max_tokens, time));
      timed_out = true;
    } else if (request.stop.stop_requested()) {
      QL_INFO("", "llama-run stopped: the request was cancelled");
      cancelled = true;
    } else {
      continue;
    }
    status = child.kill();
    break;
  }

  // Whatever the runner wrote before it ended is read to its end.
  drain();
  if (output_reader.thread.joinable()) output_reader.thread.join();
  drain();
  take_piece(flush_utf8_pending(pending));
  if (error_reader.thread.joinable()) error_reader.thread.join();
  if (prompt_writer.thread.joinable()) prompt_writer.thread.join();
  std::string error_text;
  {
    std::lock_guard lock(error_slot->mutex);
    error_text = error_slot->text;
  }

  if (timed_out) return fail(llama_timed_out_text(sizing));
  if (over_limit) return fail(llama_over_limit_text(sizing, request.max_tokens));
  if (cancelled) return fail(std::string(kLocalRunCancelled));
  if (status.success()) {
    QL_INFO("", "LLM generation completed in {:.2f}s (status: {})", seconds_of(clock.now() - start),
            status.text());
    // A prompt longer than the model's context loses its middle in the
    // runner: the answer stands, but the loss is said.
    if (const auto cut = error_text.find(kRunnerCutPrompt); cut != std::string::npos) {
      const auto end = error_text.find('\n', cut);
      QL_WARN("", "The local model's context did not hold the whole prompt; {}",
              error_text.substr(cut, end == std::string::npos ? std::string::npos : end - cut));
    }
    // Tokens that arrived split over two pieces are whole here.
    return std::string(text::trim_white_space(clean_llama_output(output)));
  }
  // The user reads one sentence; the runner's own lines go to the log.
  if (!text::trim_white_space(error_text).empty()) QL_ERROR("", "llama-run stderr: {}", error_text);
  QL_ERROR("", "llama-run failed with status {}", status.text());
  return fail(runner_failure_text(status.text(), error_text));
}

Result<std::string> run_llama_run(const LlmServices& llm, std::string_view prompt, std::uint32_t max_tokens,
                                  std::string_view event_name) {
  const std::string name(event_name);
  LlamaRunRequest request{.prompt = prompt, .max_tokens = max_tokens};
  request.on_piece = [&llm, &name](const std::string& piece) { providers::emit_router_token(llm.events, name, piece); };
  return run_llama(llm, request);
}

Result<std::string> run_llama_run_collect(const LlmServices& llm, std::string_view prompt, std::uint32_t max_tokens,
                                          std::optional<Duration> timeout_cap) {
  return run_llama(llm, LlamaRunRequest{.prompt = prompt, .max_tokens = max_tokens, .timeout_cap = timeout_cap});
}

}  // namespace ql::llm
