// Decides whether a link from the front end may reach the desktop, and writes a shortened form of
// it to the log. A link first becomes a log label, then is compared with the fixed settings links,
// and must otherwise both parse and lie in the opener's URL scope. Parsing serves the check and
// the label alone; the desktop receives the original text.
#define QL_LOG_TARGET "quillory_recorder_lib::commands"
#include "commands/bodies/open_url.hpp"

#include <algorithm>

#include "config/capabilities.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"

namespace ql::commands::bodies {
namespace {

// The settings pages the front end opens, and the panel of the desktop's
// settings that comes nearest to each.
struct OpenUrlSettingsLink {
  std::string_view link;
  std::string_view panel;
};
constexpr OpenUrlSettingsLink kOpenUrlSettingsLinks[] = {
    {"ms-settings:privacy-microphone", "microphone"},
    {"ms-settings:privacy-webcam", "camera"},
    {"ms-settings:privacy-graphicsCaptureWithoutBorder", "privacy"},
    {"ms-settings:privacy-speech", "privacy"},
    {"ms-settings:privacy", "privacy"},
    {"ms-settings:easeofaccess", "universal-access"},
    {"ms-settings:sound", "sound"},
};

// Lowers ASCII letters only, whatever the locale, so the bytes of an international host name stay
// intact.
std::string open_url_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

bool open_url_is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool open_url_is_digit(char c) { return c >= '0' && c <= '9'; }

// Host names, IPv4 addresses and bracketed IPv6 addresses; international
// names pass as their bytes.
bool open_url_host_is_valid(std::string_view host) {
  // An unbracketed host may not contain a colon, so "a:b:80", split at its last colon into "a:b"
  // and "80", is refused. The bracketed form needs at least one character inside, and its
  // characters are checked but not their grouping.
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    return std::all_of(host.begin() + 1, host.end() - 1,
                       [](char c) { return open_url_is_digit(c) || open_url_is_alpha(c) || c == ':' || c == '.'; });
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return open_url_is_alpha(c) || open_url_is_digit(c) || c == '-' || c == '.' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  });
}

const config::AccessControl& open_url_scope() {
  // Built on first use and then shared by later calls; the language makes this initialisation
  // thread-safe.
  static const config::AccessControl access = config::AccessControl::built_in();
  return access;
}

}  // namespace

std::optional<ParsedLink> parse_link(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !open_url_is_alpha(url[0])) return std::nullopt;
  for (char c : url.substr(0, colon))
    if (!open_url_is_alpha(c) && !open_url_is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  // The whole text is checked, query included. Browsers read a backslash in a web address as a
  // slash, so accepting one could make the host found here differ from the host opened.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f || c == ' ' || c == '\\') return std::nullopt;
  ParsedLink link;
  link.scheme = open_url_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  // Cutting the query and fragment before the authority is split keeps a "/", "@" or ":" in them
  // from being taken for part of the host or path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (link.scheme != "http" && link.scheme != "https") {
    link.path = std::string(rest);
    return link;
  }
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const auto path_at = rest.find('/');
  std::string_view authority = rest.substr(0, path_at);
  link.path = path_at == std::string_view::npos ? "/" : std::string(rest.substr(path_at));
  // User information is dropped up to the last "@", so it reaches neither the host nor the log
  // label.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  const auto port_at = authority.rfind(':');
  // A colon with "]" after it belongs to an IPv6 address, not to a port: "[::1]" has no port,
  // while "[::1]:8080" splits into "[::1]" and "8080".
  if (port_at != std::string_view::npos && authority.find(']', port_at) == std::string_view::npos) {
    std::string_view port = authority.substr(port_at + 1);
    host = authority.substr(0, port_at);
    // The limit of five digits keeps the number at 99999 or less, so std::stoul cannot overflow.
    // An empty port, as in "host:", is accepted and must skip the conversion, which throws on
    // empty text.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), open_url_is_digit)) return std::nullopt;
    if (!port.empty() && std::stoul(std::string(port)) > 65535) return std::nullopt;
  }
  if (!open_url_host_is_valid(host)) return std::nullopt;
  link.host = open_url_lower(host);
  return link;
}

std::string link_log_label(std::string_view url) {
  auto link = parse_link(url);
  if (!link) return "<unparseable-url>";
  return fmt::format("{}://{}{}", link->scheme, link->host.empty() ? "<unknown-host>" : link->host, link->path);
}

std::optional<std::string_view> settings_panel_for_link(std::string_view url) {
  for (const auto& entry : kOpenUrlSettingsLinks)
    if (text::equals_ignore_ascii_case(url, entry.link)) return entry.panel;
  return std::nullopt;
}

Result<void> open_url(platform::Opener& opener, std::string_view url) {
  const std::string label = link_log_label(url);
  // The settings table comes before the scope check, so a listed link opens its panel without the
  // scope being asked.
  if (auto panel = settings_panel_for_link(url)) {
    QL_INFO("[Browser]", "Opening URL: {}", label);
    return opener.open_settings_panel(*panel);
  }
  auto link = parse_link(url);
  if (!link || !open_url_scope().check_open_url(url)) {
    QL_WARN("[Browser]", "Refused to open URL: {}", label);
    // This return must precede the next one, which reads the scheme from the parsed link.
    if (!link) return fail("Not allowed to open this link: it is not a valid web, mail or telephone address");
    return fail(fmt::format("Not allowed to open links with the scheme \"{}\"", link->scheme));
  }
  QL_INFO("[Browser]", "Opening URL: {}", label);
  return opener.open_url(std::string(url));
}

Result<void> open_url_command(Call& call) {
  auto opener = call.app().state.try_get<platform::Opener>();
  if (!opener) return fail("No handler for links is available");
  // The argument's temporary string lives until open_url returns, which keeps the view passed to
  // it valid.
  return open_url(*opener, call.get<std::string>("url"));
}

}  // namespace ql::commands::bodies
