/*
 * Brings ids, query parameters, JSON values and timestamps into the text form that callers pass
 * on. The functions share no state; only the id check reports an error, while a timestamp in no
 * known form is handed back trimmed.
 */
#include "json/value_rules.hpp"

#include "core/text.hpp"
#include "json/time.hpp"
#include "json/write.hpp"

namespace ql::json {

Result<std::string> require_numeric_id(std::string_view text, std::string_view label) {
  auto trimmed = text::trim_white_space(text);
  // Needed because the loop finds nothing wrong in empty text.
  bool ok = !trimmed.empty();
  for (char c : trimmed)
    if (c < '0' || c > '9') ok = false;
  if (!ok) return fail(std::string(label) + " must be a numeric Quillory ID");
  return std::string(trimmed);
}

void push_query_param_if_present(QueryParams& params, std::string_view key, const std::optional<std::string>& value) {
  if (!value || text::is_blank(*value)) return;
  params.emplace_back(std::string(key), *value);
}

std::string value_to_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  std::string text = write_value(value);
  if (value.is_number()) return text;
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == '"') ++b;
  while (e > b && text[e - 1] == '"') --e;
  return text.substr(b, e - b);
}

std::string normalize_timestamp_text(std::string text) {
  std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return {};
  // Tested first so that a given offset is kept; only text without one gets it, as
  // "2024-05-01T10:00:00" becomes "2024-05-01T10:00:00+00:00".
  if (is_rfc3339(trimmed)) return std::string(trimmed);
  if (auto naive = parse_naive_date_time(trimmed)) return format_rfc3339(*naive, Fraction::automatic, UtcOffset::plus_zero);
  return std::string(trimmed);
}

}  // namespace ql::json
