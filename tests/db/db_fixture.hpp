#pragma once
// Opens databases in a temporary folder on a manual runtime, and reads the
// log lines the database layer wrote.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/logger.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::db::test {

class DbTest : public ::testing::Test {
 protected:
  std::unique_ptr<Runtime> rt = Runtime::manual();
  ql::test::TempDir dir;

  Database open(OpenOptions options = {}) {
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
