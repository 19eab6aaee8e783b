/*
 * Folds the outcome of a dictated snippet into a recording's stored JSON metadata and checks the
 * result. The first tests call merge_snippet_outcome directly with the old text, the new outcome
 * and a fixed time, then look at the new text and the optional provider it returns. The fixture's
 * tests go through save_snippet_outcome and read the row back, which also covers the rows it must
 * skip and saves that overlap.
 */
#include <gtest/gtest.h>

#include "core/nlohmann.hpp"

#include "db/recording_queries.hpp"
#include "db/snippet_outcome.hpp"
#include "db_fixture.hpp"
#include "recording_rows.hpp"

namespace ql::db::test {
namespace {

using db::test::at;
using db::test::DbTest;
using db::test::make_recording;
using db::test::make_snippet;
using nlohmann::json;

// Stage, error code and message stay fixed, so a case varies just the status, the backend and
// whether this is a retry.
SnippetOutcome outcome(std::string status, std::optional<std::string> backend = std::nullopt, bool retry = false) {
  return SnippetOutcome{std::move(status), "transcribe", std::nullopt, "", std::move(backend), retry};
}

TEST(MergeSnippetOutcomeTest, BuildsOrKeepsTheMetadataObject) {
  const UtcTime now = at("2024-03-01T12:00:00.5Z");
  struct Case {
    std::optional<std::string> stored;
    json expected_base;  // members besides "dictationOutcome"
  };
  const json fresh = {{"debugKind", "snippet-trigger"}, {"reason", "Snippet trigger metadata was unavailable."}};
  auto with_legacy = [&](const std::string& text) {
    json j = fresh;
    j["legacyDebugPayload"] = text;
    return j;
  };
  // Only a stored JSON object is kept as the base. Null or blank text gives the fresh object, and
  // other text, even valid JSON such as [1,2], goes into legacyDebugPayload with its spaces. In
  // the last case the old dictationOutcome is replaced while debugKind and z survive.
  const std::vector<Case> cases = {
      {std::nullopt, fresh},
      {"   ", fresh},
      {"not json {", with_legacy("not json {")},
      {"[1,2]", with_legacy("[1,2]")},
      {"\"text\"", with_legacy("\"text\"")},
      {" legacy ", with_legacy(" legacy ")},
      {R"({"debugKind":"meeting","z":[1],"dictationOutcome":"old"})", json{{"debugKind", "meeting"}, {"z", {1}}}},
  };
  for (const auto& c : cases) {
    auto write = merge_snippet_outcome(c.stored, outcome("failed"), now);
    json got = json::parse(write.metadata);
    ASSERT_TRUE(got.contains("dictationOutcome")) << write.metadata;
    // With the outcome taken out, the rest is compared as a whole, so a lost or an extra member
    // fails the case.
    got.erase("dictationOutcome");
    EXPECT_EQ(got, c.expected_base) << c.stored.value_or("<null>");
  }

  // With nothing stored the count starts at 0, so a retry writes 1. The absent backend is written
  // as null, not left out.
  auto write = merge_snippet_outcome(std::nullopt, SnippetOutcome{"failed", "paste", "E1", "msg", std::nullopt, true},
                                     now);
  // Compact, members in ascending byte order.
  EXPECT_EQ(write.metadata,
            R"({"debugKind":"snippet-trigger","dictationOutcome":{"backend":null,"code":"E1","message":"msg",)"
            R"("occurredAt":"2024-03-01T12:00:00.500+00:00","retryCount":1,"stage":"paste","status":"failed"},)"
            R"("reason":"Snippet trigger metadata was unavailable."})");
  EXPECT_EQ(write.provider, std::nullopt);
}

TEST(MergeSnippetOutcomeTest, CarriesRetryCountAndBackendFromTheEarlierOutcome) {
  const UtcTime now = at("2024-03-01T12:00:00Z");
  auto stored_with = [](const json& earlier) { return json{{"dictationOutcome", earlier}}.dump(); };
  struct Case {
    json earlier;
    bool increment;
    std::uint64_t expected;
  };
  // Only a whole number that is not negative counts as an earlier count: 2 stays 2, or becomes 3
  // on a retry. The values 2.5, -1 and "3", or an outcome that is no object, count as 0, so a
  // retry gives 1.
  const std::vector<Case> cases = {
      {json{{"retryCount", 2}}, false, 2}, {json{{"retryCount", 2}}, true, 3},  {json{{"retryCount", 2.5}}, true, 1},
      {json{{"retryCount", -1}}, false, 0}, {json{{"retryCount", "3"}}, false, 0}, {json("not an object"), true, 1},
  };
  for (const auto& c : cases) {
    auto write = merge_snippet_outcome(stored_with(c.earlier), outcome("failed", std::nullopt, c.increment), now);
    EXPECT_EQ(json::parse(write.metadata)["dictationOutcome"]["retryCount"], c.expected) << c.earlier.dump();
  }

  // The provider is the trimmed backend, while the metadata keeps the text as given, spaces
  // included.
  auto first = merge_snippet_outcome(std::nullopt, outcome("succeeded", " whisper "), now);
  EXPECT_EQ(first.provider, "whisper");
  EXPECT_EQ(json::parse(first.metadata)["dictationOutcome"]["backend"], " whisper ");
  auto second = merge_snippet_outcome(first.metadata, outcome("succeeded"), now);
  EXPECT_EQ(json::parse(second.metadata)["dictationOutcome"]["backend"], " whisper ");
  EXPECT_EQ(second.provider, std::nullopt);  // the earlier backend never becomes the provider

  // A success with a warning still names the provider; a blank backend or an empty transcript
  // gives none.
  EXPECT_EQ(merge_snippet_outcome(std::nullopt, outcome("succeeded_with_warning", "x"), now).provider, "x");
  EXPECT_EQ(merge_snippet_outcome(std::nullopt, outcome("succeeded", "   "), now).provider, std::nullopt);
  EXPECT_EQ(merge_snippet_outcome(std::nullopt, outcome("empty_transcript", "x"), now).provider, std::nullopt);
}

class SnippetOutcomeTest : public DbTest {
 protected:
  Database db = open();

