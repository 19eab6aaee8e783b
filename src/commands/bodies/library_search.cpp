#include "commands/bodies/library_search.hpp"

#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/library_folders.hpp"
#include "db/library_search.hpp"
#include "db/search.hpp"
#include "db/text.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::commands::bodies {
namespace {

// The ids of the projects that hold every word of the query; a failure to
// read the preferences only leaves the folders out.
std::vector<std::string> library_search_folder_ids(Call& call, const std::string& query) {
  std::vector<std::string> terms;
  for (auto piece : db::split_whitespace(query)) terms.push_back(db::unicode_lower(piece));
  if (terms.empty()) return {};
  auto preferences = recordings::load_storage_preferences(call.app().settings);
  if (!preferences) return {};
  std::vector<db::LibraryFolder> folders;
  for (const auto& p : preferences->projects) folders.push_back({p.id, p.name, p.description, p.folder_name});
  return db::matching_folder_ids(folders, terms);
}

}  // namespace

Task<Result<nlohmann::ordered_json>> search_all_recordings(Call& call) {
  auto database = call.app().state.get<db::Database>("db", call.command());
  if (!database) co_return std::unexpected(database.error());
  auto query = call.get<std::string>("query");
  auto folders = library_search_folder_ids(call, query);
  auto found = co_await db::search_all_recordings(**database, std::move(query), std::move(folders),
                                                  call.get<std::int64_t>("limit"));
  if (!found) co_return std::unexpected(found.error());
  auto out = nlohmann::ordered_json::array();
  for (const auto& r : *found) out.push_back(db::recording_to_json(r));
  co_return out;
}

}  // namespace ql::commands::bodies
