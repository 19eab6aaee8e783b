/*
 * Turns the arguments of a search or listing call into one query on the managed database and
 * returns its rows. The plain searches and the folder listings differ in the folder filter they
 * build, so two helpers carry the shared query. The search over everything first matches the words
 * of the query against the project folders of the storage preferences, then passes the ids found
 * along with the text.
 */
#include "commands/bodies/library_search.hpp"

#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/library_folders.hpp"
#include "db/library_lists.hpp"
#include "db/library_search.hpp"
#include "db/search.hpp"
#include "db/text.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::commands::bodies {
namespace {

db::Database& search_db(Call& call) { return *call.state<db::Database>("db"); }

// The ids of the projects that hold every word of the query; a failure to
// read the preferences only leaves the folders out.
std::vector<std::string> library_search_folder_ids(Call& call, const std::string& query) {
  // Cut at white space and lower-cased one by one, so "Team Alpha" asks for "team" and "alpha".
  std::vector<std::string> terms;
  for (auto piece : db::split_whitespace(query)) terms.push_back(db::unicode_lower(piece));
  // Without a word to look for, "holds every word" would be true of every folder, so a blank query
  // matches none and the preferences stay unread.
  if (terms.empty()) return {};
  auto preferences = recordings::load_storage_preferences(call.app().settings);
  if (!preferences) return {};
  std::vector<db::LibraryFolder> folders;
  for (const auto& p : preferences->projects) folders.push_back({p.id, p.name, p.description, p.folder_name});
  return db::matching_folder_ids(folders, terms);
}

// The filter is taken by value because the callers are plain functions that return this task: a
// reference to their temporary would dangle once they return.
Task<Result<std::vector<db::Recording>>> search_by_text(Call& call, db::FolderFilter folder) {
  co_return co_await db::search_recordings_by_text(search_db(call), std::move(folder), call.get<std::string>("query"),
                                                   call.get<std::int64_t>("limit"));
}

Task<Result<std::vector<db::Recording>>> list_in_folder(Call& call, db::FolderFilter folder) {
  co_return co_await db::list_recordings_in_folder(search_db(call), std::move(folder), call.get<std::int64_t>("limit"));
}

}  // namespace

Task<Result<std::vector<db::Recording>>> search_all_recordings(Call& call) {
  auto query = call.get<std::string>("query");
  // Has to come before the next statement, which moves the query away.
  auto folders = library_search_folder_ids(call, query);
  co_return co_await db::search_all_recordings(search_db(call), std::move(query), std::move(folders),
                                               call.get<std::int64_t>("limit"));
}

Task<Result<std::vector<db::Recording>>> search_snippets(Call& call) {
  co_return co_await db::search_snippets_by_text(search_db(call), call.get<std::string>("query"),
                                                 call.get<std::int64_t>("limit"));
}

Task<Result<std::vector<db::Recording>>> search_recordings(Call& call) {
  return search_by_text(call, db::FolderFilter::any_folder());
}

Task<Result<std::vector<db::Recording>>> search_recordings_in_main_folder(Call& call) {
  return search_by_text(call, db::FolderFilter::main_folder());
}

Task<Result<std::vector<db::Recording>>> search_recordings_in_folder(Call& call) {
  // The folder id is read here, before the helper's coroutine is made; the helper itself reads the
  // query and the limit.
  return search_by_text(call, db::FolderFilter::folder(call.get<std::string>("folderId")));
}

Task<Result<std::vector<db::Recording>>> list_recordings_in_main_folder(Call& call) {
  return list_in_folder(call, db::FolderFilter::main_folder());
}

Task<Result<std::vector<db::Recording>>> list_recordings_in_folder(Call& call) {
  return list_in_folder(call, db::FolderFilter::folder(call.get<std::string>("folderId")));
}

}  // namespace ql::commands::bodies
