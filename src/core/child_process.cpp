#include "core/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace ql {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string os_error_text(int error) { return fmt::format("{} (os error {})", ::strerror(error), error); }

ExitStatus status_from_wait(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
  return s;
}

bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The descriptors a start makes, closed on every way out unless released.
struct SpawnPipes {
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  ~SpawnPipes() {
    for (auto& pair : fds)
      for (int& fd : pair) close_fd(fd);
  }
};

// Milliseconds left until `deadline`, for poll(): 0 when passed, capped so
// a far deadline does not overflow.
int poll_timeout(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, 60'000));
}

// What the child does between fork and exec, prepared by the parent: only
// system calls that are safe in the child of a threaded process run there.
struct ChildLaunch {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* working_dir = nullptr;
  ChildStream streams[3] = {ChildStream::Null, ChildStream::Inherit, ChildStream::Inherit};
  int pipe_ends[3] = {-1, -1, -1};
  pid_t parent = -1;
  int report_fd = -1;  // the write end of the pipe that carries a failure's errno
};

// Closes every descriptor from `first` to `last`; the kernel's close_range
// where it has one, else one by one.
void close_descriptors(unsigned first, unsigned last) {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  rlimit limit{};
  const unsigned top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1u << 20))
                           : 65536u;
  for (unsigned fd = first; fd <= last && fd < top; ++fd) ::close(static_cast<int>(fd));
}

[[noreturn]] void fail_in_child(int report_fd) {
  const int error = errno;
  (void)!::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

// The child's side, from fork to exec. The kernel kills it when the
// thread that forked it ends, so a program killed any way at all (kill -9
// included) takes its children with it; a parent that was already gone
// before the request was made is caught by the parent's pid.
[[noreturn]] void run_child_side(const ChildLaunch& l) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(l.report_fd);
  if (::getppid() != l.parent) ::_exit(127);
  // A group of its own (so the whole tree can be ended), default signal
  // dispositions and an empty mask, whatever this process set for itself.
  ::setpgid(0, 0);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int i = 0; i < 3; ++i) {
    if (l.streams[i] == ChildStream::Pipe) {
      if (l.pipe_ends[i] == i) {
        if (::fcntl(i, F_SETFD, 0) != 0) fail_in_child(l.report_fd);
      } else if (::dup2(l.pipe_ends[i], i) < 0) {
        fail_in_child(l.report_fd);
      }
    } else if (l.streams[i] == ChildStream::Null) {
      const int fd = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
      if (fd < 0) fail_in_child(l.report_fd);
      if (fd != i) {
        if (::dup2(fd, i) < 0) fail_in_child(l.report_fd);
        ::close(fd);
      }
    }
  }
  // Descriptors this process opened without close-on-exec stay here.
  const auto report = static_cast<unsigned>(l.report_fd);
  close_descriptors(3, report - 1);
  close_descriptors(report + 1, ~0u);
  if (l.working_dir && ::chdir(l.working_dir) != 0) fail_in_child(l.report_fd);
  ::execve(l.program, l.argv, l.envp);
  fail_in_child(l.report_fd);
}

// Forks the child and waits for its exec; the child's pid, or the reason
// it could not start (the child reaped).
Result<pid_t> fork_child(ChildLaunch launch) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  launch.parent = ::getpid();
  launch.report_fd = report[1];
  const pid_t pid = ::fork();
  if (pid == 0) run_child_side(launch);
  const int fork_error = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return fail(os_error_text(fork_error));
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof error)) return pid;
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return fail(os_error_text(error));
}

// One thread, as long-lived as the process, forks every child: the kernel's
// death signal follows the thread that forked, and a pool's thread may end
// long before the program does. A process forked from this one (without an
// exec) gets a thread of its own at its first start.
class LastingSpawner {
 public:
  static Result<pid_t> start(const ChildLaunch& launch) {
    static std::mutex made_mutex;
    static LastingSpawner* made = nullptr;
    static pid_t made_in = -1;
    LastingSpawner* spawner;
    {
      std::lock_guard lock(made_mutex);
      if (!made || made_in != ::getpid()) {
        made = new LastingSpawner();  // never destroyed: its thread outlives every caller
        made_in = ::getpid();
      }
      spawner = made;
    }
    return spawner->run(launch);
  }

