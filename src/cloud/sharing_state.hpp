#pragma once
// The reply of a Collection's sharing request: the resource, who has access
// and whether a public link is on. Read from the reply text. And whether an
// access list holds inherited or outside access.

#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace ql::cloud {

struct Resource {
  std::string resource_type;
  std::string public_id;
  bool operator==(const Resource&) const = default;
};
inline auto json_declaration(std::type_identity<Resource>) {
  using namespace ql::json::decl;
  return record<Resource>("Resource", field("resourceType", &Resource::resource_type),
                          field("publicId", &Resource::public_id));
}

struct PublicLink {
  bool enabled = false;
  bool operator==(const PublicLink&) const = default;
};
inline auto json_declaration(std::type_identity<PublicLink>) {
  using namespace ql::json::decl;
  return record<PublicLink>("PublicLink", field("enabled", &PublicLink::enabled));
}

// One principal's access to the resource.
struct AccessRow {
  std::string principal_type;
  std::string principal_public_id;
  std::string source;
  std::vector<std::string> source_labels;
  bool can_remove = false;
  bool operator==(const AccessRow&) const = default;
};
inline auto json_declaration(std::type_identity<AccessRow>) {
  using namespace ql::json::decl;
  return record<AccessRow>("AccessRow", field("principalType", &AccessRow::principal_type),
                           field("principalPublicId", &AccessRow::principal_public_id),
                           field("source", &AccessRow::source), field("sourceLabels", &AccessRow::source_labels),
                           field("canRemove", &AccessRow::can_remove));
}

// True at the first row whose source or one of whose source labels is
// exactly "inherited", or whose principal type is exactly "external_recipient".
bool has_inherited_or_external_access(const std::vector<AccessRow>& rows);

struct SharingState {
  Resource resource;
  std::vector<AccessRow> rows;
  std::optional<PublicLink> public_link;
  bool operator==(const SharingState&) const = default;
};
inline auto json_declaration(std::type_identity<SharingState>) {
  using namespace ql::json::decl;
  return record<SharingState>("SharingState", field("resource", &SharingState::resource),
                              field("rows", &SharingState::rows), field("publicLink", &SharingState::public_link));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::SharingState);
