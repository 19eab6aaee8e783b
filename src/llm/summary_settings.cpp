#define QL_LOG_TARGET "quillory_recorder_lib::llm"
#include "llm/summary_settings.hpp"

#include "app/settings_values.hpp"
#include "core/logger.hpp"

namespace ql::llm {

namespace {

const char* enabled_word(bool enabled) { return enabled ? "enabled" : "disabled"; }

}  // namespace

Result<bool> read_bool_setting(platform::AppHandle& app, std::string_view key, bool fallback) {
  auto value = QL_TRY(app::read_settings_value(app, key));
  if (value && value->is_boolean()) return value->get<bool>();
  return fallback;
}

Result<bool> read_auto_summarize(platform::AppHandle& app) { return read_bool_setting(app, "auto_summarize", false); }

Result<bool> read_auto_generate_titles(platform::AppHandle& app) {
  return read_bool_setting(app, "auto_generate_titles", true);
}

Result<void> set_auto_summarize(platform::AppHandle& app, bool enabled) {
  QL_TRY(app::write_settings_value(app, "auto_summarize", enabled));
  QL_INFO("", "Auto-summarize {}", enabled_word(enabled));
  return {};
}

Result<void> set_auto_generate_titles(platform::AppHandle& app, bool enabled) {
  QL_TRY(app::write_settings_value(app, "auto_generate_titles", enabled));
  QL_INFO("", "Auto-generate titles {}", enabled_word(enabled));
  return {};
}

}  // namespace ql::llm
