/*
 * Maps a NetError or an HTTP status to a message for the user. reach_failure_of first folds the
 * client's error kinds into the few cases a user can act on, and reach_failure_words picks the
 * text for each. Both message builders take the host name from host_for_words, which runs the URL
 * through resolve_endpoint. No state is kept here, but that call reads the process-wide endpoint
 * settings.
 */
#include "net/failure_words.hpp"

#include <fmt/format.h>

#include "net/endpoint.hpp"

namespace ql::net {

ReachFailure reach_failure_of(const NetError& error) {
  switch (error.kind) {
    case NetErrorKind::Connect:
      // One error kind covers both cases; only host_not_found tells a failed name lookup from a
      // failed connection.
      return error.host_not_found ? ReachFailure::HostNotFound : ReachFailure::Refused;
    case NetErrorKind::Timeout:
      return ReachFailure::TimedOut;
    case NetErrorKind::Tls:
      return ReachFailure::Insecure;
    case NetErrorKind::Io:
    case NetErrorKind::Protocol:
      return ReachFailure::BrokenOff;
    default:
      return ReachFailure::Other;
  }
}

std::string host_for_words(std::string_view url) {
  auto endpoint = resolve_endpoint(url);
  // A bad URL is not the only way to get here: while outside hosts are refused, a valid outside
  // URL can end as "the server" too. The host returned below is the one in the URL, so an override
  // does not show in the text.
  if (!endpoint || endpoint->host.empty()) return "the server";
  return endpoint->host;
}

std::string reach_failure_words(std::string_view what, std::string_view url, const NetError& error) {
  const std::string host = host_for_words(url);
  switch (reach_failure_of(error)) {
    case ReachFailure::HostNotFound:
      return fmt::format(
          "{} failed: {} could not be found. Check that this computer is connected to the internet, then try again.",
          what, host);
    case ReachFailure::Refused:
      return fmt::format(
          "{} failed: {} could not be reached. Check your internet connection, or whether a firewall or proxy "
          "blocks it, then try again.",
          what, host);
    case ReachFailure::TimedOut:
      return fmt::format("{} failed: {} did not answer in time. Check your internet connection, then try again.",
                         what, host);
    case ReachFailure::Insecure:
      return fmt::format(
          "{} failed: a secure connection to {} could not be made, so nothing was sent or received. Check the "
          "computer's date and time; on a network that inspects secure connections, ask its administrator.",
          what, host);
    case ReachFailure::BrokenOff:
      return fmt::format("{} failed: the connection to {} broke off. Try again.", what, host);
    // Leaves the switch for the general text below, which thus also serves kinds that
    // reach_failure_of does not list, such as Stopped.
    case ReachFailure::Other:
      break;
  }
  return fmt::format("{} failed: {} could not be reached. Try again later.", what, host);
}

std::string http_status_words(std::string_view what, std::string_view url, std::uint16_t status) {
  const std::string host = host_for_words(url);
  if (status == 404 || status == 410)
    return fmt::format("{} failed: {} does not have the file asked for (HTTP status {}). Try again later.", what,
                       host, status);
  if (status == 401 || status == 403)
    return fmt::format("{} failed: {} refused access (HTTP status {}). Try again later.", what, host, status);
  if (status == 429)
    return fmt::format("{} failed: {} is busy with too many requests (HTTP status {}). Wait a few minutes, then try "
                       "again.",
                       what, host, status);
  if (status >= 500)
    return fmt::format("{} failed: {} has a problem of its own (HTTP status {}). Try again later.", what, host, status);
  // Reached by statuses without a case above, such as 400 or 302.
  return fmt::format("{} failed: {} answered with HTTP status {}. Try again later.", what, host, status);
}

}  // namespace ql::net
