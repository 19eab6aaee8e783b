// The library's listings and plain searches (db/library_lists.hpp).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/library_lists.hpp"
#include "db/recording_queries.hpp"
#include "db_fixture.hpp"
#include "recording_rows.hpp"

namespace ql::db {
namespace {

using db::test::DbTest;
using db::test::make_recording;
using db::test::make_snippet;
using Ids = std::vector<std::string>;

class LibraryListsTest : public DbTest {
 protected:
  Database db = open();

  void insert(Recording r) {
    auto done = rt->block_on(insert_recording(db, std::move(r)));
    ASSERT_TRUE(done) << done.error().message;
  }
  // A recording created at 2025-01-<day>T10:00:00Z with a transcript and notes.
  Recording dated(std::string id, int day, std::string title = "Weekly sync") {
    Recording r = make_recording(std::move(id), std::move(title), fmt::format("2025-01-{:02}T10:00:00Z", day));
    r.transcript = "said " + r.id;
    r.notes = "notes " + r.id;
    return r;
  }
  template <class T>
  T ok(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  static Ids ids(const std::vector<Recording>& rs) {
    Ids out;
    for (const auto& r : rs) out.push_back(r.id);
    return out;
  }
  Ids page(std::int64_t limit, std::int64_t offset) {
    return ids(ok(rt->block_on(list_recordings(db, limit, offset))));
  }
};

TEST_F(LibraryListsTest, ThePageLeavesOutArchivedRecordingsAndSnippetsAndBindsLimitAndOffsetAsGiven) {
  for (int day = 1; day <= 4; ++day) insert(dated("r" + std::to_string(day), day));
  Recording snippet = make_snippet("s", "dictated");
  snippet.created_at = test::at("2025-02-01T00:00:00Z");
  insert(snippet);
  ASSERT_TRUE(rt->block_on(archive_recording(db, "r3")));

  EXPECT_EQ(page(-1, 0), (Ids{"r4", "r2", "r1"}));
  EXPECT_EQ(page(0, 0), Ids{});
  EXPECT_EQ(page(2, 0), (Ids{"r4", "r2"}));
  EXPECT_EQ(page(2, 1), (Ids{"r2", "r1"}));
  EXPECT_EQ(page(-5, -3), (Ids{"r4", "r2", "r1"}));

  // Every column comes back, with the tags in case-insensitive order.
  Recording tagged = dated("r5", 5);
  tagged.tags = {"beta", "Alpha"};
  insert(tagged);
  auto rows = ok(rt->block_on(list_recordings(db, 1, 0)));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].transcript, "said r5");
  EXPECT_EQ(rows[0].notes, "notes r5");
  EXPECT_EQ(rows[0].tags, (Ids{"Alpha", "beta"}));
}

TEST_F(LibraryListsTest, DateRangesAreInclusiveTextBoundsAndOnlyTheRecordingListLeavesOutTexts) {
  for (int day = 1; day <= 5; ++day) insert(dated("r" + std::to_string(day), day));
  ASSERT_TRUE(rt->block_on(archive_recording(db, "r2")));
  for (int day = 1; day <= 3; ++day) {
    Recording s = make_snippet("s" + std::to_string(day), "dictated");
    s.created_at = test::at(fmt::format("2025-01-{:02}T10:00:00Z", day));
    s.notes = "n";
    s.tags = {"t"};
    insert(s);
  }
  const CreatedAtRange range{"2025-01-02T10:00:00+00:00", "2025-01-04T10:00:00+00:00"};

  auto recordings = ok(rt->block_on(list_recordings_created_in(db, range, -1)));
  EXPECT_EQ(ids(recordings), (Ids{"r4", "r3", "r2"}));
  for (const auto& r : recordings) {
    EXPECT_EQ(r.transcript, std::nullopt) << r.id;
    EXPECT_EQ(r.notes, "") << r.id;
  }
  auto snippets = ok(rt->block_on(list_snippets_created_in(db, range, -1)));
  EXPECT_EQ(ids(snippets), (Ids{"s3", "s2"}));
  for (const auto& s : snippets) {
    EXPECT_EQ(s.transcript, "dictated");
    EXPECT_EQ(s.notes, "n");
    EXPECT_EQ(s.tags, Ids{});
  }
  EXPECT_EQ(ids(ok(rt->block_on(list_recordings_created_in(db, range, 1)))), Ids{"r4"});
  EXPECT_EQ(ids(ok(rt->block_on(list_recordings_created_in(db, {range.end, range.start}, -1)))), Ids{});
}

TEST_F(LibraryListsTest, TheEventLookupNeverGivesASnippetButGivesArchivedRecordings) {
  Recording snippet = make_snippet("s");
  snippet.event_id = "ev";
  insert(snippet);
  EXPECT_EQ(ok(rt->block_on(get_recording_by_event(db, "ev"))), std::nullopt);

  Recording r = dated("r", 1);
  r.event_id = "ev";
  r.tags = {"x"};
  insert(r);
  ASSERT_TRUE(rt->block_on(archive_recording(db, "r")));
  auto found = ok(rt->block_on(get_recording_by_event(db, "ev")));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, "r");
  EXPECT_TRUE(found->is_archived);
  EXPECT_EQ(found->tags, Ids{"x"});
}

