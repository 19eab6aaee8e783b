#pragma once
// Bodies of the Notion commands: the export defaults kept by the managed
// notion::NotionConfigStore (run on the blocking pool), and the cloud's
// Notion export, page search, connect address and connection list.

#include <string>
#include <vector>

#include "commands/command.hpp"
#include "core/nlohmann.hpp"
#include "notion/notion_config.hpp"
#include "notion/notion_records.hpp"

namespace ql::commands::bodies {

Task<Result<notion::NotionConfigStatus>> get_notion_config_status(Call& call);
Task<Result<notion::NotionConfigStatus>> save_notion_config(Call& call);
Task<Result<notion::NotionConfigStatus>> clear_notion_default_connection(Call& call);
Task<Result<notion::NotionConfigStatus>> clear_notion_default_parent(Call& call);
Task<Result<void>> delete_notion_config(Call& call);

Task<Result<notion::NotionPageCreated>> create_notion_page(Call& call);
Task<Result<std::vector<notion::NotionPage>>> search_notion_pages(Call& call);
// The address that connects a Notion workspace.
Task<Result<std::string>> get_notion_oauth_url(Call& call);
Task<Result<std::vector<notion::NotionConnection>>> list_notion_connections(Call& call);

}  // namespace ql::commands::bodies
