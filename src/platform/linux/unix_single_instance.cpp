/*
 * Makes one process per folder the primary and passes later starts on to it. acquire() checks the
 * folder and tries the file lock: the winner starts a listener thread on a local socket, and a
 * loser sends its arguments and working folder there as one line of JSON. The listener handles one
 * client at a time, runs the callback on its own thread and then answers with the acknowledgement.
 * The lock outlasts the socket, so whoever holds it may replace the socket file. An eventfd wakes
 * the listener when the object is destroyed.
 */
#include "platform/linux/unix_single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include "core/nlohmann.hpp"
#include "json/outside.hpp"

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/thread_name.hpp"

namespace ql::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kInstanceMessageLimit = 64 * 1024;
constexpr const char* kInstanceLockName = "instance.lock";
constexpr const char* kInstanceSocketName = "instance.sock";
constexpr std::string_view kInstanceAck = "ok\n";

// Reads errno when called, so no call that may change it can come between the failure and this.
std::string errno_text(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The terminating null must fit as well: with Linux's 108-byte sun_path, 107 characters pass and
  // 108 are refused.
  if (text.size() >= sizeof(addr.sun_path)) return fail(fmt::format("instance socket path too long: {}", text));
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// Bounds each single send or receive, not the whole exchange. 1500 ms becomes 1 s and 500000 us; a
// time-out of zero would mean no limit to the kernel.
void set_io_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
    // gone into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to the first newline (not included); nullopt on time-out, error,
// or a message over the limit.
std::optional<std::string> read_line(int fd) {
  std::string out;
  char buf[4096];
  // Checked before each receive, so the text can pass the limit by up to one buffer: at 65536
  // bytes one more read of 4096 is made, and a newline found in it still counts.
  while (out.size() <= kInstanceMessageLimit) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    out.append(buf, static_cast<std::size_t>(n));
    if (auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
  }
  return std::nullopt;
}

}  // namespace

UnixSocketSingleInstance::UnixSocketSingleInstance(fs::path folder, std::chrono::milliseconds hand_over_timeout)
    : folder_(std::move(folder)), hand_over_timeout_(hand_over_timeout) {}

UnixSocketSingleInstance::~UnixSocketSingleInstance() {
  // The thread polls both descriptors, so it must have ended before they are closed.
  if (listener_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    listener_.join();
  }
  if (listen_fd_ >= 0) {
    std::error_code ec;
    // Done while the lock is still held; after its release this could delete the socket of a new
    // primary.
    fs::remove(folder_ / kInstanceSocketName, ec);
    ::close(listen_fd_);
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

Result<fs::path> UnixSocketSingleInstance::default_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && fs::path(runtime).is_absolute())
    return fs::path(runtime) / kAppIdentifier;
  if (auto data = app_data_dir()) return *data / "run";
  return fail("no folder for the single-instance lock (neither XDG_RUNTIME_DIR nor a data folder)");
}

Result<void> UnixSocketSingleInstance::prepare_folder() const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", folder_.string(), ec.message()));
  struct stat st{};
  // lstat, unlike stat, looks at a symbolic link itself, so a link to a folder fails the next
  // check.
  if (::lstat(folder_.c_str(), &st) != 0) return fail(errno_text(folder_.string()));
  if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{} is not a folder", folder_.string()));
  if (st.st_uid != ::geteuid()) return fail(fmt::format("{} belongs to another user", folder_.string()));
  // A folder open to group or others is narrowed, not refused: 0755 & 077 is 055, so it is set to
  // 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(folder_.c_str(), 0700) != 0) return fail(errno_text(folder_.string()));
  return {};
}

Result<InstanceRole> UnixSocketSingleInstance::acquire(const std::vector<std::string>& args, const std::string& cwd,
                                                       SecondInstanceCallback on_second_instance) {
  if (lock_fd_ >= 0) return fail("single instance already acquired");
  QL_TRY(prepare_folder());
  const fs::path lock_path = folder_ / kInstanceLockName;
  // The file stays in place for good: if it were removed, two processes could each lock a
  // different file of the same name. O_CLOEXEC keeps a started program from inheriting the
  // descriptor and holding the lock on.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(errno_text(lock_path.string()));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept because close() may change errno. EWOULDBLOCK means that another holder has the lock;
    // other errors are real failures.
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) return fail(fmt::format("{}: {}", lock_path.string(), std::strerror(err)));
    return hand_over(args, cwd);
  }
  lock_fd_ = fd;
  if (auto listening = start_listening(std::move(on_second_instance)); !listening) {
    ::close(lock_fd_);
    // Marks the lock as given up, so that acquire() can be called again.
    lock_fd_ = -1;
    return std::unexpected(listening.error());
  }
  return InstanceRole::Primary;
}

