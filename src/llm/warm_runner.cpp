#define QL_LOG_TARGET "quillory_recorder_lib::llm::warm_runner"
#include "llm/warm_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "core/child_process.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/processors.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "db/text.hpp"
#include "llm/chat_format.hpp"
#include "llm/inference.hpp"
#include "llm/local_runs.hpp"
#include "llm/model_slot.hpp"
#include "llm/pipe_signal_held.hpp"
#include "llm/runner_location.hpp"
#include "llm/runner_output.hpp"

namespace ql::llm {

namespace {

// What is kept of the runner's standard error: the end of it, for the log
// of a failed request.
constexpr std::size_t kErrorTail = 16 * 1024;
// The context a short request takes (a clean-up's prompt is a few thousand
// bytes at most): what size_llama_run gives a prompt of that size.
constexpr std::size_t kShortPromptBytes = 0;
constexpr std::size_t kFrameHead = 9;
// A pace taken from fewer tokens than these says more about the moment
// than about the machine, and is not kept.
constexpr int kPaceMinPromptTokens = 16;
constexpr int kPaceMinAnswerTokens = 2;

std::size_t shared_opening(std::string_view a, std::string_view b) {
  const auto n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The runner's standard error, read to its end by a thread of its own so
// the runner never blocks on a full pipe; its last bytes are kept.
struct ErrorTail {
  std::mutex mutex;
  std::string text;
  std::string take() {
    std::lock_guard lock(mutex);
    std::string out = std::move(text);
    text.clear();
    return ql::text::is_valid_utf8(out) ? out : std::string();
  }
};

void read_error_tail(int fd, const std::shared_ptr<ErrorTail>& tail) {
  std::array<char, kRunnerReadChunk> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(tail->mutex);
    tail->text.append(buffer.data(), static_cast<std::size_t>(n));
    if (tail->text.size() > kErrorTail) tail->text.erase(0, tail->text.size() - kErrorTail);
  }
  ::close(fd);
}

struct Frame {
  char kind = 0;
  std::string bytes;
};

// The next whole frame at the front of `buffer` (taken out of it); none
// while it is incomplete. A head that is not one gives kind '?'.
std::optional<Frame> take_frame(std::string& buffer) {
  if (buffer.size() < kFrameHead) return std::nullopt;
  std::size_t size = 0;
  for (std::size_t i = 1; i < kFrameHead; ++i) {
    const char c = buffer[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return Frame{'?', {}};
    size = size * 16 + static_cast<std::size_t>(digit);
  }
  if (buffer.size() < kFrameHead + size) return std::nullopt;
  Frame frame{buffer[0], buffer.substr(kFrameHead, size)};
  buffer.erase(0, kFrameHead + size);
  return frame;
}

}  // namespace

std::vector<std::string> build_llama_serve_args(const std::filesystem::path& model, std::uint32_t context_size) {
  return {"-m", model.string(), "-c", std::to_string(context_size), "--temp", "0.7", "-t",
          std::to_string(llama_runner_threads(usable_processors())), "--serve"};
}

struct WarmLocalRunner::Process {
  ChildProcess child;
  std::filesystem::path model;
  std::uint32_t context = 0;
  std::string unread;
  // The prompt of the last request that ended whole: the runner holds its
  // tokens, so the next request reads only what follows their shared
  // opening.
  std::string held_prompt;
  bool loaded = false;
  // The process holds' stop count before it was named: a load during which
  // it was stopped took longer by the stop.
  std::uint64_t stops_before_start = 0;
  Instant started{};
  Instant last_used{};
  std::shared_ptr<ErrorTail> errors = std::make_shared<ErrorTail>();
  std::thread error_reader;

