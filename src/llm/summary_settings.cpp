// Reads and writes two on/off switches in "settings.json" through one shared reader and one shared
// writer, which open the store anew on each call. The functions for each switch add just its key
// and, for a read, its default or, for a write, the log line.
#define QL_LOG_TARGET "quillory_recorder_lib::llm"
#include "llm/summary_settings.hpp"

#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "platform/app_settings.hpp"

namespace ql::llm {

namespace {

const char* enabled_word(bool enabled) { return enabled ? "enabled" : "disabled"; }

Result<void> write_switch(SettingsStores& settings, std::string_view key, bool enabled) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, "settings.json"));
  store->set(key, enabled);
  // A JSON exception thrown by the save becomes a failed Result, so callers have the same kind of
  // error to handle as for a failed open.
  try {
    return store->save();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Result<bool> read_bool_setting(SettingsStores& settings, std::string_view key, bool fallback) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, "settings.json"));
  // No conversion is tried: a stored 1 or a "true" in quotes gives `fallback`.
  if (auto value = store->get(key); value && value->is_boolean()) return value->get<bool>();
  return fallback;
}

Result<bool> read_auto_summarize(SettingsStores& settings) {
  return read_bool_setting(settings, "auto_summarize", false);
}

Result<bool> read_auto_generate_titles(SettingsStores& settings) {
  return read_bool_setting(settings, "auto_generate_titles", true);
}

Result<void> set_auto_summarize(SettingsStores& settings, bool enabled) {
  QL_TRY(write_switch(settings, "auto_summarize", enabled));
  QL_INFO("", "Auto-summarize {}", enabled_word(enabled));
  return {};
}

Result<void> set_auto_generate_titles(SettingsStores& settings, bool enabled) {
  QL_TRY(write_switch(settings, "auto_generate_titles", enabled));
  QL_INFO("", "Auto-generate titles {}", enabled_word(enabled));
  return {};
}

}  // namespace ql::llm
