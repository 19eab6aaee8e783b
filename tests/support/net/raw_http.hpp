#pragma once
// A plain TCP client for tests that must send what no well-behaved client
// sends: a request head without its body, a missing Host, a connection held
// open without a request. Blocking, on 127.0.0.1, every wait bounded.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ql::test {

struct RawAnswer {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;  // what followed the head (as far as it was read)
};

class RawConnection {
 public:
  // Connects to 127.0.0.1:`port`; connected() tells whether it worked.
  explicit RawConnection(std::uint16_t port);
  // An unconnected socket (its descriptor opened now), for tests that must
  // hold a descriptor before they run out of them.
  RawConnection();
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connect(std::uint16_t port);
  bool connected() const { return connected_; }
  // Writes all of `bytes`; false when the peer is gone.
  bool send(std::string_view bytes);
  // Reads one answer's head (and whatever of its body arrived with it, up
  // to Content-Length) within `limit`; nullopt when none came.
  std::optional<RawAnswer> read_answer(std::chrono::milliseconds limit);
  // True when the peer closes (or resets) the connection within `limit`.
  bool closed_within(std::chrono::milliseconds limit);
  void close();

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

}  // namespace ql::test
