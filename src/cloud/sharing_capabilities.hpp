#pragma once
// The collection-sharing capabilities answer: how the Collection's sharing
// is written (the legacy or the canonical way) and whether the user may
// manage it. Read from the reply text.

#include <string_view>

#include "core/error.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

enum class WriteMode { Legacy, Canonical };
std::string_view write_mode_name(WriteMode mode);  // "legacy", "canonical"
inline auto json_declaration(std::type_identity<WriteMode>) {
  return json::decl::enumeration<WriteMode>("WriteMode",
                                            {{WriteMode::Legacy, "legacy"}, {WriteMode::Canonical, "canonical"}});
}

// The collection-sharing capabilities answer.
struct Capabilities {
  WriteMode write_mode = WriteMode::Legacy;
  bool can_manage = false;
  bool operator==(const Capabilities&) const = default;
};
inline auto json_declaration(std::type_identity<Capabilities>) {
  using namespace json::decl;
  return record<Capabilities>("Capabilities", field("writeMode", &Capabilities::write_mode),
                              field("canManage", &Capabilities::can_manage));
}

// Reads the answer from JSON text (errors carry their line and column): an
// object (other members skipped, each member at most once) or an array of the two values in member order. The
// write mode is "legacy" / "canonical", or an object whose only member is
// one of those names with the value null.
Result<Capabilities> read_capabilities(std::string_view text);

}  // namespace ql::cloud
