#pragma once
// A meeting's identity: a text made from its web address so that two
// addresses of one meeting compare equal, whichever source gave them (the
// SDK's windows, a recording's stored address, a detection signal).

#include <optional>
#include <string>
#include <string_view>

namespace ql::dazize_desktop {

// The second-level domain of Zoom's meeting links; its subdomains count too.
inline constexpr std::string_view kZoomMeetingDomain = "zoom.us";

// The identity of `url`; none when it does not parse as an absolute URL or
// has no host. The host loses every leading "www." and is then ASCII
// lower-cased; the path (no query, no fragment) loses its trailing "/"s. A
// Zoom host with a path segment of at least 5 ASCII digits gives
// "zoom:<digits>" (the first such segment); any other address gives the
// host followed by the path ("meet.google.com/abc-defg-hij"), or the host
// alone when the path is empty.
std::optional<std::string> meeting_identity_from_url(std::string_view url);

}  // namespace ql::dazize_desktop
