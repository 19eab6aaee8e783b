#include "program/test_facilities.hpp"

#if QL_TEST_FACILITIES
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "net/endpoint.hpp"
#endif

namespace ql::program {

#if QL_TEST_FACILITIES
namespace {

// "1": every URL whose host is not on this machine is refused before any
// name is looked up. The tests that start the program set it, so that a
// request they did not point at a fake server fails at once instead of
// leaving the machine.
constexpr const char* kRefuseOutsideHostsEnv = "QL_REFUSE_OUTSIDE_HOSTS";
// A port number: every connection to a host not on this machine goes to
// that port of 127.0.0.1 instead, for the check that a start reaches no
// outside host: its listener there sees every attempt.
constexpr const char* kOutsideHostsToPortEnv = "QL_OUTSIDE_HOSTS_TO_PORT";

}  // namespace

void take_test_facilities_from_environment() {
  if (const char* refuse = std::getenv(kRefuseOutsideHostsEnv); refuse && std::string_view(refuse) == "1")
    net::set_outside_hosts_refused(true);
  if (const char* port = std::getenv(kOutsideHostsToPortEnv); port && *port) {
    unsigned value = 0;
    const std::string_view text(port);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && value > 0 && value <= 65535)
      net::set_outside_hosts_sent_to(static_cast<std::uint16_t>(value));
  }
}
#else
void take_test_facilities_from_environment() {}
#endif

}  // namespace ql::program