 private:
  LastingSpawner() {
    std::thread([this] { serve(); }).detach();
  }
  Result<pid_t> run(const ChildLaunch& launch) {
    std::packaged_task<Result<pid_t>()> task([&launch] { return fork_child(launch); });
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result.get();
  }
  [[noreturn]] void serve() {
    for (;;) {
      std::packaged_task<Result<pid_t>()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Result<pid_t>()>> queue_;
};

Result<pid_t> start_on_lasting_thread(const ChildLaunch& launch) { return LastingSpawner::start(launch); }

}  // namespace

std::string ExitStatus::text() const {
  if (code) {
    const auto bits = static_cast<std::uint32_t>(*code);
    if (bits & 0x80000000u) return fmt::format("exit code: {:#x}", bits);
    return fmt::format("exit code: {}", *code);
  }
  if (signal) {
    const char* name = ::sigabbrev_np(*signal);
    if (name) return fmt::format("signal: {} (SIG{})", *signal, name);
    return fmt::format("signal: {}", *signal);
  }
  return "unknown status";
}

std::optional<std::filesystem::path> find_program_on_path(const std::string& program, const std::string& path_value) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return std::filesystem::path(program);
  std::size_t start = 0;
  while (start <= path_value.size()) {
    const auto end = path_value.find(':', start);
    const std::string dir = path_value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry would mean the current folder: never searched.
    if (!dir.empty()) {
      auto candidate = std::filesystem::path(dir) / program;
      if (is_executable_file(candidate)) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

Result<ChildProcess> ChildProcess::start(const ChildSpec& spec) {
  if (spec.argv.empty() || spec.argv[0].empty()) return fail(os_error_text(ENOENT));
  // A NUL would cut an argument short without a word.
  for (const auto& a : spec.argv)
    if (a.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
  for (const auto& [k, v] : spec.env_set)
    if (k.find('\0') != std::string::npos || v.find('\0') != std::string::npos || k.find('=') != std::string::npos)
      return fail(os_error_text(EINVAL));

  // The environment the child gets.
  std::vector<std::string> env;
  auto overridden = [&](std::string_view entry) {
    const auto eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq);
    for (const auto& [k, v] : spec.env_set)
      if (k == name) return true;
    for (const auto& k : spec.env_unset)
      if (k == name) return true;
    return false;
  };
  for (char** e = environ; e && *e; ++e)
    if (!overridden(*e)) env.emplace_back(*e);
  std::string path_value;
  if (const char* p = std::getenv("PATH")) path_value = p;
  for (const auto& [k, v] : spec.env_set) {
    env.push_back(k + "=" + v);
    if (k == "PATH") path_value = v;
  }
  for (const auto& k : spec.env_unset)
    if (k == "PATH") path_value.clear();

  const auto program = find_program_on_path(spec.argv[0], path_value);
  if (!program) return fail(os_error_text(ENOENT));

  std::vector<char*> argv;
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnPipes pipes;
  const ChildStream streams[3] = {spec.in, spec.out, spec.err};
  for (int i = 0; i < 3; ++i)
    if (streams[i] == ChildStream::Pipe && ::pipe2(pipes.fds[i], O_CLOEXEC) != 0) return fail(os_error_text(errno));

  ChildLaunch launch;
  launch.program = program->c_str();
  launch.argv = argv.data();
  launch.envp = envp.data();
  launch.working_dir = spec.working_dir ? spec.working_dir->c_str() : nullptr;
  for (int i = 0; i < 3; ++i) {
    launch.streams[i] = streams[i];
    // The child's end: the read end for its input, the write end for output.
    launch.pipe_ends[i] = pipes.fds[i][i == 0 ? 0 : 1];
  }
  const auto started = start_on_lasting_thread(launch);
  if (!started) return std::unexpected(started.error());
  const pid_t pid = *started;

  ChildProcess child;
  child.pid_ = pid;
  if (spec.in == ChildStream::Pipe) std::swap(child.in_fd_, pipes.fds[0][1]);
  if (spec.out == ChildStream::Pipe) std::swap(child.out_fd_, pipes.fds[1][0]);
  if (spec.err == ChildStream::Pipe) std::swap(child.err_fd_, pipes.fds[2][0]);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_fd_(std::exchange(other.in_fd_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !status_) kill();
    close_fds();
    pid_ = std::exchange(other.pid_, -1);
    in_fd_ = std::exchange(other.in_fd_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) kill();
  close_fds();
}

void ChildProcess::close_fds() {
  close_fd(in_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
}

void ChildProcess::close_stdin() { close_fd(in_fd_); }

std::optional<ExitStatus> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) status_ = status_from_wait(raw);
  return status_;
}

std::optional<ExitStatus> ChildProcess::wait_until(SteadyClock::time_point deadline) {
  if (auto s = try_wait()) return s;
  // A descriptor that becomes readable when the child ends (Linux 5.3 and
  // later); without one, look again every few milliseconds.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  for (;;) {
    if (auto s = try_wait()) {
      if (pidfd >= 0) ::close(pidfd);
      return s;
    }
    if (SteadyClock::now() >= deadline) break;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, poll_timeout(deadline));
    } else {
      std::this_thread::sleep_for(std::min<SteadyClock::duration>(deadline - SteadyClock::now(),
                                                                  std::chrono::milliseconds(5)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return try_wait();
}

ExitStatus ChildProcess::kill(std::chrono::milliseconds grace) {
  if (auto s = try_wait()) return *s;
  if (grace.count() > 0) {
    ::kill(-pid_, SIGTERM);
    if (auto s = wait_until(SteadyClock::now() + grace)) {
      ::kill(-pid_, SIGKILL);  // what the child started goes with it
      return *s;
    }
  }
  ::kill(-pid_, SIGKILL);
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  status_ = r == pid_ ? status_from_wait(raw) : ExitStatus{};
  return *status_;
}

Result<ChildOutput> run_child(const ChildSpec& spec, const RunLimits& limits) {
  auto child = QL_TRY(ChildProcess::start(spec));
  const auto deadline = SteadyClock::now() + limits.timeout;
  ChildOutput result;

  int in_fd = child.stdin_fd();
  std::size_t written = 0;
  if (in_fd >= 0) {
    ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
    if (limits.input.empty()) {
      child.close_stdin();
      in_fd = -1;
    }
  }
  int out_fd = child.stdout_fd();
  int err_fd = child.stderr_fd();

  // Writing to a child that stopped reading raises SIGPIPE, which would end
  // this process: it is held back on this thread while writing.
  sigset_t pipe_only, old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);

  auto collect = [&](int& fd, std::string& into) {
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      const std::size_t keep = std::min(static_cast<std::size_t>(n), limits.max_output_bytes - std::min(limits.max_output_bytes, into.size()));
      into.append(buf, keep);
      if (keep < static_cast<std::size_t>(n)) result.truncated = true;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd = -1;  // end of the stream (the child object closes it)
    }
  };

  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (SteadyClock::now() >= deadline) {
      result.timed_out = true;
      break;
    }
    const int ready = ::poll(fds, n, poll_timeout(deadline));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = ::write(in_fd, limits.input.data() + written, limits.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == limits.input.size()) {
          child.close_stdin();
          in_fd = -1;
        }
      } else if (fds[i].fd == out_fd) {
        collect(out_fd, result.out);
      } else if (fds[i].fd == err_fd) {
        collect(err_fd, result.err);
      }
    }
  }
  // A SIGPIPE raised above is taken off this thread before the old mask
  // comes back.
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE)) {
    timespec zero{0, 0};
    ::sigtimedwait(&pipe_only, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  if (!result.timed_out) {
    if (auto s = child.wait_until(deadline)) {
      result.status = *s;
      return result;
    }
    result.timed_out = true;
  }
  result.status = child.kill(limits.grace);
  return result;
}

}  // namespace ql
