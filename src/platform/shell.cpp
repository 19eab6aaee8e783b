#include "platform/shell.hpp"

#include "json/outside.hpp"

namespace ql::platform {

std::string reply_wire_text(const Reply& reply) {
  if (reply.success) {
    // The core's own JSON text goes through as it is: parsing it into a
    // value tree would sort its members.
    const bool valid = !reply.body.empty() && nlohmann::json::accept(reply.body);
    return R"({"ok":true,"value":)" + (valid ? reply.body : std::string("null")) + "}";
  }
  // The front end shows the error as text.
  auto value = json::parse_outside(reply.body);
  std::string text = value && value->is_string() ? value->get<std::string>() : value ? reply.body : "null";
  return nlohmann::json{{"ok", false}, {"error", std::move(text)}}.dump();
}

}  // namespace ql::platform
