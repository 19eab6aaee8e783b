#include "dazize_desktop/meeting_identity.hpp"

#include <boost/url/parse.hpp>

namespace ql::dazize_desktop {
namespace {

bool is_zoom_host(std::string_view host) {
  return host == kZoomMeetingDomain ||
         (host.size() > kZoomMeetingDomain.size() && host.ends_with(kZoomMeetingDomain) &&
          host[host.size() - kZoomMeetingDomain.size() - 1] == '.');
}

bool is_meeting_number(std::string_view segment) {
  if (segment.size() < 5) return false;
  for (char c : segment)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::string> zoom_meeting_number(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (is_meeting_number(segment)) return std::string(segment);
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> meeting_identity_from_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority()) return std::nullopt;
  std::string_view host = parsed->encoded_host();
  if (host.empty()) return std::nullopt;
  while (host.starts_with("www.")) host.remove_prefix(4);
  std::string lower(host);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view path = parsed->encoded_path();
  while (path.ends_with('/')) path.remove_suffix(1);
  if (is_zoom_host(lower)) {
    if (auto number = zoom_meeting_number(path)) return "zoom:" + *number;
  }
  return lower + std::string(path);
}

}  // namespace ql::dazize_desktop