TEST_F(LibraryListsTest, FolderListingsAndPlainSearchesSelectByFolderKindAndSubstring) {
  Recording main_one = dated("main", 1, "Budget 50% review");
  Recording in_a = dated("in-a", 2, "Roadmap");
  in_a.folder_id = "a";
  in_a.notes = "budget notes";
  Recording in_b = dated("in-b", 3, "Hiring");
  in_b.folder_id = "b";
  in_b.transcript = "we talked about the BUDGET at 500";
  Recording snippet = make_snippet("snip", "budget dictation");
  snippet.created_at = test::at("2025-01-04T10:00:00Z");
  snippet.tags = {"t"};
  for (auto* r : {&main_one, &in_a, &in_b, &snippet}) insert(*r);
  ASSERT_TRUE(rt->block_on(archive_recording(db, "in-b")));

  auto listed = ok(rt->block_on(list_recordings_in_folder(db, FolderFilter::folder("a"), -1)));
  EXPECT_EQ(ids(listed), Ids{"in-a"});
  EXPECT_EQ(listed[0].notes, "");
  EXPECT_EQ(listed[0].transcript, std::nullopt);
  EXPECT_EQ(ids(ok(rt->block_on(list_recordings_in_folder(db, FolderFilter::main_folder(), -1)))), Ids{"main"});
  EXPECT_EQ(ids(ok(rt->block_on(list_recordings_in_folder(db, FolderFilter::folder("nope"), -1)))), Ids{});
  EXPECT_EQ(ids(ok(rt->block_on(list_recordings_in_folder(db, FolderFilter::folder("b"), -1)))), Ids{"in-b"});

  struct Case {
    FolderFilter folder;
    std::string query;
    std::int64_t limit;
    Ids want;
  };
  const std::vector<Case> cases = {
      {FolderFilter::any_folder(), "budget", -1, {"in-b", "in-a", "main"}},  // title, notes, transcript; any case
      {FolderFilter::any_folder(), "", 2, {"in-b", "in-a"}},                // the empty query matches every row
      {FolderFilter::any_folder(), "budget", 0, {}},
      {FolderFilter::any_folder(), "50%", -1, {"in-b", "main"}},  // "%" is a wildcard: "500" matches
      {FolderFilter::any_folder(), "5_%", -1, {"in-b", "main"}},
      {FolderFilter::any_folder(), "budget review", -1, {}},  // several words must occur as one piece
      {FolderFilter::any_folder(), "Budget 50", -1, {"main"}},
      {FolderFilter::main_folder(), "budget", -1, {"main"}},
      {FolderFilter::folder("b"), "budget", -1, {"in-b"}},
      {FolderFilter::folder("a"), "hiring", -1, {}},
  };
  for (const auto& c : cases) {
    auto found = ok(rt->block_on(search_recordings_by_text(db, c.folder, c.query, c.limit)));
    EXPECT_EQ(ids(found), c.want) << "'" << c.query << "' in " << static_cast<int>(c.folder.scope) << " "
                                  << c.folder.folder_id;
    for (const auto& r : found) EXPECT_TRUE(r.transcript) << "searches carry every column";
  }
  auto snippets = ok(rt->block_on(search_snippets_by_text(db, "BUDGET", -1)));
  EXPECT_EQ(ids(snippets), Ids{"snip"});
  EXPECT_EQ(snippets[0].tags, Ids{});
  EXPECT_EQ(ids(ok(rt->block_on(search_snippets_by_text(db, "", -1)))), Ids{"snip"});
}

