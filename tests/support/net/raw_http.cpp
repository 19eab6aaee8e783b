/*
 * Drives one blocking IPv4 socket, with poll before each recv so that reads end at a deadline.
 * Bytes received past the end of one answer stay in pending_, where the next read_answer looks
 * before it waits on the socket. closed_within discards what it receives, so answers still wanted
 * must be read before it is called.
 */
#include "support/net/raw_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ql::test {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Never negative, since poll would take a negative timeout as no limit; 0 still picks up data
// already there.
int raw_wait_ms(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

RawConnection::RawConnection() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}

RawConnection::RawConnection(std::uint16_t port) : RawConnection() { connect(port); }

RawConnection::~RawConnection() { close(); }

bool RawConnection::connect(std::uint16_t port) {
  if (fd_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  return connected_;
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the test process.
    auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // send may take only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<RawAnswer> RawConnection::read_answer(std::chrono::milliseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  std::optional<std::size_t> head_end;
  std::size_t want_body = 0;
  for (;;) {
    if (!head_end) {
      if (auto at = pending_.find("\r\n\r\n"); at != std::string::npos) {
        head_end = at + 4;
        auto head = pending_.substr(0, at);
        // The leading CRLF ties the match to the start of a header line. Without a length
        // want_body stays 0, and the answer ends with its head.
        for (std::string_view name : {"\r\nContent-Length:", "\r\ncontent-length:"})
          if (auto cl = head.find(name); cl != std::string::npos)
            want_body = std::strtoull(head.c_str() + cl + name.size(), nullptr, 10);
      }
    }
    // With the blank line ending at byte 42 and a length of 5, this waits for 47 bytes.
    if (head_end && pending_.size() >= *head_end + want_body) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, raw_wait_ms(deadline)) <= 0) break;
    char buf[16 * 1024];
    auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
  if (!head_end) return std::nullopt;
  RawAnswer a;
  a.head = pending_.substr(0, *head_end - 4);
  // The wait may have ended early, so the body is cut to what arrived.
  auto body_size = std::min(want_body, pending_.size() - *head_end);
  a.body = pending_.substr(*head_end, body_size);
  pending_.erase(0, *head_end + body_size);
  // The status digits start at index 9, after "HTTP/1.1 "; a head that begins otherwise leaves
  // status 0.
  if (a.head.starts_with("HTTP/1.")) a.status = std::atoi(a.head.c_str() + 9);
  return a;
}

bool RawConnection::closed_within(std::chrono::milliseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, raw_wait_ms(deadline)) <= 0) return false;
    char buf[16 * 1024];
    auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero is an orderly close and a negative result an error such as a reset; both count as
    // closed.
    if (n <= 0) return true;
  }
}

void RawConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close harmless, as when the destructor follows an explicit call, because the
  // number may by then belong to another descriptor.
  fd_ = -1;
  connected_ = false;
}

}  // namespace ql::test
