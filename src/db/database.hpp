#pragma once
// The local recordings database: where "recordings.db" lives, opening it
// through the connection pool, and the shared handle the rest of the
// program queries through.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/library_folders.hpp"
#include "core/settings_store.hpp"
#include "db/pool.hpp"

namespace ql::db {

inline constexpr const char* kDatabaseFileName = "recordings.db";
// The folder of an earlier location of the database, under the roaming
// application data folder.
inline constexpr const char* kLegacyDatabaseFolder = "quillory-recorder";

// The handle of the open database: the connection pool. One per process,
// shared; never closed explicitly. Safe for concurrent use by multiple
// tasks and threads.
class Database {
 public:
  explicit Database(std::shared_ptr<ConnectionPool> pool) : pool_(std::move(pool)) {}

  ConnectionPool& pool() const { return *pool_; }
  Clock& clock() const { return pool_->clock(); }
  // Borrows a connection and runs fn(Connection&) on the blocking pool.
  template <class F>
  auto run(F fn) const {
    return pool_->run(std::move(fn));
  }

 private:
  std::shared_ptr<ConnectionPool> pool_;
};

// The folders the location rule looks at; nullopt when not resolvable.
struct KnownFolders {
  std::optional<std::filesystem::path> local_app_data;
  std::optional<std::filesystem::path> roaming_app_data;
  // The shell's application data folder for the identifier.
  std::optional<std::filesystem::path> app_data;
};

// The folder that holds "recordings.db" for `identifier`. Only the exact
// identifier "com.quillory.recorder" uses the local application data folder,
// or else an existing database in the roaming folder's "quillory-recorder".
// Never fails.
std::filesystem::path database_folder_for(std::string_view identifier, const KnownFolders& folders);
// The known folders of this platform: every application data folder is the
// XDG data home.
KnownFolders platform_known_folders();
// database_folder_for the program's identifier and the platform's folders.
std::filesystem::path database_path();

struct OpenOptions {
  // Storage preferences for the folder back-fill; none skips it.
  LibraryLayoutLoader load_library_layout;
  PoolOptions pool;
};

// Creates `folder`, opens "recordings.db" in it through a new pool, and runs
// the schema sequence. Errors carry the file-system or database text.
Task<Result<Database>> open_database_in(Runtime& rt, std::filesystem::path folder, OpenOptions options = {});
// open_database_in the folder of database_path().
Task<Result<Database>> open_database(Runtime& rt, OpenOptions options = {});
// Runs open_database to completion, blocking the calling thread (never a
// runtime worker). Logs the outcome; none on failure. This is the program's
// start-up opening: without a loader in `options`, old recordings are
// assigned to their folders from the storage preferences of the app's
// settings in `stores` (storage_library_layout_loader).
std::shared_ptr<Database> init_database(Runtime& rt, SettingsStores& stores, OpenOptions options = {});

}  // namespace ql::db
