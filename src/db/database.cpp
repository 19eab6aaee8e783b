/*
 * Finds the database folder, creates it, opens a connection pool on the file and runs the schema
 * sequence before a caller gets a handle. init_database blocks on open_database, which passes the
 * default folder to open_database_in, where the work is done. Errors travel up as Result values
 * until init_database logs them and returns null.
 */
#include "db/database.hpp"

#include <fmt/format.h>

#include <system_error>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "db/library_folders.hpp"
#include "db/schema.hpp"

namespace ql::db {

namespace fs = std::filesystem;

fs::path database_folder_for(std::string_view identifier, const KnownFolders& folders) {
  if (identifier == kAppIdentifier) {
    if (folders.local_app_data) return *folders.local_app_data / kAppIdentifier;
    if (folders.roaming_app_data) {
      const fs::path legacy = *folders.roaming_app_data / kLegacyDatabaseFolder;
      // An earlier location, used where it lies when the file is there.
      std::error_code ec;
      // With the error_code overload a failed check counts as no file instead of throwing, and the
      // choice goes on below.
      if (fs::exists(legacy / kDatabaseFileName, ec)) return legacy;
    }
  }
  if (folders.app_data) return *folders.app_data;
  if (folders.roaming_app_data) return *folders.roaming_app_data / fs::path(identifier);
  return fs::path(".") / fs::path(identifier);
}

KnownFolders platform_known_folders() {
  const auto data = data_home();
  KnownFolders f;
  f.local_app_data = data;
  f.roaming_app_data = data;
  // Unlike the two roots above, this path already ends in the identifier, so database_folder_for
  // returns it unchanged.
  if (data) f.app_data = *data / kAppIdentifier;
  return f;
}

fs::path database_path() { return database_folder_for(kAppIdentifier, platform_known_folders()); }

Task<Result<Database>> open_database_in(Runtime& rt, fs::path folder, OpenOptions options) {
  std::error_code ec;
  // A folder that already exists is no error, so later starts pass through here as well.
  fs::create_directories(folder, ec);
  if (ec) {
    co_return fail(fmt::format("failed to create database folder {}: {}", folder.string(), ec.message()));
  }
  ConnectOptions connect;
  connect.file = folder / kDatabaseFileName;
  QL_DEBUG("", "opening {}", connection_string(connect.file));
  // (co_await inside QL_CO_TRY trips g++ 12, hence the plain checks.)
  auto pool = co_await ConnectionPool::connect(rt, connect, options.pool);
  if (!pool) co_return std::unexpected(pool.error());
  auto schema = co_await run_schema_sequence(**pool, options.load_library_layout);
  if (!schema) co_return std::unexpected(schema.error());
  // The pool is handed over only once the schema sequence has succeeded; a failure returns
  // earlier, so no caller gets a Database with a half-prepared schema.
  co_return Database(std::move(*pool));
}

Task<Result<Database>> open_database(Runtime& rt, OpenOptions options) {
  return open_database_in(rt, database_path(), std::move(options));
}

std::shared_ptr<Database> init_database(Runtime& rt, SettingsStores& stores, OpenOptions options) {
  // A loader set by the caller wins; stores is used only when there is none.
  if (!options.load_library_layout) options.load_library_layout = storage_library_layout_loader(stores);
  // The one-time rebuild of an older library's full-text index runs in the
  // background after start-up (run_fts_prefix_rebuild), so the opening keeps
  // the usual bound of a blocking wait.
  auto opened = rt.block_on(open_database(rt, std::move(options)));
  if (!opened) {
    QL_ERROR("", "Failed to initialize database: {}", opened.error().message);
    return nullptr;
  }
  QL_INFO("", "Database initialized successfully");
  return std::make_shared<Database>(std::move(*opened));
}

}  // namespace ql::db
