// Keeps one llama-run child alive and asks it for token counts over its pipes: a byte length and
// the prompt go in, a line of digits comes out. A count checks the model, replaces a runner that
// has ended, and talks to it under a deadline. A failed start or count leaves no runner, marks the
// model unreadable and gives the caller no count. One mutex guards the state, and the functions
// ending in _locked expect the caller to hold it. A detached task ends the runner once it has been
// idle long enough.
#define QL_LOG_TARGET "quillory_recorder_lib::llm::inference"
#include "llm/prompt_tokens.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "core/child_process.hpp"
#include "core/logger.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "llm/chat_format.hpp"
#include "llm/local_models.hpp"
#include "llm/model_slot.hpp"
#include "llm/pipe_signal_held.hpp"
#include "llm/runner_location.hpp"

namespace ql::llm {

namespace {

// What is kept of the counting runner's standard error, for the log of a
// vocabulary it could not load.
constexpr std::size_t kCountErrorTail = 4096;
// An answer line is a count: a few digits.
constexpr std::size_t kLongestAnswer = 32;

// The result feeds poll, which takes a negative timeout as no limit at all, hence the floor of 0.
// Less than a millisecond left truncates to 0 and counts as expired.
int milliseconds_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

struct PromptTokenCounter::Process {
  ChildProcess child;
  std::string unread;
  std::string errors;
  explicit Process(ChildProcess c) : child(std::move(c)) {}

