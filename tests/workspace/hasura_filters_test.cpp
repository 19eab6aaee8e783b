// The list queries' row filters as they are sent: compact JSON with every
// object's keys in ascending order, byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/write.hpp"
#include "workspace/hasura_filters.hpp"
#include "workspace/row_outcome.hpp"

namespace ql::workspace::test {
namespace {

// These tests build row filters from user input and compare the exact text that would be sent,
// either with golden files or with strings written here. A filter that cannot be built becomes
// "error: " and its message, so one table can hold good and bad input. Where a filter contains the
// recording search, the expected text calls the same predicate builder, whose own output is pinned
// by a golden file.
std::string sent(const nlohmann::json& filter) { return json::write_value(filter); }

cloud::CloudFolderFilter folder_filter(std::optional<std::string> search, std::optional<std::string> creator,
                                       bool include_subfolders) {
  return cloud::CloudFolderFilter{std::move(search), std::move(creator), include_subfolders};
}

std::string folder_sent(const cloud::CloudFolderFilter& filter) {
  auto built = build_folder_filter(filter);
  return built ? sent(*built) : "error: " + built.error().message;
}

TEST(HasuraFilters, GoldenFilters) {
  struct Case {
    const char* file;
    nlohmann::json filter;
  };
  const std::vector<Case> cases = {
      {"people_one_word.json", build_people_filter(" ann ")},
      {"people_two_words.json", build_people_filter("Ann Lee")},
      {"people_three_words.json", build_people_filter("Ann Marie Lee")},
      {"recording_search.json", build_recording_search_predicate("plan")},
      {"folder_creator.json", *build_folder_filter(folder_filter(std::nullopt, " 42 ", true))},
      {"folder_escaped_search.json", *build_folder_filter(folder_filter("50%_off", std::nullopt, false))},
  };
  // The line break is added because the golden files end with one and the written filter does not.
  for (const auto& c : cases) EXPECT_EQ(sent(c.filter) + "\n", golden(c.file)) << c.file;
}

TEST(HasuraFilters, FolderFilterParts) {
  struct Case {
    cloud::CloudFolderFilter filter;
    std::string sent;
  };
  // With no conditions the filter is a bare {} and not an empty "_and". The default filter leaves
  // subfolders out. The creator "0042" keeps its zeros, since ids are checked for digits but sent
  // as text.
  const std::vector<Case> cases = {
      {{}, R"({"_and":[{"is_subfolder":{"_eq":false}}]})"},
      {folder_filter(std::nullopt, std::nullopt, true), "{}"},
      {folder_filter(" \t", "\u00a0", true), "{}"},  // blank texts add nothing and do not fail
      {folder_filter("  plan ", std::nullopt, true), R"({"_and":[{"name":{"_ilike":"%plan%"}}]})"},
      {folder_filter("plan", "0042", false),
       R"({"_and":[{"is_subfolder":{"_eq":false}},{"name":{"_ilike":"%plan%"}},{"creator_id":{"_eq":"0042"}}]})"},
      {folder_filter("plan", "4a2", false), "error: creator ID must be a numeric Quillory ID"},
      {folder_filter(std::nullopt, "-1", true), "error: creator ID must be a numeric Quillory ID"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_sent(c.filter), c.sent) << json::write(c.filter);
  }
}

// A "%", "_" or backslash the user typed matches only itself.
TEST(HasuraFilters, UserWildcardsAreEscapedEverywhere) {
  // Each of the three special characters gets one backslash in front, so the typed backslash
  // becomes two.
  EXPECT_EQ(escape_like_text(R"(50%_off\now)"), R"(50\%\_off\\now)");
  EXPECT_EQ(escape_like_text("plain"), "plain");
  EXPECT_EQ(sent(build_people_filter("a_b c%")),
            sent(build_people_filter(std::string("a_b") + "\t" + "c%")));
  const std::string two = sent(build_people_filter("a_b c%"));
  // JSON doubles the backslash, so a\_b is looked for as "a\\_b". The outer percent signs in the
  // last patterns are the filter's own wildcards and stay unescaped.
  for (const char* pattern : {R"("a\\_b")", R"("c\\%")", R"("a\\_b%")", R"("%a\\_b%")", R"("%c\\%%")"})
    EXPECT_NE(two.find(pattern), std::string::npos) << pattern << " in " << two;
  const std::string recordings = sent(build_folder_recordings_filter("5", "10%", std::nullopt));
  EXPECT_NE(recordings.find(R"("%10\\%%")"), std::string::npos) << recordings;
  // The same search without the escape must not occur anywhere in the filter.
  EXPECT_EQ(recordings.find(R"("%10%%")"), std::string::npos) << recordings;
}

TEST(HasuraFilters, FolderRecordingsFilterOrder) {
  // The parent id " 5" goes out with its blank, while the search and the last id are trimmed.
  const std::string leading = R"({"parent_id":{"_eq":" 5"}},{"interview_id":{"_is_null":false}})";
  EXPECT_EQ(sent(build_folder_recordings_filter(" 5", std::nullopt, " ")), R"({"_and":[)" + leading + "]}");
  const std::string both = sent(build_folder_recordings_filter(" 5", " plan ", " 77 "));
  // The optional parts follow in a fixed order, the interview id first and then the search, which
  // is wrapped in "call".
  EXPECT_EQ(both, R"({"_and":[)" + leading + R"(,{"interview_id":{"_eq":"77"}},{"call":)" +
                      sent(build_recording_search_predicate("plan")) + "}]}");
}

TEST(HasuraFilters, SeriesFilter) {
  // A given event id decides alone: the calendar UID and the search are both ignored. The next
  // check shows that even an empty event id counts as given.
  EXPECT_EQ(sent(build_series_recordings_filter("uid-1", "ev-9", "plan")),
            R"({"calendar_event":{"id":{"_eq":"ev-9"}}})");
  EXPECT_EQ(sent(build_series_recordings_filter("uid-1", "", std::nullopt)), R"({"calendar_event":{"id":{"_eq":""}}})");
  EXPECT_EQ(sent(build_series_recordings_filter(" uid-1", std::nullopt, " ")),
            R"({"_and":[{"calendar_event":{"ical_uid":{"_eq":" uid-1"},"is_recurring":{"_eq":true}}}]})");
  // The search joins the list directly here, without the "call" wrapper that the Collection's
  // recordings use.
  EXPECT_EQ(sent(build_series_recordings_filter("uid-1", std::nullopt, " plan")),
            R"({"_and":[{"calendar_event":{"ical_uid":{"_eq":"uid-1"},"is_recurring":{"_eq":true}}},)" +
                sent(build_recording_search_predicate("plan")) + "]}");
}

TEST(HasuraFilters, PeopleSearchSplitsAtAnyWhiteSpace) {
  EXPECT_EQ(sent(build_people_filter(std::nullopt)), "{}");
  EXPECT_EQ(sent(build_people_filter(" \t\u00a0")), "{}");
  const std::string spaced = sent(build_people_filter("Ann Lee"));
  EXPECT_EQ(sent(build_people_filter("Ann\tLee")), spaced);
  // No-break spaces, em spaces and line breaks separate words just as a blank does, and those at
  // the ends add no empty words.
  EXPECT_EQ(sent(build_people_filter(" Ann\u00a0\u2003Lee\n")), spaced);
  EXPECT_EQ(sent(build_people_filter("Ann  Marie\u00a0Lee")), sent(build_people_filter("Ann Marie Lee")));
}

}  // namespace
}  // namespace ql::workspace::test
