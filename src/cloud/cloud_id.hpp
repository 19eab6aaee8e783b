#pragma once
// Cloud ids reach the front end as text by one rule.

#include <string>

#include <nlohmann/json.hpp>

#include "json/value_rules.hpp"

namespace ql::cloud {

// The text of a cloud id held as a JSON value: a string as itself, a number
// as its JSON text, anything else as compact JSON without surrounding
// double quotes ("null" for null). The workspace-wide value_to_text rule.
inline std::string cloud_id_text(const nlohmann::json& id) { return json::value_to_text(id); }

}  // namespace ql::cloud
