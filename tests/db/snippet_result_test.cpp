/*
 * Covers reading a warning back from stored outcome metadata, and storing a finished snippet's
 * text. The first test feeds raw metadata text to has_warning_dictation_outcome. The second saves
 * through save_snippet_result and reads the row back with get_recording, since the returned bool
 * only tells whether a row was written.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/recording_queries.hpp"
#include "db/snippet_outcome.hpp"
#include "db_fixture.hpp"
#include "recording_rows.hpp"

namespace ql::db {
namespace {

using db::test::at;
using db::test::DbTest;
using db::test::make_recording;
using db::test::make_snippet;

TEST(SnippetWarningTest, OnlyAStoredWarningOutcomeCounts) {
  struct Case {
    std::optional<std::string> stored;
    bool warning;
  };
  // The status must be a string inside a dictationOutcome object. The same word in an array, or as
  // the outcome itself, does not count, and text that is no JSON gives false instead of an error.
  const std::vector<Case> cases = {
      {std::nullopt, false},
      {"not json", false},
      {R"({"dictationOutcome":{"status":"succeeded_with_warning"}})", true},
      {R"({"dictationOutcome":{"status":"succeeded"}})", false},
      {R"({"dictationOutcome":{"status":["succeeded_with_warning"]}})", false},
      {R"({"dictationOutcome":"succeeded_with_warning"})", false},
      {R"(["succeeded_with_warning"])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_warning_dictation_outcome(c.stored), c.warning) << c.stored.value_or("<null>");
}

class SnippetResultTest : public DbTest {
 protected:
  Database db = open();
};

TEST_F(SnippetResultTest, StoresTheTextOnSnippetsOnly) {
  Recording snippet = make_snippet("s");
  // Given a value first, so that the save below has something to clear.
  snippet.source_app = "Old app";
  ASSERT_TRUE(rt->block_on(insert_recording(db, snippet)));
  ASSERT_TRUE(rt->block_on(insert_recording(db, make_recording("r"))));

  EXPECT_TRUE(rt->block_on(save_snippet_result(db, "s", "Hello.", std::nullopt, "formal")).value());
  const Recording s = rt->block_on(get_recording(db, "s")).value().value();
  EXPECT_EQ(s.notes, "Hello.");
  EXPECT_EQ(s.source_app, std::nullopt);  // a missing app clears the stored one
  EXPECT_EQ(s.dictation_tone, "formal");
  EXPECT_EQ(s.visited_at, at("2023-11-14T22:13:20Z"));

  // A recording is never turned into a snippet, and an unknown id is no error.
  EXPECT_FALSE(rt->block_on(save_snippet_result(db, "r", "Hello.", "App", std::nullopt)).value());
  const Recording r = rt->block_on(get_recording(db, "r")).value().value();
  EXPECT_EQ(r.kind, "recording");
  // Still empty, so the refused save left no part of its text behind.
  EXPECT_EQ(r.notes, "");
  EXPECT_FALSE(rt->block_on(save_snippet_result(db, "nobody", "x", std::nullopt, std::nullopt)).value());
}

}  // namespace
}  // namespace ql::db