  explicit Process(ChildProcess c) : child(std::move(c)) {}
  ~Process() {
    child.kill();
    if (error_reader.joinable()) error_reader.join();
  }
};

WarmLocalRunner::WarmLocalRunner() = default;

WarmLocalRunner::WarmLocalRunner(RunnerPace assumed) : assumed_(assumed) {}

WarmLocalRunner::~WarmLocalRunner() = default;

Result<WarmLocalRunner::Process*> WarmLocalRunner::ensure_locked(const LlmServices& llm,
                                                                 const std::filesystem::path& model,
                                                                 std::uint32_t context) {
  if (closed_) return fail(std::string(kLocalRunsClosed));
  if (process_ && process_->model == model && process_->context >= context) {
    if (!process_->child.try_wait()) return process_.get();
    QL_WARN("", "The kept llama-run ended by itself: {}", process_->errors->take());
  }
  if (process_) end_locked("its model or context changed");
  const auto location = QL_TRY(locate_llama_run_binary(runner_search(llm)));
  ChildSpec spec;
  spec.argv.push_back(location.executable.string());
  for (auto& a : build_llama_serve_args(model, context)) spec.argv.push_back(std::move(a));
  if (location.libs) spec.env_set.emplace_back("LD_LIBRARY_PATH", location.libs->string());
  spec.in = ChildStream::Pipe;
  spec.out = ChildStream::Pipe;
  spec.err = ChildStream::Pipe;
  auto started = ChildProcess::start(spec);
  if (!started) {
    QL_ERROR("", "Failed to spawn llama-run process: {}", started.error().message);
    return fail("Failed to spawn llama-run process");
  }
  auto process = std::make_unique<Process>(std::move(*started));
  if (process->child.stdin_fd() < 0 || process->child.stdout_fd() < 0) return fail("Failed to capture stdout");
  // The request writes wait on the runner with a bound, never block on it.
  ::fcntl(process->child.stdin_fd(), F_SETFL, ::fcntl(process->child.stdin_fd(), F_GETFL) | O_NONBLOCK);
  if (const int err = process->child.stderr_fd() >= 0 ? ::dup(process->child.stderr_fd()) : -1; err >= 0) {
    try {
      process->error_reader = std::thread(read_error_tail, err, process->errors);
    } catch (const std::system_error& e) {
      ::close(err);
      return fail(fmt::format("Failed to start the llama-run reader threads: {}", e.what()));
    }
  }
  process->model = model;
  process->context = context;
  process->started = process->last_used = llm.clock().now();
  process->stops_before_start = process_hold_->stops();
  process_hold_->set(process->child.pid());
  started_.fetch_add(1);
  QL_INFO("", "Started a kept llama-run (pid {}) for {} with a context of {} tokens", process->child.pid(),
          quoted_path(model), context);
  process_ = std::move(process);
  return process_.get();
}

void WarmLocalRunner::end_locked(std::string_view why) {
  if (!process_) return;
  QL_INFO("", "Ending the kept llama-run (pid {}): {}", process_->child.pid(), why);
  process_hold_->set(-1);
  process_.reset();
}

void WarmLocalRunner::schedule_idle_check(const LlmServices& llm) {
  Clock& clock = llm.clock();
  // Due from now, however late the task itself starts.
  const Instant due = clock.now() + kWarmRunnerIdle;
  spawn_detached(
      llm.runtime.executor(),
      [weak = weak_from_this(), &clock, due]() -> Task<void> {
        if (const auto left = due - clock.now(); left > Duration::zero()) co_await sleep_for(clock, left);
        if (auto self = weak.lock()) self->end_if_idle(clock.now());
      },
      "warm-runner-idle");
}

Result<void> WarmLocalRunner::prewarm(const LlmServices& llm) {
  const auto model = llm.model_slot->get();
  if (!model) return fail("No LLM model loaded!");
  const auto chat = local_model_chat(*model);
  const auto sizing = size_llama_run(kShortPromptBytes, 1, std::nullopt, chat.trained_context);
  std::unique_lock lock(mutex_, std::try_to_lock);
  // A request running on it: it is as warm as it gets.
  if (!lock.owns_lock()) return Result<void>{};
  QL_TRY(ensure_locked(llm, *model, sizing.context_size));
  process_->last_used = llm.clock().now();
  lock.unlock();
  schedule_idle_check(llm);
  return Result<void>{};
}

bool WarmLocalRunner::warm_for(const LlmServices& llm) const {
  const auto model = llm.model_slot->get();
  // A request running on it holds the lock for its whole run: busy is not
  // warm for another caller, who is not kept waiting here.
  std::unique_lock lock(mutex_, std::try_to_lock);
  return lock.owns_lock() && model && process_ && process_->model == *model && !closed_;
}

Result<std::string> WarmLocalRunner::run(const LlmServices& llm, const LlamaRunRequest& request) {
  const auto prepared = QL_TRY(prepare_llama_run(llm, request));
  const auto& sizing = prepared.sizing;
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return fail(std::string(kWarmRunnerBusy));
  Process* p = QL_TRY(ensure_locked(llm, prepared.model, sizing.context_size));
  Clock& clock = llm.clock();
  const Instant start = clock.now();
  RunnerWorkTime worked(clock, request, llm.run_queue_waits.get(), p->child.pid());
  // Held still while the gate holds the run, as while the dictation holds
  // the runner: the holds count together.
  LocalRun::OnProcess on_process;
  if (request.gate_run) on_process = request.gate_run->runs_on(process_hold_);
  p->last_used = start;
  QL_INFO("", "Running a request on the kept llama-run (pid {}, {})", p->child.pid(),
          p->loaded ? "loaded" : "still loading");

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

  const std::size_t bytes_read = prepared.prompt.size() - shared_opening(p->held_prompt, prepared.prompt);
  // A stop from here on lands in the runner's own timing of the request; a
  // hold already in force only delays its reading of it.
  const std::uint64_t stops_at_send = process_hold_->stops();
  p->held_prompt.clear();
  std::string to_send = fmt::format("{} {}\n", sizing.max_tokens, prepared.prompt.size()) + prepared.prompt;
  std::string_view unsent = to_send;
  std::optional<std::string> ended;  // the end frame's text
  bool gone = false, timed_out = false, over_limit = false, cancelled = false;
  Duration worked_until_timeout{};
  PipeSignalHeld held;
  while (!ended && !gone) {
    pollfd fds[2] = {{p->child.stdout_fd(), POLLIN, 0}, {p->child.stdin_fd(), POLLOUT, 0}};
    const int ready = ::poll(fds, unsent.empty() ? 1 : 2, static_cast<int>(kRunnerPollWait.count()));
    if (ready < 0 && errno != EINTR) gone = true;
    if (ready > 0 && !unsent.empty() && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(p->child.stdin_fd(), unsent.data(), unsent.size());
      if (n > 0) unsent.remove_prefix(static_cast<std::size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR) gone = true;
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
      std::array<char, kRunnerReadChunk> buffer{};
      const ssize_t n = ::read(p->child.stdout_fd(), buffer.data(), buffer.size());
      if (n > 0) p->unread.append(buffer.data(), static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN)) gone = true;
    }
    while (auto frame = take_frame(p->unread)) {
      if (frame->kind == 'R') {
        p->loaded = true;
        if (process_hold_->stops() == p->stops_before_start) note_load(p->model, clock.now() - p->started);
        QL_INFO("", "The kept llama-run loaded its model in {:.2f}s",
                std::chrono::duration<double>(clock.now() - p->started).count());
      } else if (frame->kind == 'T') {
        note_pace(p->model, frame->bytes, bytes_read, clock.now(), process_hold_->stops() != stops_at_send);
      } else if (frame->kind == 'P') {
        take_piece(decode_utf8_incremental(frame->bytes, pending));
      } else if (frame->kind == 'E') {
        ended = std::move(frame->bytes);
        break;
      } else {
        QL_WARN("", "The kept llama-run wrote something that is not a frame");
        gone = true;
        break;
      }
    }
    if (ended || gone) break;
    if (output.size() >= sizing.output_limit) {
      QL_WARN("", "llama-run output reached configured limit ({} chars for max_tokens={}); stopping process",
              sizing.output_limit, request.max_tokens);
      over_limit = true;
    } else if (const auto time = worked.read(); time.worked() > sizing.timeout) {
      QL_WARN("", "{}", llama_timed_out_log_text(sizing, request.max_tokens, time));
      timed_out = true;
      worked_until_timeout = time.worked();
    } else if (request.stop.stop_requested()) {
      QL_INFO("", "llama-run stopped: the request was cancelled");
      cancelled = true;
    } else {
      continue;
    }
    break;
  }
  take_piece(flush_utf8_pending(pending));
  p->last_used = clock.now();

