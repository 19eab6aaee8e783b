#pragma once
// The open-URL command: which links the front end may hand to the desktop,
// what of them reaches the log, and the hand-over itself.

#include <optional>
#include <string>
#include <string_view>

#include "commands/command.hpp"
#include "core/error.hpp"
#include "platform/opener.hpp"

namespace ql::commands::bodies {

// A link read the way a browser reads it, as far as the log needs it:
// scheme (lower case), host (lower case; empty for links without one, such
// as "mailto:") and path (without query and fragment; "/" for a web link
// with none).
struct ParsedLink {
  std::string scheme;
  std::string host;
  std::string path;
  bool operator==(const ParsedLink&) const = default;
};

// Reads `url`: a scheme, then for http and https "//", an authority with a
// non-empty host and an optional numeric port, then the path; for other
// schemes everything up to the query is the path. nullopt when the text
// is not such a link.
std::optional<ParsedLink> parse_link(std::string_view url);

// "{scheme}://{host}{path}", with "<unknown-host>" for a link without a
// host, and "<unparseable-url>" when the text does not parse. The query and
// the fragment, which may carry tokens, never appear.
std::string link_log_label(std::string_view url);

// The desktop settings panel that stands in for one of the fixed settings
// links the front end opens ("ms-settings:privacy-microphone" and the
// like); nullopt for any other text.
std::optional<std::string_view> settings_panel_for_link(std::string_view url);

// Opens `url` with the desktop's handler. Admitted are the opener's URL
// scope (web, mail and telephone links) when they parse, and the fixed
// settings links; everything else ("file:", "javascript:", the program's
// own and other custom schemes) is refused with a text naming the scheme,
// and nothing is started. The link is logged at info level as
// "[Browser] Opening URL: {label}". The link is handed over exactly as
// received, as one argument. The opener's error text is the failure.
Result<void> open_url(platform::Opener& opener, std::string_view url);

// Command body: the managed opener and the "url" argument.
Result<void> open_url_command(Call& call);

}  // namespace ql::commands::bodies
