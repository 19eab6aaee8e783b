#pragma once
// The plain enumerations inside the cloud workspace requests and replies.
// Each is read from its spelling as a JSON string or from a one-member
// object {"<spelling>": null}; the spellings are exact and case-sensitive,
// and their order is the order an unknown-variant error lists them in.

#include <string>
#include <string_view>

#include "core/nlohmann.hpp"

#include "json/codec.hpp"

namespace ql::cloud {

// What a workspace search hit is, and which kinds a search asks for.
enum class CloudWorkspaceSearchEntityType { Recording, Person, Company, Folder };
inline auto json_declaration(std::type_identity<CloudWorkspaceSearchEntityType>) {
  using E = CloudWorkspaceSearchEntityType;
  return ql::json::decl::enumeration<E>(
      "CloudWorkspaceSearchEntityType",
      {{E::Recording, "recording"}, {E::Person, "person"}, {E::Company, "company"}, {E::Folder, "folder"}});
}

// The sharing level of a Collection; Private where a default applies.
enum class CloudSpacePermission { Private, Shared, Public };
inline auto json_declaration(std::type_identity<CloudSpacePermission>) {
  using E = CloudSpacePermission;
  return ql::json::decl::enumeration<E>("CloudSpacePermission",
                                        {{E::Private, "private"}, {E::Shared, "shared"}, {E::Public, "public"}});
}
// Its text form, the lower-case name.
inline std::string_view space_permission_text(CloudSpacePermission permission) {
  switch (permission) {
    case CloudSpacePermission::Shared: return "shared";
    case CloudSpacePermission::Public: return "public";
    case CloudSpacePermission::Private: break;
  }
  return "private";
}
// Read from a bare text by the JSON string's rule: exact names, and an
// unknown one is the "unknown variant" error listing the three.
inline Result<CloudSpacePermission> space_permission_from_text(std::string_view text) {
  return json::from_value<CloudSpacePermission>(nlohmann::json(std::string(text)));
}

// Which transcript of a cloud recording; Utterance where a default applies.
enum class CloudTranscriptType { Utterance, Monologue };
inline auto json_declaration(std::type_identity<CloudTranscriptType>) {
  using E = CloudTranscriptType;
  return ql::json::decl::enumeration<E>("CloudTranscriptType",
                                        {{E::Utterance, "utterance"}, {E::Monologue, "monologue"}});
}

}  // namespace ql::cloud
