#pragma once
// Opens databases in a temporary folder on a manual runtime, and reads the
// log lines the database layer wrote.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/logger.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::db::test {

// A library exactly as the first opening of a new file leaves it, made once
// per test program by that opening itself. Most cases need an empty, up to
// date library rather than to watch one being created; starting from a copy
// spares them the creation of every table, index and trigger (most of an
// opening under the sanitizers). The schema tests create theirs for real
// (DbTest::open_new).
inline const std::filesystem::path& migrated_library_template() {
  static const ql::test::TempDir folder;
  static const std::filesystem::path file = [] {
    // Silent, whatever the running case captures: the lines of this opening
    // belong to no case.
    ql::test::LoggerStateScope logger;
    log::set_debug_logging(false);
    {
      auto rt = Runtime::manual();
      auto db = rt->block_on(open_database_in(*rt, folder.path()));
      if (!db) throw std::runtime_error("the library template could not be made: " + db.error().message);
    }
    // The last connection closed wrote the log back into the file: the file alone is the library.
    const auto made = folder.path() / kDatabaseFileName;
    if (std::filesystem::exists(made.string() + "-wal"))
      throw std::runtime_error("the library template still has a write-ahead log");
    return made;
  }();
  return file;
}

// Puts a copy of the migrated template in `folder` (created when missing)
// unless it already holds a library; the next opening there then finds an
// up-to-date file.
inline void seed_library(const std::filesystem::path& folder) {
  const auto file = folder / kDatabaseFileName;
  if (std::filesystem::exists(file)) return;
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(migrated_library_template(), file);
}

class DbTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = Runtime::manual();
  ql::test::TempDir dir;

  // Opens the library in `dir`; a folder without one gets a copy of the
  // migrated template first.
  Database open(OpenOptions options = {}) {
    seed_library(dir.path());
    return open_new(std::move(options));
  }
  // Opens the library in `dir` as it is, creating a new file when none is there.
  Database open_new(OpenOptions options = {}) {
    auto db = rt->block_on(open_database_in(*rt, dir.path(), std::move(options)));
    EXPECT_TRUE(db) << (db ? "" : db.error().message);
    return std::move(*db);
  }

  // A plain connection to the same file, outside the pool.
  Connection raw() {
    auto c = Connection::open(dir.path() / kDatabaseFileName, {});
    EXPECT_TRUE(c);
    return std::move(*c);
  }

  template <class F>
  auto run(Database& db, F fn) {
    return rt->block_on(db.run(std::move(fn)));
  }

  std::vector<Row> query(Database& db, std::string sql) {
    auto rows = run(db, [sql](Connection& c) -> Result<std::vector<Row>> {
      auto st = QL_TRY(c.prepare(sql));
      return st.query_all();
    });
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().message);
    return rows ? *rows : std::vector<Row>{};
  }

  void exec(Database& db, std::string sql) {
    auto r = run(db, [sql](Connection& c) { return c.execute_script(sql); });
    ASSERT_TRUE(r) << r.error().message;
  }
};

// The process logger at info level from construction on, and the lines it
// writes after; the logger is put back at the end.
class LogMarkAtInfo {
 public:
  LogMarkAtInfo() {
    log::set_debug_logging(true);
    mark_.emplace();
  }
  std::vector<std::string> lines() const { return mark_->lines_since(); }

 private:
  ql::test::LoggerStateScope logger_;
  std::optional<ql::test::LogMark> mark_;
};

inline LogMarkAtInfo log_mark() { return {}; }

// Texts of words drawn from a vocabulary by a fixed pseudo-random sequence,
// the same in every run: small vocabularies give full-text fixtures where
// prefixes match many words and ranks tie.
class WordPicker {
 public:
  WordPicker(std::vector<std::string> words, std::uint64_t seed) : words_(std::move(words)), state_(seed) {}
  // `n` words separated by single spaces.
  std::string operator()(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
      out += (i ? " " : "") + words_[(state_ >> 33) % words_.size()];
    }
    return out;
  }

 private:
  std::vector<std::string> words_;
  std::uint64_t state_;
};

inline std::vector<std::string> log_lines_since(const LogMarkAtInfo& mark) { return mark.lines(); }

}  // namespace ql::db::test
