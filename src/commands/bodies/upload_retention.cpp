#include "commands/bodies/upload_retention.hpp"

#include "app/settings_values.hpp"

namespace ql::commands::bodies {
namespace {

constexpr const char* kRetentionKey = "verified_upload_local_retention";

}  // namespace

Result<std::string> get_verified_upload_local_retention(Call& call) {
  auto stored = QL_TRY(app::read_settings_value(call.app().settings, kRetentionKey));
  if (stored && stored->is_string()) {
    const auto& text = stored->get_ref<const std::string&>();
    if (text == "ask" || text == "keep" || text == "delete") return text;
  }
  return std::string("ask");
}

Result<void> set_verified_upload_local_retention(Call& call) {
  return app::write_settings_value(call.app().settings, kRetentionKey, call.get<std::string>("retention"));
}

}  // namespace ql::commands::bodies
