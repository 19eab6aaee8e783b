/*
 * Fills the card selection into a query's text in a single pass from left to right.
 */
#include "cloud/recording_fields.hpp"

namespace ql::cloud {

std::string with_recording_card_fields(std::string_view query) {
  std::string out;
  // Covers a query without placeholders; each replacement may make the string grow.
  out.reserve(query.size());
  for (;;) {
    const auto at = query.find(RECORDING_CARD_FIELDS_PLACEHOLDER);
    if (at == std::string_view::npos) break;
    out.append(query.substr(0, at));
    out.append(RECORDING_CARD_FIELDS);
    // Only the rest of the query is searched next, so inserted text is never scanned again.
    query.remove_prefix(at + RECORDING_CARD_FIELDS_PLACEHOLDER.size());
  }
  out.append(query);
  return out;
}

}  // namespace ql::cloud
