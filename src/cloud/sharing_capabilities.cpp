/*
 * Reads the capabilities answer by its JSON declaration and names write modes, anything but Legacy
 * as canonical.
 */
#include "cloud/sharing_capabilities.hpp"

namespace ql::cloud {

std::string_view write_mode_name(WriteMode mode) {
  return mode == WriteMode::Legacy ? "legacy" : "canonical";
}

Result<Capabilities> read_capabilities(std::string_view text) { return ::ql::json::read<Capabilities>(text); }

}  // namespace ql::cloud