TEST_F(LibraryListsTest, ArchivedRecordingsComeMostRecentlyArchivedFirstThenNewest) {
  for (int day = 1; day <= 4; ++day) insert(dated("r" + std::to_string(day), day));
  Recording snippet = make_snippet("s");
  insert(snippet);
  exec(db,
       "UPDATE recordings SET is_archived = 1, archived_at = CASE id WHEN 'r1' THEN '2025-03-02T00:00:00+00:00' "
       "ELSE '2025-03-01T00:00:00+00:00' END WHERE id IN ('r1', 'r2', 'r3', 's')");

  EXPECT_EQ(ids(ok(rt->block_on(list_archived_recordings(db, -1, 0)))), (Ids{"r1", "r3", "r2"}));
  EXPECT_EQ(ids(ok(rt->block_on(list_archived_recordings(db, 1, 1)))), Ids{"r3"});
  EXPECT_EQ(ids(ok(rt->block_on(list_archived_recordings(db, 0, 0)))), Ids{});
  EXPECT_EQ(ids(ok(rt->block_on(list_archived_recordings(db, 5, -2)))), (Ids{"r1", "r3", "r2"}));
  auto first = ok(rt->block_on(list_archived_recordings(db, 1, 0)));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].notes, "");
  EXPECT_EQ(first[0].transcript, std::nullopt);
}

TEST_F(LibraryListsTest, FavouritesAndRecentListsSkipRowsTheReaderCannotRead) {
  Recording old_fav = dated("old-fav", 1);
  old_fav.is_favorite = true;
  old_fav.tags = {"b", "A"};
  Recording snippet = make_snippet("fav-snippet");
  snippet.is_favorite = true;
  snippet.visited_at = test::at("2025-02-01T00:00:00Z");
  Recording archived = dated("archived-fav", 2);
  archived.is_favorite = true;
  Recording plain = dated("plain", 3);
  for (auto* r : {&old_fav, &snippet, &archived, &plain}) insert(*r);
  ASSERT_TRUE(rt->block_on(archive_recording(db, "archived-fav")));
  // A row whose duration is text cannot be read into a record.
  Recording broken = dated("broken", 4);
  broken.is_favorite = true;
  broken.visited_at = test::at("2024-06-01T00:00:00Z");
  insert(broken);
  exec(db, "UPDATE recordings SET duration = 'long' WHERE id = 'broken'");

  auto favourites = ok(rt->block_on(list_favorite_recordings(db)));
  EXPECT_EQ(ids(favourites), (Ids{"fav-snippet", "archived-fav", "old-fav"}));
  EXPECT_EQ(favourites.back().tags, (Ids{"A", "b"}));
  EXPECT_EQ(ids(ok(rt->block_on(list_recent_recordings(db, 2)))), (Ids{"plain", "archived-fav"}));
  EXPECT_EQ(ids(ok(rt->block_on(list_recent_recordings(db, -1)))), (Ids{"plain", "archived-fav", "old-fav"}));
  // The page, unlike these lists, fails on the row.
  EXPECT_FALSE(rt->block_on(list_recordings(db, -1, 0)));
}

}  // namespace
}  // namespace ql::db