  // Whatever the runner wrote to its standard error so far, without
  // waiting: it never blocks on a full pipe, and a failure's log has it.
  void drain_errors() {
    if (child.stderr_fd() < 0) return;
    std::array<char, 1024> buffer{};
    for (;;) {
      const ssize_t n = ::read(child.stderr_fd(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      errors.append(buffer.data(), static_cast<std::size_t>(n));
      // Only the newest bytes stay: 4000 held plus 1024 read makes 5024, so the first 928 go.
      if (errors.size() > kCountErrorTail) errors.erase(0, errors.size() - kCountErrorTail);
    }
  }
};

// Defined here because unique_ptr needs the complete Process to destroy it, and the header only
// declares that type.
PromptTokenCounter::PromptTokenCounter() = default;
PromptTokenCounter::~PromptTokenCounter() = default;

// process_ is set only once the pipes are ready, so a failed start leaves it empty and the model
// marked unreadable.
bool PromptTokenCounter::start_locked(const LlmServices& llm, const std::filesystem::path& model) {
  auto location = locate_llama_run_binary(runner_search(llm));
  if (!location) {
    unreadable_locked(model, location.error().message);
    return false;
  }
  ChildSpec spec;
  spec.argv = {location->executable.string(), "-m", model.string(), "--count-tokens"};
  if (location->libs) spec.env_set.emplace_back("LD_LIBRARY_PATH", location->libs->string());
  spec.in = ChildStream::Pipe;
  spec.out = ChildStream::Pipe;
  spec.err = ChildStream::Pipe;
  auto started = ChildProcess::start(spec);
  if (!started) {
    unreadable_locked(model, started.error().message);
    return false;
  }
  auto process = std::make_unique<Process>(std::move(*started));
  if (process->child.stdin_fd() < 0 || process->child.stdout_fd() < 0) {
    unreadable_locked(model, "its pipes could not be made");
    return false;
  }
  // Without O_NONBLOCK a long prompt could block in write past the deadline, and drain_errors,
  // which reads until nothing is left, would hang on a quiet runner.
  for (const int fd : {process->child.stdin_fd(), process->child.stdout_fd(), process->child.stderr_fd()})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  ++started_;
  process_ = std::move(process);
  return true;
}

void PromptTokenCounter::unreadable_locked(const std::filesystem::path& model, std::string_view why) {
  unreadable_ = true;
  // One line, however many the runner wrote.
  std::string reason(text::trim_white_space(why));
  for (char& c : reason)
    if (c == '\n' || c == '\r') c = ' ';
  QL_WARN("", "The vocabulary of the local model {} cannot be read ({}); its prompts are sized by an estimate of "
          "their tokens",
          quoted_path(model), reason);
}

// Needs a process_. One loop sends and receives by turns, because a runner that writes while its
// input is still arriving could otherwise leave both sides waiting on full pipes.
std::optional<std::size_t> PromptTokenCounter::count_locked(std::string_view prompt) {
  Process& p = *process_;
  // The length is in bytes and lets the prompt itself contain line feeds: "hello" goes out as 5, a
  // line feed, then hello.
  const std::string to_send = fmt::format("{}\n", prompt.size()) + std::string(prompt);
  std::string_view unsent = to_send;
  const auto deadline = std::chrono::steady_clock::now() + kPromptCountWait;
  PipeSignalHeld held;
  std::string failure = "it stopped answering";
  for (;;) {
    if (const auto lf = p.unread.find('\n'); lf != std::string::npos) {
      std::size_t tokens = 0;
      const auto line = std::string_view(p.unread).substr(0, lf);
      const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), tokens);
      // The whole line must be digits and the whole prompt sent. For 1234 and a line feed, lf is
      // 4, tokens becomes 1234 and 5 bytes are erased. An answer that comes before the prompt is
      // out ends the runner, since it cannot belong to this prompt.
      if (ec == std::errc{} && end == line.data() + line.size() && unsent.empty()) {
        p.unread.erase(0, lf + 1);
        p.drain_errors();
        return tokens;
      }
      failure = "it answered something that is not a count";
      break;
    }
    if (p.unread.size() > kLongestAnswer) {
      failure = "it answered something that is not a count";
      break;
    }
    const int wait = milliseconds_left(deadline);
    if (wait == 0) {
      failure = fmt::format("it did not answer within {} s", kPromptCountWait.count());
      break;
    }
    pollfd fds[2] = {{p.child.stdout_fd(), POLLIN, 0}, {p.child.stdin_fd(), POLLOUT, 0}};
    // Once everything is sent, stdin is left out: an empty pipe is writable, so poll would return
    // at once and the loop would spin.
    const int ready = ::poll(fds, unsent.empty() ? 1 : 2, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && !unsent.empty() && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // A short write is normal on a pipe, and the rest waits for the next turn. A runner that has
      // gone gives EPIPE here and ends the loop.
      const ssize_t n = ::write(p.child.stdin_fd(), unsent.data(), unsent.size());
      if (n > 0) unsent.remove_prefix(static_cast<std::size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
      std::array<char, 256> buffer{};
      const ssize_t n = ::read(p.child.stdout_fd(), buffer.data(), buffer.size());
      if (n > 0) p.unread.append(buffer.data(), static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    p.drain_errors();
  }
  // The runner could not load the vocabulary, or broke off: its own words
  // go to the log, once for this model.
  const auto status = p.child.kill();
  p.drain_errors();
  // Copied out before process_.reset(), which destroys p. Text that is not valid UTF-8 is left out
  // of the log whole.
  const std::string errors = text::is_valid_utf8(p.errors) ? p.errors : std::string();
  const auto model = model_;
  process_.reset();
  unreadable_locked(model, fmt::format("{}, {}{}{}", failure, status.text(), errors.empty() ? "" : ": ",
                                       text::trim_white_space(errors)));
  return std::nullopt;
}

std::optional<std::size_t> PromptTokenCounter::count(const LlmServices& llm, const std::filesystem::path& model,
                                                     std::string_view prompt) {
  std::unique_lock lock(mutex_);
  if (closed_) return std::nullopt;
  if (model != model_) {
    process_.reset();
    model_ = model;
    unreadable_ = false;
  }
  if (unreadable_) return std::nullopt;
  // A runner that ended between counts is replaced and not held against the model.
  if (process_ && process_->child.try_wait()) process_.reset();
  if (!process_ && !start_locked(llm, model)) return std::nullopt;
  auto tokens = count_locked(prompt);
  last_used_ = llm.clock().now();
  // The flag is set under the lock, so two counts cannot both start a check.
  const bool schedule = process_ && !idle_check_pending_;
  if (schedule) idle_check_pending_ = true;
  lock.unlock();
  if (schedule) schedule_idle_check(llm);
  return tokens;
}

// The task holds only a weak reference while it sleeps, so it does not keep the counter alive. The
// clock is held by reference and has to outlive the task.
void PromptTokenCounter::schedule_idle_check(const LlmServices& llm) {
  Clock& clock = llm.clock();
  const Instant due = clock.now() + kPromptCounterIdle;
  spawn_detached(
      llm.runtime.executor(),
      [weak = weak_from_this(), &clock, due]() -> Task<void> {
        Instant next = due;
        for (;;) {
          if (const auto left = next - clock.now(); left > Duration::zero()) co_await sleep_for(clock, left);
          auto self = weak.lock();
          if (!self) co_return;
          // A count running holds the lock for its whole count: the runner
          // is in use, and this worker does not wait for it.
          std::unique_lock lock(self->mutex_, std::try_to_lock);
          if (!lock.owns_lock()) {
            next = clock.now() + kPromptCounterIdle;
            continue;
          }
          if (!self->process_ || clock.now() - self->last_used_ >= kPromptCounterIdle) {
            if (self->process_) QL_INFO("", "Ending the idle token-counting llama-run");
            self->process_.reset();
            self->idle_check_pending_ = false;
            co_return;
          }
          // If the runner was last used at minute 3 and this check runs at minute 5, it has been
          // idle for 2, and the next look is at minute 8.
          next = self->last_used_ + kPromptCounterIdle;
        }
      },
      "prompt-counter-idle");
}

bool PromptTokenCounter::end_if_idle(Instant now, Duration idle) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || !process_ || now - last_used_ < idle) return false;
  process_.reset();
  return true;
}

// Waits for a count under way to finish; closed_ is never cleared again.
void PromptTokenCounter::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  process_.reset();
}

std::optional<int> PromptTokenCounter::process_id() const {
  std::lock_guard lock(mutex_);
  if (!process_) return std::nullopt;
  return static_cast<int>(process_->child.pid());
}

std::size_t PromptTokenCounter::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::optional<std::filesystem::path> local_runner_model(const LlmServices& llm) {
  std::optional<std::filesystem::path> path = llm.model_slot->get();
  // The models folder is asked only when the slot is empty, and failing to open it gives none, not
  // an error.
  if (!path)
    if (auto folder = LlmModelManager::create()) path = folder->resolve_llm_model_path();
  return path;
}

std::optional<std::size_t> local_prompt_tokens(const LlmServices& llm, const std::filesystem::path& model,
                                               std::string_view prompt) {
  if (!llm.prompt_tokens) return std::nullopt;
  const auto chat = local_model_chat(model);
  if (!chat.family) return llm.prompt_tokens->count(llm, model, prompt);
  return llm.prompt_tokens->count(llm, model, format_chat_prompt(*chat.family, prompt));
}

}  // namespace ql::llm
