#pragma once
// What a user is told when a request to a host fails: what happened and
// what they can do about it, in the program's own words. The HTTP client's
// text ("error sending request for url (...): ...") is for the log; these
// sentences are for a toast, a dialog or a settings page. Pure functions,
// safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "net/net_error.hpp"

namespace ql::net {

// The ways a request can fail that a user can tell apart and act on.
enum class ReachFailure {
  HostNotFound,  // the name did not resolve: offline, or no DNS
  Refused,       // the host (or a firewall) turned the connection away
  TimedOut,      // nothing came back in time
  Insecure,      // the secure connection could not be set up or trusted
  BrokenOff,     // the connection broke off mid-way
  Other,
};
ReachFailure reach_failure_of(const NetError& error);

// "<what> failed: <the host> ..." and what to do, for a request to `url`
// that failed with `error`. `what` starts the sentence ("The download",
// "The update check").
std::string reach_failure_words(std::string_view what, std::string_view url, const NetError& error);

// The same for a host that answered with an HTTP status outside 2xx.
std::string http_status_words(std::string_view what, std::string_view url, std::uint16_t status);

// The host name of `url` for a sentence; "the server" when it has none.
std::string host_for_words(std::string_view url);

}  // namespace ql::net
