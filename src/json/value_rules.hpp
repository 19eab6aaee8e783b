#pragma once
// Small rules shared by the workspace commands: row ids, optional query
// parameters, JSON values as text, and timestamps in one form.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/nlohmann.hpp"

#include "core/error.hpp"

namespace ql::json {

// The trimmed text when it is non-empty and all ASCII digits (leading zeros
// kept); otherwise the error "<label> must be a numeric Quillory ID".
Result<std::string> require_numeric_id(std::string_view text, std::string_view label);

using QueryParams = std::vector<std::pair<std::string, std::string>>;
// Appends (key, value as given) when the value is present and not blank.
void push_query_param_if_present(QueryParams& params, std::string_view key,
                                 const std::optional<std::string>& value);

// A string as itself, a number as its JSON text, anything else as compact
// JSON with leading and trailing double quotes removed (null gives "null").
std::string value_to_text(const nlohmann::json& value);

// Trimmed; an RFC 3339 date-time unchanged; a date-time without offset taken
// as UTC and written with "+00:00"; anything else trimmed and unchanged.
std::string normalize_timestamp_text(std::string text);

}  // namespace ql::json