Result<void> UnixSocketSingleInstance::start_listening(SecondInstanceCallback callback) {
  const fs::path socket_path = folder_ / kInstanceSocketName;
  const auto addr = QL_TRY(socket_address(socket_path));
  // Holding the lock, any socket file left here is a dead primary's.
  ::unlink(socket_path.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return fail(errno_text("socket"));
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return fail(errno_text(socket_path.string()));
  ::chmod(socket_path.c_str(), 0600);
  if (::listen(listen_fd_, 8) != 0) return fail(errno_text("listen"));
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return fail(errno_text("eventfd"));
  // Started last, when both descriptors are set, since the thread reads them without a lock.
  listener_ = std::thread([this, cb = std::move(callback)] {
    set_current_thread_name("ql-instance");
    listen_loop(cb);
  });
  return {};
}

void UnixSocketSingleInstance::listen_loop(SecondInstanceCallback callback) {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      QL_ERROR("[SingleInstance]", "poll failed: {}", std::strerror(errno));
      return;
    }
    // Looked at before the socket, so a stop wins over a waiting client.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    set_io_timeout(client, hand_over_timeout_);
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
      QL_WARN("[SingleInstance]", "Ignoring a connection from another user (uid {})", peer.uid);
      ::close(client);
      continue;
    }
    auto line = read_line(client);
    std::vector<std::string> args;
    std::string cwd;
    bool understood = false;
    if (line) {
      auto message = json::parse_outside(*line).value_or(nlohmann::json());
      if (message.is_object() && message.contains("args") && message["args"].is_array() &&
          message.contains("cwd") && message["cwd"].is_string()) {
        understood = true;
        // Entries that are not strings are left out; the message still counts as understood.
        for (const auto& a : message["args"])
          if (a.is_string()) args.push_back(a.get<std::string>());
        cwd = message["cwd"].get<std::string>();
      }
    }
    if (understood) {
      if (callback) {
        // An exception leaving the thread would end the process. The sender is answered even after
        // a failed callback, but only once it has returned, so a callback slower than the sender's
        // time-out leaves that start unanswered.
        try {
          callback(std::move(args), std::move(cwd));
        } catch (const std::exception& e) {
          QL_ERROR("[SingleInstance]", "Second-instance callback failed: {}", e.what());
        }
      }
      write_all(client, kInstanceAck);
    }
    ::close(client);
  }
}

Result<InstanceRole> UnixSocketSingleInstance::hand_over(const std::vector<std::string>& args,
                                                         const std::string& cwd) const {
  const fs::path socket_path = folder_ / kInstanceSocketName;
  const auto addr = QL_TRY(socket_address(socket_path));
  const auto give_up = std::chrono::steady_clock::now() + hand_over_timeout_;
  std::string last_error = "no answer";
  nlohmann::json message = {{"args", args}, {"cwd", cwd}};
  // Compact JSON escapes newlines inside strings, so the only raw one ends the message. Bytes that
  // are not valid UTF-8, possible in Linux paths, are replaced; the default handler would throw.
  const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Only a failed connect is tried again. Once connected, the message may already have been acted
  // on, and sending it twice could run the callback twice.
  while (std::chrono::steady_clock::now() < give_up) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errno_text("socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      last_error = errno_text(socket_path.string());
      ::close(fd);
      // The primary may hold the lock but not listen yet.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    set_io_timeout(fd, hand_over_timeout_);
    const bool sent = write_all(fd, text);
    auto answer = sent ? read_line(fd) : std::nullopt;
    ::close(fd);
    // read_line() drops the newline that the acknowledgement contains, so it is put back for the
    // comparison.
    if (answer && *answer + "\n" == kInstanceAck) return InstanceRole::Secondary;
    QL_WARN("[SingleInstance]", "The running instance did not answer the hand-over");
    return InstanceRole::Unanswered;
  }
  QL_WARN("[SingleInstance]", "The running instance cannot be reached: {}", last_error);
  return InstanceRole::Unanswered;
}

}  // namespace ql::platform
