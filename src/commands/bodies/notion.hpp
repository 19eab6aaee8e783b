#pragma once
// Bodies of the Notion commands: the export defaults kept by the managed
// notion::NotionConfigStore (run on the blocking pool), and the cloud's
// Notion export, page search, connect address and connection list.

#include "commands/command.hpp"
#include "core/nlohmann.hpp"
#include "notion/notion_config.hpp"

namespace ql::commands::bodies {

Task<Result<notion::NotionConfigStatus>> get_notion_config_status(Call& call);
Task<Result<notion::NotionConfigStatus>> save_notion_config(Call& call);
Task<Result<notion::NotionConfigStatus>> clear_notion_default_connection(Call& call);
Task<Result<notion::NotionConfigStatus>> clear_notion_default_parent(Call& call);
Task<Result<void>> delete_notion_config(Call& call);

Task<Result<nlohmann::ordered_json>> create_notion_page(Call& call);
Task<Result<nlohmann::ordered_json>> search_notion_pages(Call& call);
Task<Result<nlohmann::ordered_json>> get_notion_oauth_url(Call& call);
Task<Result<nlohmann::ordered_json>> list_notion_connections(Call& call);

}  // namespace ql::commands::bodies
