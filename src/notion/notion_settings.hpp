#pragma once
// The changes the settings view and the export dialog make to the Notion
// export defaults: each loads the record, changes it and saves it (no lock
// spans the two: overlapping changes can overwrite each other, the last
// save wins).

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "notion/notion_config.hpp"

namespace ql::notion {

// The front end's save: every member left empty keeps its field.
struct NotionConfigUpdate {
  std::optional<std::int64_t> default_connection_id;
  std::optional<std::string> default_connection_name;
  std::optional<std::string> default_workspace_name;
  std::optional<std::string> default_parent_page_id;
  std::optional<std::string> default_parent_page_title;
  std::optional<bool> include_notes;
  std::optional<bool> include_transcript;
  std::optional<bool> include_summary;
  std::optional<bool> use_default_export;
};

inline constexpr std::string_view kInvalidConnectionId = "Invalid connection ID";

// Applies `update` to `config`: names trimmed (blank clears), a blank page
// id clears the page and its title, any other is normalised. A connection id
// below 1 is refused ("Invalid connection ID"): stored, it would make every
// later load fail.
Result<void> apply_notion_config_update(NotionConfig& config, const NotionConfigUpdate& update);

Result<NotionConfig> update_notion_config(NotionConfigStore& store, const NotionConfigUpdate& update);
// Clears the connection with its names and the parent page; keeps the
// four switches.
Result<NotionConfig> clear_notion_default_connection(NotionConfigStore& store);
Result<NotionConfig> clear_notion_default_parent(NotionConfigStore& store);

}  // namespace ql::notion
