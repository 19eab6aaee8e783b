#define QL_LOG_TARGET "quillory_recorder_lib::commands::db"
#include "commands/bodies/database_repair.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/fts_repair.hpp"
#include "db/recording_relocation.hpp"

namespace ql::commands::bodies {

namespace {

// How many ids of unrepaired recordings the reply names.
constexpr std::size_t kNamedUnrepaired = 10;

}  // namespace

Task<Result<std::string>> repair_database(Call& call) {
  QL_INFO("", "Starting database repair...");
  db::Database& database = *call.state<db::Database>("db");
  auto repaired = co_await db::repair_fts(database);
  if (!repaired) co_return std::unexpected(repaired.error());
  // Rows whose folder moved away (a recordings folder moved by hand) name
  // their folder again; those whose files are nowhere are said, not passed
  // over as repaired.
  auto relocated = co_await db::relocate_missing_recording_folders(call.app().settings, database);
  if (!relocated) co_return std::unexpected(relocated.error());
  if (!relocated->relocated.empty())
    QL_INFO("", "Found the moved folders of {} recordings", relocated->relocated.size());
  if (const auto& missing = relocated->missing; !missing.empty()) {
    const std::size_t named = std::min(missing.size(), kNamedUnrepaired);
    std::string ids = fmt::format("{}", fmt::join(missing.begin(), missing.begin() + static_cast<std::ptrdiff_t>(named), ", "));
    if (missing.size() > named) ids += fmt::format(" and {} more", missing.size() - named);
    QL_WARN("", "Database repair could not find the files of {} recordings", missing.size());
    co_return fail(fmt::format(
        "The search index was repaired, but the files of {} recording{} could not be found in any recordings folder "
        "this program knows: {}. If you moved them, choose their folder as the recordings folder and repair again.",
        missing.size(), missing.size() == 1 ? "" : "s", ids));
  }
  QL_INFO("", "Database repair complete");
  co_return std::string("Database repaired successfully");
}

}  // namespace ql::commands::bodies