  const bool whole = ended && ended->empty();
  if (!whole) {
    std::string status;
    if (gone) {
      // The runner ended (or broke its output): its own words go to the log.
      auto exited = p->child.wait_until(std::chrono::steady_clock::now() + kRunnerPollWait);
      status = exited ? exited->text() : std::string("running");
    }
    // Its error output is read to its end once it has ended.
    const auto error_slot = p->errors;
    std::string why = "it stopped answering";
    if (ended) why = *ended;
    if (timed_out) why = "timed out";
    if (over_limit) why = "over its output limit";
    if (cancelled) why = "cancelled";
    end_locked(why);
    const std::string errors = error_slot->take();
    if (timed_out) {
      // A request let through with no current pace to judge it by, that
      // then ran out of time, measured the machine all the same: so slow
      // that the next ones are not let through to wait out their limit.
      if (process_hold_->stops() == stops_at_send)
        note_timed_out(prepared.model, worked_until_timeout, sizing.max_tokens, clock.now());
      return fail(llama_timed_out_text(sizing));
    }
    if (over_limit) return fail(llama_over_limit_text(sizing, request.max_tokens));
    if (cancelled) return fail(std::string(kLocalRunCancelled));
    if (!text::trim_white_space(errors).empty()) QL_ERROR("", "llama-run stderr: {}", errors);
    QL_ERROR("", "The kept llama-run failed ({})", ended ? *ended : status);
    return fail(runner_failure_text(ended ? "exit code: 4" : status, errors));
  }
  (void)p->errors->take();
  p->held_prompt = prepared.prompt;
  QL_INFO("", "LLM generation completed in {:.2f}s on the kept llama-run",
          std::chrono::duration<double>(clock.now() - start).count());
  lock.unlock();
  schedule_idle_check(llm);
  return std::string(text::trim_white_space(clean_llama_output(output)));
}

void WarmLocalRunner::note_load(const std::filesystem::path& model, Duration load) {
  std::lock_guard lock(pace_mutex_);
  if (pace_.model != model) pace_ = Pace{.model = model};
  pace_.load_seconds = std::chrono::duration<double>(load).count();
}

void WarmLocalRunner::note_pace(const std::filesystem::path& model, std::string_view figures, std::size_t bytes_read,
                                Instant now, bool held) {
  int read = 0, generated = 0;
  double prompt_seconds = 0, generation_seconds = 0;
  const std::string text(figures);
  if (std::sscanf(text.c_str(), "%d %d %lf %lf", &read, &generated, &prompt_seconds, &generation_seconds) != 4) return;
  std::lock_guard lock(pace_mutex_);
  last_request_ = RequestPace{read, generated, prompt_seconds, generation_seconds};
  if (held) {
    QL_INFO("", "The kept llama-run was held still during this request: its pace ({} tokens read in {:.2f}s, {} "
                "written in {:.2f}s) is not kept",
            read, prompt_seconds, generated, generation_seconds);
    return;
  }
  if (pace_.model != model) pace_ = Pace{.model = model};
  if (read >= kPaceMinPromptTokens && prompt_seconds > 0) {
    pace_.prompt_seconds_per_token = prompt_seconds / read;
    pace_.prompt_bytes_per_token = static_cast<double>(bytes_read) / read;
    pace_.measured_at = now;
  }
  if (generated >= kPaceMinAnswerTokens && generation_seconds > 0) {
    pace_.generation_seconds_per_token = generation_seconds / generated;
    pace_.measured_at = now;
  }
}

void WarmLocalRunner::note_timed_out(const std::filesystem::path& model, Duration worked, std::uint32_t max_tokens,
                                     Instant now) {
  // Every second it worked counted as answer time: the same request is then
  // foreseen to take at least as long as this one did.
  const double at_least = std::chrono::duration<double>(worked).count() / std::max<std::uint32_t>(max_tokens, 1);
  std::lock_guard lock(pace_mutex_);
  if (pace_.model != model) pace_ = Pace{.model = model};
  pace_.generation_seconds_per_token = std::max(pace_.generation_seconds_per_token, at_least);
  pace_.measured_at = now;
}

std::optional<WarmLocalRunner::Pace> WarmLocalRunner::current_pace(const std::filesystem::path& model,
                                                                   Instant now) const {
  if (assumed_)
    return Pace{.model = model,
                .load_seconds = assumed_->load_seconds,
                .prompt_seconds_per_token = assumed_->prompt_seconds_per_token,
                .generation_seconds_per_token = assumed_->generation_seconds_per_token,
                .prompt_bytes_per_token = assumed_->prompt_bytes_per_token,
                .measured_at = now};
  std::lock_guard lock(pace_mutex_);
  if (pace_.model != model || pace_.prompt_seconds_per_token <= 0 || pace_.generation_seconds_per_token <= 0 ||
      pace_.prompt_bytes_per_token <= 0)
    return std::nullopt;
  if (now - pace_.measured_at > kRunnerPaceLifetime) return std::nullopt;
  return pace_;
}

std::optional<Duration> WarmLocalRunner::expected_time(const LlmServices& llm, const LlamaRunRequest& request,
                                                       std::optional<std::string_view> once_holding) const {
  auto prepared = prepare_llama_run(llm, request);
  if (!prepared) return std::nullopt;
  std::optional<std::string> held;
  if (once_holding) {
    auto formatted = prepare_llama_run(llm, LlamaRunRequest{.prompt = *once_holding, .max_tokens = 1});
    if (!formatted) return std::nullopt;
    held = std::move(formatted->prompt);
  }
  const auto current = current_pace(prepared->model, llm.clock().now());
  if (!current) return std::nullopt;
  const Pace& pace = *current;
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || closed_) return std::nullopt;
  double seconds = 0;
  std::size_t to_read = prepared->prompt.size();
  const bool up = process_ && process_->model == prepared->model &&
                  process_->context >= prepared->sizing.context_size && !process_->child.try_wait();
  if (held) {
    to_read -= shared_opening(*held, prepared->prompt);
  } else if (up) {
    to_read -= shared_opening(process_->held_prompt, prepared->prompt);
    if (!process_->loaded) {
      const double since = std::chrono::duration<double>(llm.clock().now() - process_->started).count();
      seconds += std::max(0.0, pace.load_seconds - since);
    }
  } else {
    if (pace.load_seconds < 0) return std::nullopt;
    seconds += pace.load_seconds;
  }
  lock.unlock();
  // The runner reads the prompt's last token again even when it holds it.
  const double tokens = std::max(1.0, std::ceil(static_cast<double>(to_read) / pace.prompt_bytes_per_token));
  seconds += tokens * pace.prompt_seconds_per_token;
  seconds += static_cast<double>(std::max<std::uint32_t>(request.max_tokens, 1)) * pace.generation_seconds_per_token;
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

std::optional<WarmLocalRunner::RequestPace> WarmLocalRunner::last_request_pace() const {
  std::lock_guard lock(pace_mutex_);
  return last_request_;
}

bool WarmLocalRunner::end_if_idle(Instant now, Duration idle) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || !process_) return false;
  if (now - process_->last_used < idle) return false;
  end_locked("idle");
  // What it measured was the machine of that spell; the next arming's
  // runner measures the machine as it is then.
  std::lock_guard pace_lock(pace_mutex_);
  pace_ = Pace{};
  return true;
}

void WarmLocalRunner::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  end_locked("the program is ending");
}

std::optional<pid_t> WarmLocalRunner::process_id() const { return process_hold_->pid(); }

}  // namespace ql::llm
