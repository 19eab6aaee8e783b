/*
 * Implements the ordered header list and the redaction used for log text. Names are compared by
 * folding A-Z only, whatever the locale, and lookups walk the list from the front. headers_for_log
 * asks is_sensitive_header about each name before it writes the value, while url_for_log parses
 * the URL and removes the parts that may hold secrets.
 */
#include "net/headers.hpp"

#include "core/secret_names.hpp"

#include <algorithm>
#include <array>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace ql::net {

namespace {

char headers_lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool headers_icontains(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (iequals_ascii(hay.substr(i, needle.size()), needle)) return true;
  return false;
}

}  // namespace

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (headers_lower_ascii(a[i]) != headers_lower_ascii(b[i])) return false;
  return true;
}

// An existing header keeps its place and its spelling: setting "accept" where "Accept" is stored
// changes only the value.
void Headers::set(std::string_view name, std::string value) {
  auto it = std::find_if(list_.begin(), list_.end(), [&](const Header& h) { return iequals_ascii(h.name, name); });
  if (it == list_.end()) {
    list_.push_back({std::string(name), std::move(value)});
    return;
  }
  it->value = std::move(value);
  auto first = static_cast<std::size_t>(it - list_.begin());
  std::erase_if(list_, [&, i = std::size_t{0}](const Header& h) mutable {
    return i++ > first && iequals_ascii(h.name, name);
  });
}

void Headers::remove(std::string_view name) {
  std::erase_if(list_, [&](const Header& h) { return iequals_ascii(h.name, name); });
}

// The view points into the stored header, so it must not be used after the list has been changed
// or destroyed.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& h : list_)
    if (iequals_ascii(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

bool is_sensitive_header(std::string_view name, const std::vector<std::string>& extra) {
  // "X-Access" carries an access grant on its own, under a word too common
  // to mark every name that holds it ("Access-Control-Allow-Origin").
  static constexpr std::array<std::string_view, 5> kExact{"authorization", "proxy-authorization", "cookie",
                                                          "set-cookie", "x-access"};
  // Header names carry credentials under shorter words too ("X-Api-Key",
  // "X-Amz-Signature", "X-Session-Id", "X-Auth-Email"), which in a file name
  // would mean nothing.
  static constexpr std::array<std::string_view, 4> kHeaderParts{"key", "signature", "session", "auth"};
  for (auto e : kExact)
    if (iequals_ascii(name, e)) return true;
  if (names_a_secret(name)) return true;
  // Matched anywhere in the name, so "X-Author" counts as sensitive because of "auth". The HTTP
  // client also uses this answer to drop headers on a redirect to another origin, so a new word
  // here changes what is sent as well as what is logged.
  for (auto p : kHeaderParts)
    if (headers_icontains(name, p)) return true;
  // Names in extra must match as a whole, unlike the parts above.
  for (const auto& e : extra)
    if (iequals_ascii(name, e)) return true;
  return false;
}

std::string headers_for_log(const Headers& headers, const std::vector<std::string>& extra_sensitive) {
  std::string out;
  for (const auto& h : headers) {
    if (!out.empty()) out += "; ";
    out += h.name;
    out += ": ";
    out += is_sensitive_header(h.name, extra_sensitive) ? std::string_view("<redacted>") : std::string_view(h.value);
  }
  return out;
}

std::string url_for_log(std::string_view url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  // Text that does not parse is not echoed, since its secret parts cannot be told from the rest.
  if (!parsed) return "<invalid url>";
  boost::urls::url u(*parsed);
  u.remove_userinfo();
  u.remove_query();
  u.remove_fragment();
  return std::string(u.buffer());
}

}  // namespace ql::net
