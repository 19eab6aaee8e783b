/*
 * Turns a failed page load into words for the user, in two steps. web_load_failure_reason() picks
 * a clause from the time-out flag or the GLib error, and web_load_failure_words() sets it after
 * the host's name and adds a heading and advice. The clause therefore starts in lower case and
 * carries its own full stop.
 */
#include "platform/linux/web_load_failure_words.hpp"

#include <string_view>

#include <fmt/format.h>
#include <gio/gio.h>

namespace ql::platform {

// A time-out wins over whatever error holds: with a limit of 30 the result is "it did not answer
// within 30 seconds." A null error is allowed and gives the general clause.
std::string web_load_failure_reason(const GError* error, bool timed_out, unsigned limit_seconds) {
  if (timed_out) return fmt::format("it did not answer within {} seconds.", limit_seconds);
  if (!error) return "the connection failed.";
  // WebKit hands on the network library's error with its domain and code;
  // the resolver's text is matched as well, for a WebKit that wraps it.
  const std::string_view message = error->message ? error->message : "";
  if (error->domain == G_RESOLVER_ERROR || message.starts_with("Error resolving"))
    return "its address could not be found. This computer may be offline, or the address may be wrong.";
  if (error->domain == G_TLS_ERROR) return "a secure connection could not be made.";
  if (error->domain == G_IO_ERROR) {
    // Codes are numbered separately in each domain, so they mean something only after the domain
    // check. Codes not listed fall through to the general clause.
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return "nothing answered there; the service may not be running.";
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return "the network cannot reach it. This computer may be offline.";
      case G_IO_ERROR_TIMED_OUT:
        return "it did not answer in time.";
      case G_IO_ERROR_CONNECTION_CLOSED:
        return "the connection was closed before the page arrived.";
      default:
        break;
    }
  }
  return "the connection failed.";
}

WebLoadFailureWords web_load_failure_words(const std::string& page_name, const std::string& host,
                                           const std::string& reason) {
  const std::string what = fmt::format("{} could not be reached: {}", host, reason);
  // Without a page name the advice speaks of neither a window to close nor a named service.
  if (page_name.empty()) {
    return {"This page cannot be shown", what,
            "Check your internet connection, then try again. If it keeps failing, the service may be down for a "
            "while."};
  }
  std::string heading = fmt::format("The {} page cannot be reached", page_name);
  return {std::move(heading), what,
          fmt::format("Check your internet connection, then close this window and try again. If it keeps failing, "
                      "the {} service may be down for a while.",
                      page_name)};
}

}  // namespace ql::platform
