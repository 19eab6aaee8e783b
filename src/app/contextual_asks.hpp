#pragma once
// The front end's occasional prompts: for each ask identifier, when it was
// last shown and whether the user dismissed it, kept under
// "contextual_asks" in "settings.json". Updates are serialised within the
// process, so concurrent asks never overwrite each other.

#include <optional>
#include <string>
#include <string_view>

#include "core/nlohmann.hpp"

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/settings_store.hpp"

namespace ql::app {

inline constexpr const char* kContextualAsksKey = "contextual_asks";

// RFC 3339 in UTC: fractional seconds left out when zero, else 3, 6 or 9
// digits (the fewest that are exact); the offset as "+00:00".
std::string format_contextual_ask_time(SystemTime t);

// Command: stamps the entry for `key` with the current time of `clock`; it
// stays dismissed once dismissed. Replies the whole "contextual_asks" object.
Result<nlohmann::json> record_contextual_ask(SettingsStores& settings, Clock& clock, std::string_view key,
                                             std::optional<bool> dismissed);
// Command: the stored value as stored, or an empty object.
Result<nlohmann::json> get_contextual_asks(SettingsStores& settings);

}  // namespace ql::app
