#define QL_LOG_TARGET "quillory_recorder_lib::commands::db"
#include "commands/bodies/database_repair.hpp"

#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/fts_repair.hpp"

namespace ql::commands::bodies {

Task<Result<std::string>> repair_database(Call& call) {
  QL_INFO("", "Starting database repair...");
  auto repaired = co_await db::repair_fts(*call.state<db::Database>("db"));
  if (!repaired) co_return std::unexpected(repaired.error());
  QL_INFO("", "Database repair complete");
  co_return std::string("Database repaired successfully");
}

}  // namespace ql::commands::bodies
