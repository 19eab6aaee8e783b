/*
 * Scans access rows for inherited or outside access, leaving at the first match, so an empty list
 * gives false; also instantiates SharingState's JSON code.
 */
#include "cloud/sharing_state.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::SharingState);

namespace ql::cloud {

bool has_inherited_or_external_access(const std::vector<AccessRow>& rows) {
  for (const auto& row : rows) {
    if (row.source == "inherited") return true;
    for (const auto& label : row.source_labels) {
      if (label == "inherited") return true;
    }
    if (row.principal_type == "external_recipient") return true;
  }
  return false;
}

}  // namespace ql::cloud
