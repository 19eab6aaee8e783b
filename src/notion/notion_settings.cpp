/*
 * Edits the stored Notion defaults in three steps: load the record, change the copy in memory,
 * save it. The functions that take a store pass their edit to one shared helper. An edit that
 * fails returns before the save, so the stored record stays as it was.
 */
#include "notion/notion_settings.hpp"

#include "core/text.hpp"

namespace ql::notion {
namespace {

void set_trimmed(std::optional<std::string>& field, const std::optional<std::string>& given) {
  if (!given) return;
  const auto trimmed = text::trim_white_space(*given);
  if (trimmed.empty())
    field.reset();
  else
    field = std::string(trimmed);
}

Result<NotionConfig> change(NotionConfigStore& store, auto&& edit) {
  auto config = QL_TRY(store.load());
  QL_TRY(edit(config));
  QL_TRY(store.persist(config));
  // persist() received its own copy and wrote version 1 there, so this copy is brought level with
  // what was stored before it is returned.
  config.storage_version = 1;
  return config;
}

}  // namespace

// A failure can leave `config` partly changed: an unusable page id is found only after the names
// and switches are set. Callers must then drop the record, as the helper above does.
Result<void> apply_notion_config_update(NotionConfig& config, const NotionConfigUpdate& update) {
  if (update.default_connection_id) {
    if (*update.default_connection_id < 1) return fail(std::string(kInvalidConnectionId));
    config.default_connection_id = update.default_connection_id;
  }
  set_trimmed(config.default_connection_name, update.default_connection_name);
  set_trimmed(config.default_workspace_name, update.default_workspace_name);
  if (update.include_notes) config.include_notes = *update.include_notes;
  if (update.include_transcript) config.include_transcript = *update.include_transcript;
  if (update.include_summary) config.include_summary = *update.include_summary;
  if (update.use_default_export) config.use_default_export = *update.use_default_export;
  if (update.default_parent_page_id) {
    const auto trimmed = text::trim_white_space(*update.default_parent_page_id);
    // Blank is handled here because normalize_notion_page_id would answer it with an error instead
    // of clearing the page.
    if (trimmed.empty()) {
      config.default_parent_page_id.reset();
      config.default_parent_page_title.reset();
    } else {
      config.default_parent_page_id = QL_TRY(normalize_notion_page_id(trimmed));
    }
  }
  set_trimmed(config.default_parent_page_title, update.default_parent_page_title);
  return {};
}

Result<NotionConfig> update_notion_config(NotionConfigStore& store, const NotionConfigUpdate& update) {
  return change(store, [&](NotionConfig& config) { return apply_notion_config_update(config, update); });
}

Result<NotionConfig> clear_notion_default_connection(NotionConfigStore& store) {
  // This edit cannot fail, so an error comes from the load or the save.
  return change(store, [](NotionConfig& config) -> Result<void> {
    config.default_connection_id.reset();
    config.default_connection_name.reset();
    config.default_workspace_name.reset();
    config.default_parent_page_id.reset();
    config.default_parent_page_title.reset();
    return {};
  });
}

Result<NotionConfig> clear_notion_default_parent(NotionConfigStore& store) {
  return change(store, [](NotionConfig& config) -> Result<void> {
    config.default_parent_page_id.reset();
    config.default_parent_page_title.reset();
    return {};
  });
}

}  // namespace ql::notion
