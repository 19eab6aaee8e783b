// The recording search's query: its defaults, the repeated list keys, the
// blank elements and texts it leaves out, the durations' plain decimals,
// its form encoding; and what the recordings request refuses.

#include "workspace/recording_search_query.hpp"

#include <gtest/gtest.h>

#include "../cloud/request_outcome.hpp"
#include "net/form_query.hpp"
#include "workspace/row_outcome.hpp"

namespace ql::workspace::test {
namespace {

using cloud::CloudRecordingFilter;
using cloud::ListCloudRecordingsRequest;

// The request goes through the JSON argument reader first, so these tests cover the defaults and
// key names as well as the query built from them.
std::string query_of(std::string_view request_text) {
  auto request = cloud::test::argument<ListCloudRecordingsRequest>(request_text);
  return net::form_urlencoded(build_recording_search_query(request.page, request.pageSize, request.filter));
}

TEST(RecordingSearchQuery, MatchesTheGoldenQueries) {
  // One query per line: the defaults; the list and text rules; the
  // durations, flags and settings.
  const std::string expected = golden("recording_search_query.txt");
  std::string actual;
  // Every query ends in a newline, the last one too, and the golden text has to match that.
  actual += query_of(R"({"context":{"workspaceId":"w"}})") + "\n";
  actual += query_of(R"({"context":{"workspaceId":"w"},"filter":{
      "tagIds":["12"," ","  34 "],"platforms":["zoom","meet"],"displayNameContains":"   ",
      "search":" 50%_off ","displayTsGte":"2024-01-01T00:00:00Z","calendarEventIcalUid":"abc",
      "calendarEventId":"9","unknownKey":1}})") + "\n";
  actual += query_of(R"({"context":{"workspaceId":"w"},"page":3,"pageSize":20,"filter":{
      "durationGte":300,"durationLt":90.5,"durationGt":0.25,"hasRecording":false,"assetIsAudio":true,
      "orderBy":"created_at","orderDirection":"asc","permissionTab":{"shared":null}}})") + "\n";
  EXPECT_EQ(actual, expected);
}

TEST(RecordingSearchQuery, DurationsAreShortestPlainDecimals) {
  struct Case {
    double value;
    const char* text;
  };
  // The exponent cases are written out in full, 1e21 as 22 digits and 1e-7 as 0.0000001. Whole
  // numbers carry no ".0", 0.1 shows no binary rounding digits, and negative zero loses its sign.
  for (const auto& c : {Case{300, "300"}, Case{90.5, "90.5"}, Case{0.25, "0.25"}, Case{60.0, "60"},
                        Case{0.1, "0.1"}, Case{1e21, "1000000000000000000000"}, Case{1e-7, "0.0000001"},
                        Case{-2.5, "-2.5"}, Case{-0.0, "0"}}) {
    EXPECT_EQ(plain_decimal_text(c.value), c.text) << c.value;
  }
}

TEST(RecordingSearchQuery, FormEncodingKeepsRepeatedKeysAndEscapesEveryOtherByte) {
  // In form encoding a space becomes "+", so a real plus must become %2B. The two UTF-8 bytes of é
  // are escaped one by one, "~" is escaped and "*" is kept.
  EXPECT_EQ(net::form_urlencoded({{"tag_ids", "12"}, {"tag_ids", "  34 "}, {"q", "a&b=c+d/é~*"}}),
            "tag_ids=12&tag_ids=++34+&q=a%26b%3Dc%2Bd%2F%C3%A9%7E*");
  // A URL that already has a query is extended with "&", and an empty list adds no bare "?".
  EXPECT_EQ(net::with_form_query("https://h/x?a=1", {{"b", "2"}}), "https://h/x?a=1&b=2");
  EXPECT_EQ(net::with_form_query("https://h/x", {}), "https://h/x");
  // A path segment needs %20 for a space, since "+" would be a literal plus there. Escaping "/"
  // keeps the whole text within one segment.
  EXPECT_EQ(net::percent_encode_segment("../a b?c#d/e"), "..%2Fa%20b%3Fc%23d%2Fe");
}

TEST(RecordingSearchQuery, TheRequestRefusesWhatItCannotRead) {
  using cloud::test::argument_outcome;
  // The rest is pasted in after the context member, so it must be empty or begin with a comma; the
  // closing brace is added here.
  const auto outcome = [](std::string_view rest) {
    return argument_outcome<ListCloudRecordingsRequest>(std::string(R"({"context":{"workspaceId":"w"})") +
                                                        std::string(rest) + "}");
  };
  EXPECT_EQ(outcome(""), "ok");
  EXPECT_EQ(outcome(R"(,"filter":{"orderBy":"asset_duration_seconds","extra":[1]})"), "ok");
  // A null is not the same as a missing key: leaving out tagIds or page gives the default, while
  // null is refused.
  EXPECT_NE(outcome(R"(,"filter":{"tagIds":null})"), "ok");
  EXPECT_NE(outcome(R"(,"filter":{"tagIds":[1]})"), "ok");
  EXPECT_NE(outcome(R"(,"page":-1)"), "ok");
  EXPECT_NE(outcome(R"(,"page":1.5)"), "ok");
  EXPECT_NE(outcome(R"(,"page":null)"), "ok");
  EXPECT_NE(outcome(R"(,"filter":{"orderBy":"name"})"), "ok");
  // The order direction is case-sensitive; the golden queries use "asc".
  EXPECT_NE(outcome(R"(,"filter":{"orderDirection":"ASC"})"), "ok");
  EXPECT_NE(argument_outcome<ListCloudRecordingsRequest>(R"({"page":1})"), "ok");
  auto defaults = cloud::test::argument<ListCloudRecordingsRequest>(R"({"context":{"workspaceId":"w"}})");
  EXPECT_EQ(defaults.page, 1u);
  EXPECT_EQ(defaults.pageSize, 50u);
  EXPECT_EQ(defaults.filter, CloudRecordingFilter{});
}

}  // namespace
}  // namespace ql::workspace::test