  void insert(Recording r) { ASSERT_TRUE(rt->block_on(insert_recording(db, std::move(r)))); }
  Row row(const std::string& id) {
    auto rows = query(db, "SELECT * FROM recordings WHERE id = '" + id + "'");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? Row{} : rows[0];
  }
  // Passes when the save reports no error, which is also so when no row was written, so a test
  // must read the row to tell the two apart.
  void save(const std::string& id, SnippetOutcome o) {
    auto done = rt->block_on(save_snippet_outcome(db, id, std::move(o)));
    ASSERT_TRUE(done) << done.error().message;
  }
};

TEST_F(SnippetOutcomeTest, SetsTheProviderOnlyForASuccessWithATranscript) {
  insert(make_snippet("s", "some text"));
  exec(db, "UPDATE recordings SET transcription_provider = 'old', transcription_model = 'm1' WHERE id = 's'");

  save("s", outcome("empty_transcript", "cloud"));
  EXPECT_EQ(row("s").text("transcription_provider"), "old");
  EXPECT_EQ(row("s").text("transcription_model"), "m1");
  EXPECT_EQ(json::parse(*row("s").text("auto_trigger_debug"))["dictationOutcome"]["backend"], "cloud");
  EXPECT_EQ(row("s").text("visited_at"), "2023-11-14T22:13:20+00:00");

  // The backend is trimmed before it is compared with the stored provider, so this is no change.
  save("s", outcome("succeeded", "  old  "));  // same provider: the model stays
  EXPECT_EQ(row("s").text("transcription_provider"), "old");
  EXPECT_EQ(row("s").text("transcription_model"), "m1");

  save("s", outcome("succeeded", " local "));
  EXPECT_EQ(row("s").text("transcription_provider"), "local");
  EXPECT_TRUE(row("s").is_null("transcription_model"));

  // A success on a snippet with blank text leaves both the provider and the model alone.
  insert(make_snippet("blank", "   "));
  exec(db, "UPDATE recordings SET transcription_model = 'm2' WHERE id = 'blank'");
  save("blank", outcome("succeeded", "local"));
  EXPECT_TRUE(row("blank").is_null("transcription_provider"));
  EXPECT_EQ(row("blank").text("transcription_model"), "m2");
}

TEST_F(SnippetOutcomeTest, WritesNothingForMissingRowsOrRecordings) {
  Recording rec = make_recording("rec");
  // This is not JSON, so a merge would have wrapped it in an object; finding it unchanged shows
  // that the row was skipped.
  rec.auto_trigger_debug = "keep";
  insert(rec);
  save("rec", outcome("succeeded", "x"));
  save("nope", outcome("succeeded", "x"));
  EXPECT_EQ(row("rec").text("auto_trigger_debug"), "keep");
  EXPECT_EQ(row("rec").text("visited_at"), "2024-01-01T10:00:00+00:00");
}

TEST_F(SnippetOutcomeTest, ConcurrentRetriesNeverLoseAnIncrement) {
  insert(make_snippet("s", "text"));
  constexpr int kWriters = 12;
  std::vector<JoinHandle<Result<void>>> writers;
  for (int i = 0; i < kWriters; ++i) {
    // All saves are spawned before the first is joined, so their read, add and write steps can
    // overlap. If two of them read the same count, one step would be lost and the total would end
    // below 12.
    writers.push_back(spawn(rt->executor(), save_snippet_outcome(db, "s", outcome("failed", std::nullopt, true))));
  }
  for (auto& w : writers) {
    auto done = rt->block_on(w.join());
    EXPECT_TRUE(done) << done.error().message;
  }
  auto stored = json::parse(*row("s").text("auto_trigger_debug"));
  EXPECT_EQ(stored["dictationOutcome"]["retryCount"], kWriters);
}

}  // namespace
}  // namespace ql::db::test
