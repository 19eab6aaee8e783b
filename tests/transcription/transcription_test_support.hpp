#pragma once
// A recordings database in a temporary folder on a manual runtime, for the
// live transcript tests.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "db/db_fixture.hpp"

namespace ql::transcription::test {

// The database fixture's runtime, folder and database, with the rows and
// files the live transcript code writes.
class TranscriptDbTest : public db::test::DbTest {
 protected:
  std::optional<db::Database> db;

  void SetUp() override { db = open(); }

  void add_recording(const std::string& id, std::optional<std::string> transcript = std::nullopt) {
    auto insert = [id, transcript](db::Connection& c) -> Result<std::int64_t> {
      auto st = QL_TRY(c.prepare("INSERT INTO recordings (id, title, transcript) VALUES (?1, 'Meeting', ?2)"));
      st.bind_all(id, transcript);
      return st.execute();
    };
    auto r = rt->block_on(db->run(std::move(insert)));
    ASSERT_TRUE(r) << r.error().message;
  }

  // The row's transcript column; nullopt for NULL or no row.
  std::optional<std::string> transcript_of(const std::string& id) {
    auto select = [id](db::Connection& c) -> Result<std::optional<std::string>> {
      auto st = QL_TRY(c.prepare("SELECT transcript FROM recordings WHERE id = ?1"));
      st.bind_all(id);
      auto rows = QL_TRY(st.query_all());
      if (rows.empty()) return std::nullopt;
      const auto& v = rows[0].at(0);
      if (auto* s = std::get_if<std::string>(&v)) return *s;
      return std::nullopt;
    };
    auto r = rt->block_on(db->run(std::move(select)));
    EXPECT_TRUE(r);
    return r ? *r : std::nullopt;
  }

  static std::optional<std::string> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

}  // namespace ql::transcription::test
