// The state-backed fake cloud: what its seed must hold, how its folder
// query filters, orders and pages the seeded rows as Hasura would, and its
// control requests over plain http.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "net/http_client.hpp"
#include "net/websocket.hpp"
#include "net/net_test_util.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/net/fake_cloud_media.hpp"
#include "support/net/fake_media_length.hpp"
#include "support/wav_bytes.hpp"

namespace ql::test {
namespace {

using nlohmann::json;

// Two workspaces; Ada (101) and Charles (102) in the first, Ada (201) in
// the second. Folder 13 is Ada's private one, 14 Charles's, shared with
// Ada through its permission record; 15 is Charles's and not shared.
json small_seed() {
  // Ids are passed as json, not as integers, so a seed row may hold a number or a text.
  const auto folder = [](json id, json creator, std::string name, std::string permission, std::string updated,
                         json extra = json::object()) {
    json row{{"id", id},
             {"organization_id", 1},
             {"public_id", "f-" + fake_id_text(id)},
             {"name", name},
             {"permission", permission},
             {"creator_id", creator},
             {"created_at", "2026-01-01T00:00:00+00:00"},
             {"updated_at", updated}};
    // Keys in extra are added to the row or replace the defaults above; this is how a folder gets
    // its "items" or its "parent_id".
    row.update(extra);
    return row;
  };
  // Several oddities here are what the tests rest on. The second workspace's id is the text "2"
  // while user 201 refers to it as the number 2. Folder 11's items are out of order, and one of
  // them has no recording. Folder 15 has the latest change date, so it would head a listing if it
  // were wrongly visible. Changing a row shifts the expected ids, counts and error positions
  // below.
  return json{
      {"identity", {{"sub", "ada"}, {"email", "ada@example.com"}, {"name", "Ada"}}},
      {"workspaces",
       {{{"id", 1}, {"name", "Engines"}, {"segment_identifier", "engines"}},
        {{"id", "2"}, {"name", "Looms"}, {"segment_identifier", "looms"}}}},
      {"users",
       {{{"id", 101}, {"sub", "ada"}, {"organization_id", 1}},
        {{"id", 102}, {"sub", "charles"}, {"organization_id", 1}},
        {{"id", 201}, {"sub", "ada"}, {"organization_id", 2}}}},
      {"recordings",
       {{{"id", 301}, {"public_id", "r-301"}, {"organization_id", 1}},
        {{"id", 302}, {"public_id", "r-302"}, {"organization_id", 1}},
        {{"id", 303}, {"public_id", "r-303"}, {"organization_id", 1}},
        {{"id", 304}, {"public_id", "r-304"}, {"organization_id", 1}}}},
      {"folders",
       {folder(11, 101, "Product", "shared", "2026-03-01",
               {{"items",
                 {{{"id", 901}, {"interview_id", 301}},
                  {{"id", 903}, {"interview_id", 303}},
                  {{"id", 902}, {"interview_id", 302}},
                  {{"id", 904}, {"interview_id", 304}},
                  {{"id", 905}, {"interview_id", nullptr}}}}}),
        folder(12, 102, "Road map", "public", "2026-05-01", {{"parent_id", 11}}),
        folder(13, 101, "50%_off deals", "private", "2026-02-01"), folder(14, 102, "Drafts", "private", "2026-04-01"),
        folder(15, 102, "Secret", "private", "2026-06-01"),
        folder(16, 102, "PRODUCT archive", "shared", "2026-01-15")}},
      {"permissions",
       {{{"id", 84}, {"folder_id", 14}, {"users", {{{"id", 841}, {"user_id", 101}, {"is_owner", false}}}}}}},
      {"favourites", {{{"id", 71}, {"user_id", 101}, {"item_id", 11}}}},
  };
}

// The seed goes through its text form because from_seed parses a string, as it would a seed kept
// in a file.
FakeCloudState load(const json& seed) {
  auto state = FakeCloudState::from_seed(seed.dump());
  EXPECT_TRUE(state) << state.error().message;
  return std::move(*state);
}

// The workspace travels in a header, not in the variables, so a test can ask the same query of
// another workspace by changing the second argument alone.
FakeGraphQlCall folder_call(json variables, std::string organization = "engines") {
  FakeGraphQlCall call;
  call.operation_name = "QuilloryRecorder_Folders";
  call.variables = std::move(variables);
  call.request.headers.add("x-quillory-organization-key", organization);
  return call;
}

// Keeps the order of the rows, so comparing the result checks sorting as well as filtering.
// fake_id_text gives the number 12 and the text "12" the same form. A missing "folder" key throws
// instead of passing for an empty list.
std::vector<std::string> ids_of(const json& data) {
  std::vector<std::string> ids;
  for (const auto& row : data.at("folder")) ids.push_back(fake_id_text(row.at("id")));
  return ids;
}

TEST(FakeCloudStateTest, ASeedThatDoesNotHoldTogetherIsRefusedNamingTheFirstFault) {
  struct Case {
    std::string what;
    std::function<void(json&)> change;
    std::string error;
  };
  // Each case makes one change to a seed that is otherwise valid. The expected message gives the
  // row's position and id, then the offending value as JSON: the number 999 appears bare, while
  // the text "77" keeps its quotes. Positions count from 0, so the edit to items[1] of folder 11
  // is reported at that index.
  const std::vector<Case> cases{
      {"a misspelt list", [](json& s) { s["folder"] = json::array(); },
       "seed: unknown key \"folder\" (known: identity, workspaces, users, people, calendar_events, recordings, "
       "folders, favourites, permissions)"},
      {"an attendee of nobody known",
       [](json& s) {
         s["recordings"][0]["attendees"] = {{{"id", 1}, {"person_id", 9}}};
       },
       "seed: recordings[0] (id 301).attendees[0]: \"person_id\" 9 names no row of \"people\""},
      {"a list that is not one", [](json& s) { s["users"] = json::object(); }, "seed: \"users\" must be a list"},
      {"a folder without a name", [](json& s) { s["folders"][2].erase("name"); },
       "seed: folders[2] (id 13) has no \"name\""},
      {"a name that is not text", [](json& s) { s["folders"][0]["name"] = nullptr; },
       "seed: folders[0] (id 11): \"name\" must be text"},
      {"a creator nobody is", [](json& s) { s["folders"][1]["creator_id"] = 999; },
       "seed: folders[1] (id 12): \"creator_id\" 999 names no row of \"users\""},
      {"a parent that does not exist", [](json& s) { s["folders"][1]["parent_id"] = "77"; },
       "seed: folders[1] (id 12): \"parent_id\" \"77\" names no row of \"folders\""},
      {"an item of no recording", [](json& s) { s["folders"][0]["items"][1]["interview_id"] = 399; },
       "seed: folders[0] (id 11).items[1]: \"interview_id\" 399 names no row of \"recordings\""},
      {"a grant to nobody", [](json& s) { s["permissions"][0]["users"][0]["user_id"] = 5; },
       "seed: permissions[0] (id 84).users[0]: \"user_id\" 5 names no row of \"users\""},
      {"a favourite of no folder", [](json& s) { s["favourites"][0]["item_id"] = 99; },
       "seed: favourites[0] (id 71): \"item_id\" 99 names no row of \"folders\""},
      // 11 and "11" are one id: ids are compared by their text.
      {"an id twice", [](json& s) { s["folders"][1]["id"] = "11"; },
       "seed: folders[1] (id \"11\"): a second row with this id"},
      {"a user of no workspace", [](json& s) { s["users"][0]["organization_id"] = 3; },
       "seed: users[0] (id 101): \"organization_id\" 3 names no row of \"workspaces\""},
  };
  for (const auto& c : cases) {
    // A fresh seed for each case keeps the changes from piling up; otherwise the first fault found
    // could be one from an earlier case.
    auto seed = small_seed();
    c.change(seed);
    auto state = FakeCloudState::from_seed(seed.dump());
    ASSERT_FALSE(state) << c.what;
    EXPECT_EQ(state.error().message, c.error) << c.what;
  }
  // Text that cannot be parsed and JSON that is not an object are told apart, and both are refused
  // before any row is looked at.
  EXPECT_EQ(FakeCloudState::from_seed("{\"users\": [").error().message, "seed: not JSON");
  EXPECT_EQ(FakeCloudState::from_seed("[]").error().message, "seed: not a JSON object");
  // No list is required: a seed with nothing in it is valid.
  EXPECT_TRUE(FakeCloudState::from_seed("{}"));
}

TEST(FakeCloudStateTest, TheFolderQueryFiltersTheWorkspacesVisibleFoldersAsHasuraWould) {
  const auto state = load(small_seed());
  // Folder 12 is the one row with a parent, so this filter takes out 12 and leaves the rest of the
  // visible rows.
  const auto top_level = json{{"is_subfolder", {{"_eq", false}}}};
  struct Case {
    std::string what;
    json where;
    std::vector<std::string> ids;  // newest change first
  };
  // The dates give the order 12 (May), 14 (April), 11 (March), 13 (February), 16 (January), and
  // each expected list is a selection from it. The C++ text "%5_\\%%" reaches the query as %5_\%%:
  // anything, a 5, any one character, a real percent sign, anything. In "50%_off deals" the 0
  // fills the "_", so folder 13 matches. The pattern ending in "on" fails on the same name, which
  // goes on with "off".
  const std::vector<Case> cases{
      // 15 is Charles's private folder, not shared with Ada.
      {"everything she may see", json::object(), {"12", "14", "11", "13", "16"}},
      {"top level only", {{"_and", {top_level}}}, {"14", "11", "13", "16"}},
      {"a name, ignoring case", {{"_and", {top_level, {{"name", {{"_ilike", "%product%"}}}}}}}, {"11", "16"}},
      // "%" and "_" match any run and any character unless escaped.
      {"an underscore is any one character", {{"name", {{"_ilike", "%5_\\%%"}}}}, {"13"}},
      {"an escaped underscore is itself", {{"name", {{"_ilike", "%\\_%"}}}}, {"13"}},
      {"an escaped percent that is not there", {{"name", {{"_ilike", "%50\\%\\_on%"}}}}, {}},
      {"an escaped percent", {{"name", {{"_ilike", "%50\\%\\_off%"}}}}, {"13"}},
      {"a creator as text", {{"creator_id", {{"_eq", "102"}}}}, {"12", "14", "16"}},
      {"a creator as a number", {{"creator_id", {{"_eq", 101}}}}, {"11", "13"}},
      {"in a parent", {{"contained_in", {{"parent", {{"id", {{"_eq", "11"}}}}}}}}, {"12"}},
      {"holding a recording", {{"items", {{"interview_id", {{"_eq", 302}}}}}}, {"11"}},
      {"either", {{"_or", {{{"id", {{"_eq", 12}}}}, {{"permission", {{"_eq", "private"}}}}}}}, {"12", "14", "13"}},
      {"not", {{"_not", {{"permission", {{"_in", {"private", "public"}}}}}}}, {"11", "16"}},
  };
  for (const auto& c : cases) {
    // The limit of 50 is above the number of rows, so no case is cut short and the aggregate count
    // must equal the number of ids returned.
    auto answer = state.folders(folder_call({{"where", c.where}, {"limit", 50}, {"offset", 0}}), "ada");
    ASSERT_TRUE(answer.data) << c.what << ": " << (answer.errors ? answer.errors->dump() : "");
    EXPECT_EQ(ids_of(*answer.data), c.ids) << c.what;
    EXPECT_EQ((*answer.data)["folder_aggregate"]["aggregate"]["count"], c.ids.size()) << c.what;
  }

  // The second workspace has no folders; a workspace she is not in, none.
  // A workspace is named by the segment identifier the picker stores, so
  // its row id names none.
  auto other = state.folders(folder_call({{"where", json::object()}, {"limit", 50}, {"offset", 0}}, "looms"), "ada");
  // Being a member of a workspace without folders is a success with an empty list. The keys below,
  // which match no segment identifier, give an error instead.
  ASSERT_TRUE(other.data);
  EXPECT_TRUE(ids_of(*other.data).empty());
  // "1" and "2" are row ids, and "Engines" is the display name, which differs from the identifier
  // "engines" by its capital: the key must match exactly.
  for (const std::string key : {"tinkers", "1", "2", "Engines"}) {
    auto refused = state.folders(folder_call({{"where", json::object()}, {"limit", 50}, {"offset", 0}}, key), "ada");
    ASSERT_TRUE(refused.errors) << key;
    EXPECT_EQ((*refused.errors)[0]["extensions"]["code"], "access-denied") << key;
  }
}

TEST(FakeCloudStateTest, TheFolderQueryPagesAndShowsEachFoldersNewestThreeRecordings) {
  const auto state = load(small_seed());
  // The full order is 12, 14, 11, 13, 16. Skipping one and taking two gives 14 and 11, while the
  // count stays at 5 because it covers every match and not just the page.
  auto page = state.folders(folder_call({{"where", json::object()}, {"limit", 2}, {"offset", 1}}), "ada");
  ASSERT_TRUE(page.data);
  EXPECT_EQ(ids_of(*page.data), (std::vector<std::string>{"14", "11"}));
  EXPECT_EQ((*page.data)["folder_aggregate"]["aggregate"]["count"], 5);

  // Folder 11 is second on this page. Five items were seeded; the one without a recording is not
  // counted, which gives 4, and the list stops at three, so item 901 is in the count but not in
  // the list. The items were seeded as 901, 903, 902, 904 and must come back from 904 downwards.
  const auto& product = (*page.data)["folder"][1];
  // The row a folder listing selects, with the items of a recording only,
  // the newest first.
  const json expected{{"id", 11},
                      {"public_id", "f-11"},
                      {"name", "Product"},
                      {"permission", "shared"},
                      {"creator_id", 101},
                      {"created_at", "2026-01-01T00:00:00+00:00"},
                      {"updated_at", "2026-03-01"},
                      {"is_subfolder", false},
                      {"items_aggregate", {{"aggregate", {{"count", 4}}}}},
                      {"contained_in", nullptr},
                      {"items",
                       {{{"id", 904}, {"interview_id", 304}, {"call", {{"id", 304}, {"public_id", "r-304"}}}},
                        {{"id", 903}, {"interview_id", 303}, {"call", {{"id", 303}, {"public_id", "r-303"}}}},
                        {{"id", 902}, {"interview_id", 302}, {"call", {{"id", 302}, {"public_id", "r-302"}}}}}}};
  // The whole row is compared, so a field too many fails as surely as one that is missing.
  EXPECT_EQ(product, expected);

  auto nested = state.folders(folder_call({{"where", {{"id", {{"_eq", 12}}}}}, {"limit", 1}, {"offset", 0}}), "ada");
  ASSERT_TRUE(nested.data);
  // The seed holds just the number 11 in "parent_id"; the answer looks the parent up and gives its
  // id and name. "is_subfolder" is likewise not seeded but follows from there being a parent.
  EXPECT_EQ((*nested.data)["folder"][0]["contained_in"], (json{{"parent", {{"id", 11}, {"name", "Product"}}}}));
  EXPECT_EQ((*nested.data)["folder"][0]["is_subfolder"], true);

  // An offset beyond the last row is no error: the list is empty and the count still tells how
  // many rows match.
  auto beyond = state.folders(folder_call({{"where", json::object()}, {"limit", 2}, {"offset", 10}}), "ada");
  ASSERT_TRUE(beyond.data);
  EXPECT_TRUE(ids_of(*beyond.data).empty());
  EXPECT_EQ((*beyond.data)["folder_aggregate"]["aggregate"]["count"], 5);
}

TEST(FakeCloudStateTest, WhatTheFakeCannotAnswerIsAGraphQlErrorNeverARow) {
  const auto state = load(small_seed());
  struct Case {
    json variables;
    std::string error;
  };
  // Unknown fields and unknown operators are errors rather than filters that are ignored, which
  // would return too many rows. A missing "where" is refused, while an empty object is a filter
  // that lets everything visible through. A limit given as the text "5" is refused, although an id
  // may be compared as text.
  const std::vector<Case> cases{
      {{{"where", {{"colour", {{"_eq", "red"}}}}}, {"limit", 5}, {"offset", 0}},
       "field 'colour' not found in type: 'bool_exp'"},
      {{{"where", {{"name", {{"_regex", "x"}}}}}, {"limit", 5}, {"offset", 0}},
       "field '_regex' not found in type: 'comparison_exp' (of 'name')"},
      {{{"limit", 5}, {"offset", 0}}, "expecting a value for non-nullable variable: \"where\""},
      {{{"where", json::object()}, {"limit", "5"}, {"offset", 0}},
       "expected a non-negative 32-bit integer for \"limit\""},
      {{{"where", json::object()}, {"limit", 5}, {"offset", -1}},
       "expected a non-negative 32-bit integer for \"offset\""},
  };
  for (const auto& c : cases) {
    auto answer = state.folders(folder_call(c.variables), "ada");
    ASSERT_TRUE(answer.errors) << c.variables.dump();
    // An answer holds data or errors, not both, so a caller cannot take a partial list for a good
    // one.
    EXPECT_FALSE(answer.data);
    EXPECT_EQ((*answer.errors)[0]["message"], c.error);
  }
}

TEST(FakeCloudStateTest, MyUsersAreTheSignedInPersonsWorkspaceRowsInSeedOrder) {
  const auto state = load(small_seed());
  const json expected{
      {"my_users",
       {{{"id", 101}, {"organization", {{"id", 1}, {"name", "Engines"}, {"segment_identifier", "engines"}}}},
        {{"id", 201}, {"organization", {{"id", "2"}, {"name", "Looms"}, {"segment_identifier", "looms"}}}}}}};
  // Users are found by "sub", so Ada's two rows give two workspaces. The second workspace's id
  // comes back as the text "2", just as it was seeded.
  EXPECT_EQ(state.my_users("ada").data, expected);
  EXPECT_EQ(state.my_users("nobody").data, (json{{"my_users", json::array()}}));
  // Having nobody signed in gives the same empty list as a person the seed does not know.
  EXPECT_EQ(state.my_users(std::nullopt).data, (json{{"my_users", json::array()}}));
  EXPECT_EQ(state.identity().sub, "ada");
  // The seed's identity leaves this name out, so the default of FakeUser must fill it.
  EXPECT_EQ(state.identity().preferred_username, FakeUser{}.preferred_username);
}

// Over plain http, as another process reaches it.
class FakeCloudPlainTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order: the client goes first, then the cloud, then the
  // runtime that drives the client's requests. Keep the runtime declared before them.
  std::unique_ptr<Runtime> rt = net::test::make_net_runtime();
  // The test framework builds a new fixture for each test, so each one starts with the seeded
  // rows, no faults and an empty list of requests.
  FakeCloud cloud{FakeCloudOptions{.state = load(small_seed())}};
  // Redirects are not followed, so the login test can read the 302 and its Location itself; that
  // address has a scheme of the program's own and could not be fetched.
  net::HttpClient client{{.redirects = net::RedirectPolicy::none()}};

  std::pair<std::uint16_t, std::string> send(std::string method, std::string path, std::string body = {},
                                             net::Headers headers = {}) {
    // The coroutine uses the arguments by reference. That holds because block_on runs it to its
    // end within this statement, while the arguments and the lambda are still alive.
    return rt->block_on([&]() -> Task<std::pair<std::uint16_t, std::string>> {
      auto res = co_await client.send(
          net::HttpRequest{.method = method, .url = cloud.base_url() + path, .headers = headers, .body = body});
      // A request that got no answer is given as status 0, which no HTTP reply carries, with the
      // error's text in place of the body, so a failed check can print the reason.
      if (!res) co_return std::pair<std::uint16_t, std::string>{0, res.error().message};
      auto text = co_await res->text();
      co_return std::pair<std::uint16_t, std::string>{res->status(), text ? *text : text.error().message};
    }());
  }
  // The query is sent as a batch, an array with one operation, so the answer is an array too and
  // the tests read its element 0.
  std::string my_users_body() const {
    return json::array({{{"operationName", "useGetMyUsers_Query"},
                         {"query", "query useGetMyUsers_Query {}"},
                         {"variables", json::object()}}})
        .dump();
  }
  // Each call asks for new tokens, so a test that later compares the header must keep the one it
  // sent. No workspace is named here; tests that need one add the header themselves.
  net::Headers signed_in() {
    return net::Headers{{"Authorization", "Bearer " + cloud.identity().issue_tokens().access_token},
                        {"Content-Type", "application/json"}};
  }
};

// An MP4 box: its 32-bit size, its type, its body.
std::string mp4_box(std::string_view type, const std::string& body) {
  std::string out;
  // The size counts the box's own 8 bytes of size and type. A body of "xxxx" gives 12, written
  // with the highest byte first as 00 00 00 0C.
  const auto size = static_cast<std::uint32_t>(body.size() + 8);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
  return out + std::string(type) + body;
}
// Writes the lowest `bytes` bytes of v, highest first: 1000 in 4 bytes is 00 00 03 E8. Higher bits
// that do not fit are dropped.
std::string big_endian(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}
// A movie header of version 0 (32-bit times) or 1 (64-bit).
std::string mvhd(int version, std::uint32_t timescale, std::uint64_t duration) {
  // The version decides the width of the two leading times and of the duration; the timescale has
  // 4 bytes in both. With 4-byte fields the body is 1 + 3 + 8 + 4 + 4 + 80 = 100 bytes, with
  // 8-byte ones 112. A reader that ignored the version would take the duration from the wrong
  // place.
  const int wide = version == 1 ? 8 : 4;
  std::string body = std::string(1, static_cast<char>(version)) + std::string(3, '\0') + std::string(2 * wide, '\0') +
                     big_endian(timescale, 4) + big_endian(duration, wide) + std::string(80, '\0');
  return mp4_box("mvhd", body);
}

TEST(FakeMediaLength, TheLengthIsReadFromTheFilesOwnHeader) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<double> seconds;
  };
  const std::string pcm(48000 * 4 * 2, '\0');  // 2 s of 48 kHz stereo 16-bit
  std::string cut = ::ql::test::wav_bytes({}, pcm);
  // Half of the sound is cut from the end, so 192000 of the 384000 bytes remain, which is 1 s.
  cut.resize(cut.size() - pcm.size() / 2);  // the header still claims 2 s
  const std::string ftyp = mp4_box("ftyp", "M4A \0\0\0\0");
  // The expected lengths follow from the numbers: 96000 bytes at 32000 bytes a second are 3 s, and
  // a duration of 40200 at a timescale of 1000 is 40.2 s. The second M4A has "mdat" before "moov",
  // so boxes have to be skipped by their size to reach the header. The last case begins with
  // "RIFF" but has no WAV structure after it, and must give no length instead of a wrong one.
  const Case cases[] = {
      {"a WAV", ::ql::test::wav_bytes({}, pcm), 2.0},
      {"a mono 16 kHz WAV", ::ql::test::wav_bytes({.channels = 1, .sample_rate = 16000}, std::string(16000 * 2 * 3, '\0')), 3.0},
      {"a WAV cut short counts what it holds", cut, 1.0},
      {"an M4A", ftyp + mp4_box("moov", mvhd(0, 1000, 40200)), 40.2},
      {"an M4A with 64-bit times, after its media", ftyp + mp4_box("mdat", "xxxx") + mp4_box("moov", mvhd(1, 44100, 44100 * 5)), 5.0},
      {"an M4A without a movie header", ftyp + mp4_box("mdat", "xxxx"), std::nullopt},
      {"no audio at all", "RIFFfake-audio", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = ::ql::test::media_length_seconds(c.bytes);
    // Checked with ASSERT because the next line reads c.seconds whenever a length was found; past
    // this point both are present or both are absent.
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.what;
    if (got) EXPECT_NEAR(*got, *c.seconds, 1e-9) << c.what;
  }
}

TEST_F(FakeCloudPlainTest, AnswersFromTheSeedOnLoopbackAndTakesFaultsThroughItsControlRequests) {
  EXPECT_TRUE(cloud.base_url().starts_with("http://127.0.0.1:")) << cloud.base_url();
  // Kept for the whole test: the end compares the recorded Authorization header with this very
  // token.
  const auto headers = signed_in();
  auto [status, body] = send("POST", "/v1/graphql", my_users_body(), headers);
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(json::parse(body)[0]["data"]["my_users"][0]["organization"]["name"], "Engines");

  // Two malformed answers, then the route's own again.
  auto [fault_status, fault_body] =
      send("POST", "/__fake/faults", R"({"method":"POST","path":"/v1/graphql","kind":"malformed","times":2})");
  // The control request is sent without signing in, as is each control request of this test.
  ASSERT_EQ(fault_status, 200) << fault_body;
  // With "times" at 2 the fault uses itself up: two requests get the broken JSON, and the third
  // reaches the route again without any clearing.
  EXPECT_EQ(send("POST", "/v1/graphql", my_users_body(), headers).second, R"({"unexpected)");
  EXPECT_EQ(send("POST", "/v1/graphql", my_users_body(), headers).second, R"({"unexpected)");
  EXPECT_EQ(send("POST", "/v1/graphql", my_users_body(), headers).first, 200);

  // Every one until they are cleared.
  ASSERT_EQ(
      send("POST", "/__fake/faults", R"({"method":"POST","path":"/v1/graphql","kind":"malformed","times":null})").first,
      200);
  // Null sets no count. One request more than the two spent earlier shows that the fault does not
  // run out by itself.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(send("POST", "/v1/graphql", my_users_body(), headers).second, R"({"unexpected)");
  ASSERT_EQ(send("DELETE", "/__fake/faults").first, 200);
  EXPECT_EQ(send("POST", "/v1/graphql", my_users_body(), headers).first, 200);

  // In turn: an unknown kind, no method, a count of zero, and text that is not JSON. Each is
  // refused with 400. No fault may stay behind from them.
  for (const auto* bad : {R"({"method":"POST","path":"/v1/graphql","kind":"explode"})", R"({"path":"/v1/graphql"})",
                          R"({"method":"POST","path":"/v1/graphql","times":0})", "not json"})
    EXPECT_EQ(send("POST", "/__fake/faults", bad).first, 400) << bad;

  // Every request but the control ones, as it came.
  auto [listed_status, listed] = send("GET", "/__fake/requests");
  ASSERT_EQ(listed_status, 200);
  const auto requests = json::parse(listed);
  // The eight are 1 before the faults, 3 around the counted fault, 3 under the lasting one and 1
  // after clearing. A request that met a fault is recorded like any other.
  ASSERT_EQ(requests.size(), 8u) << listed;
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/v1/graphql");
  EXPECT_EQ(requests[0]["body"], my_users_body());
  // Headers are recorded as a list of [name, value] pairs, so the check looks for a two-element
  // array and not for a key.
  const auto& sent_headers = requests[0]["headers"];
  EXPECT_TRUE(std::find(sent_headers.begin(), sent_headers.end(),
                        json{"Authorization", headers.get("Authorization").value()}) != sent_headers.end())
      << sent_headers.dump();
}

TEST_F(FakeCloudPlainTest, ServesItsMediaFileWholeOrByTheRangeAPlayerAsksFor) {
  // The expected bytes come from the function that makes the media, so any name under /media/ must
  // serve exactly this file.
  const std::string file = fake_media_wav(20);
  auto [status, whole] = send("GET", "/media/any-name.wav");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(whole, file);
  EXPECT_EQ(whole.substr(0, 4), "RIFF");
  // Both ends of a range are included: 0-43 is 44 bytes. A range with no start, such as -4 below,
  // means the last four bytes, and a start beyond the end of the file is answered with 416.
  const auto head = send("GET", "/media/x.wav", "", net::Headers{{"Range", "bytes=0-43"}});
  EXPECT_EQ(head.first, 206);
  EXPECT_EQ(head.second, file.substr(0, 44));
  EXPECT_EQ(send("GET", "/media/x.wav", "", net::Headers{{"Range", "bytes=-4"}}).second, file.substr(file.size() - 4));
  EXPECT_EQ(send("GET", "/media/x.wav", "", net::Headers{{"Range", "bytes=99999999-"}}).first, 416);

  struct Case {
    const char* header;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  };
  // For a file of 100 bytes the last position is 99. An end beyond it is brought back to 99, and a
  // suffix longer than the file, 200, means the whole file. A backwards range, a start of 100, a
  // list of two ranges, another unit and a start that is no number all give no range.
  for (const auto& [header, range] : std::initializer_list<Case>{{"bytes=10-", std::pair{10u, 99u}},
                                                                 {"bytes=10-500", std::pair{10u, 99u}},
                                                                 {"bytes=-200", std::pair{0u, 99u}},
                                                                 {"bytes=5-4", std::nullopt},
                                                                 {"bytes=100-", std::nullopt},
                                                                 {"bytes=0-1,5-6", std::nullopt},
                                                                 {"items=0-1", std::nullopt},
                                                                 {"bytes=x-", std::nullopt}})
    EXPECT_EQ(fake_media_range(header, 100), range) << header;
}

TEST_F(FakeCloudPlainTest, ARecordingAnUploadMadeCanBeAddedToACollection) {
  auto headers = signed_in();
  // The workspace is named here because these routes work on one workspace's rows; folder f-11
  // belongs to "engines".
  headers.add("x-quillory-organization-key", "engines");
  const auto item = [&](const std::string& recording_id) {
    return send("POST", "/v3/rest/folders/f-11/items", json{{"recording_id", recording_id}}.dump(), headers).first;
  };
  // Unknown before the upload made it, added after.
  EXPECT_EQ(item("7e3a9c10-0000-4000-8000-000000000001"), 404);
  auto [made_status, made] =
      send("POST", "/v3/rest/recordings", json{{"record", {{"externalId", "local-1"}}}}.dump(), headers);
  ASSERT_EQ(made_status, 200) << made;
  const auto id = json::parse(made)["id"].get<std::string>();
  EXPECT_EQ(id, "7e3a9c10-0000-4000-8000-000000000001");
  EXPECT_EQ(item(id), 201);

  // The cloud lists it under the name the program gave it (the list
  // called every upload "Uploaded recording" while its page used its title).
  const auto name_of = [&](const std::string& public_id) {
    const auto read = json::array({{{"operationName", "QuilloryRecorder_RecordingByPublicId"},
                                    {"query", "query QuilloryRecorder_RecordingByPublicId {}"},
                                    {"variables", {{"recordingId", public_id}}}}});
    // Parsing without exceptions turns a broken reply into a value that is not an array. That, or
    // any number of rows other than one, gives null, which equals neither expected name, so the
    // check fails instead of the test crashing.
    const auto rows = json::parse(send("POST", "/v1/graphql", read.dump(), headers).second, nullptr, false);
    return rows.is_array() && rows[0]["data"]["interview"].size() == 1 ? rows[0]["data"]["interview"][0]["name"] : json();
  };
  // This upload sent no name, so the default stands. The next one sends "name" beside "record",
  // not inside it, and is listed under that.
  EXPECT_EQ(name_of(id), "Uploaded recording");
  auto [named_status, named] = send(
      "POST", "/v3/rest/recordings", json{{"record", {{"externalId", "local-2"}}}, {"name", "Harbour budget review"}}.dump(),
      headers);
  ASSERT_EQ(named_status, 200) << named;
  EXPECT_EQ(name_of(json::parse(named)["id"].get<std::string>()), "Harbour budget review");
}

// A person trying the program finds which of its requests the fake had no
// answer for; the control requests themselves are not listed.
TEST_F(FakeCloudPlainTest, TheRequestsNoRouteAnsweredAreListed) {
  // Read first to show that the list starts empty, and that asking for it does not add to it.
  EXPECT_EQ(send("GET", "/__fake/unanswered"), (std::pair<std::uint16_t, std::string>{200, "[]"}));
  EXPECT_EQ(send("GET", "/v3/rest/no-such-route").first, 404);
  // An answered request in between shows that the list holds what no route took and not simply all
  // requests.
  EXPECT_EQ(send("POST", "/v1/graphql", my_users_body(), signed_in()).first, 200);
  EXPECT_EQ(send("GET", "/__fake/unanswered"),
            (std::pair<std::uint16_t, std::string>{200, R"(["GET /v3/rest/no-such-route"])"}));
}

// Credits running out mid-recording can be tried by hand: the control
// request reaches every open live socket with the service's refusal and its
// 4003 close, and answers how many it reached.
TEST_F(FakeCloudPlainTest, CreditsExhaustedReachesTheOpenLiveSocketsWithTheRefusalAndItsClose) {
  auto url = cloud.base_url() + std::string(kFakeLiveTranscriptionPath);
  url.replace(0, 4, "ws");
  net::Headers headers{{"Authorization", "Bearer " + cloud.identity().issue_tokens().access_token},
                       {"x-quillory-organization-key", "engines"}};
  auto ws = rt->block_on([&]() -> Task<net::NetResult<net::WebSocket>> {
    co_return co_await net::connect_websocket(rt->executor(), {.url = url, .headers = headers});
  }());
  ASSERT_TRUE(ws) << ws.error().message;
  // The client's handshake ends when the answer reaches it; the fake counts
  // the socket once its own side has taken it over, a moment later.
  ASSERT_TRUE(cloud.live().wait_until([](const auto& c) { return c.size() == 1; }));
  auto [status, reply] = send("POST", "/__fake/live/credits-exhausted");
  ASSERT_EQ(status, 200) << reply;
  EXPECT_EQ(json::parse(reply), (json{{"connections", 1}}));
  // Takes one event for each call, so the order of the calls below is also a check of the order:
  // the refusal must come before the close, or a client would lose the reason.
  const auto receive = [&] {
    return rt->block_on([&]() -> Task<net::NetResult<net::WsEvent>> { co_return co_await ws->receive(); }());
  };
  auto refusal = receive();
  ASSERT_TRUE(refusal && std::holds_alternative<net::WsMessage>(*refusal));
  EXPECT_EQ(json::parse(std::get<net::WsMessage>(*refusal).data)["code"], "credits_exhausted");
  auto closed = receive();
  ASSERT_TRUE(closed && std::holds_alternative<net::WsClose>(*closed));
  EXPECT_EQ(std::get<net::WsClose>(*closed).code, 4003);
  // An ended socket is not counted again.
  ASSERT_TRUE(cloud.live().wait_until([](const auto& c) { return c.size() == 1 && c[0].ended; }));
  // The wait just above is needed because the client can see the close before the fake has marked
  // the socket as ended; asking earlier could still count 1. The ended socket stays in the list,
  // so it is the mark and not the size that changes.
  auto [again_status, again] = send("POST", "/__fake/live/credits-exhausted");
  EXPECT_EQ(again_status, 200);
  EXPECT_EQ(json::parse(again), (json{{"connections", 0}}));
}

// A teammate told "someone else records this" reads the owner's recording
// by the public id the claim names, and the cloud's capture of an SDK
// meeting plays from the fake's own media route.
TEST_F(FakeCloudPlainTest, AClaimsRecordingIsOneTheWorkspaceCanReadAndTheSdkCaptureHasMediaToPlay) {
  auto headers = signed_in();
  headers.add("x-quillory-organization-key", "engines");
  // Installations differ in their ids but name the same meeting, which is what makes them compete
  // for one claim. The title has blanks around it on purpose: the recording's name is expected
  // without them.
  const auto resolve = [&](const std::string& installation) {
    const json body{{"requestId", "r-" + installation},
                    {"installationId", installation},
                    {"localRecordingId", "local-" + installation},
                    {"meetingUrl", "https://zoom.us/j/1"},
                    {"meetingTitle", "  Budget review "}};
    auto [status, reply] = send("POST", "/v3/rest/recorder/captures/resolve", body.dump(), headers);
    EXPECT_EQ(status, 200) << reply;
    return json::parse(reply, nullptr, false);
  };
  const auto owned = resolve("desk-a");
  ASSERT_EQ(owned["role"], "owner") << owned.dump();
  // The second installation to ask finds the claim held. It is still told the owner's recording,
  // which lets it read what it does not record.
  const auto observed = resolve("desk-b");
  ASSERT_EQ(observed["role"], "observer") << observed.dump();
  const auto public_id = observed["canonicalRecordingPublicId"].get<std::string>();
  // The number 305 is one above the highest recording id in the seed, 304, so the claim's
  // recording does not collide with a seeded one.
  EXPECT_EQ(public_id, "6f1d2c3b-7a8e-4c5d-9e0f-000000000305");
  EXPECT_EQ(observed["canonicalRecordingId"], "305");

  const auto read = json::array({{{"operationName", "QuilloryRecorder_RecordingByPublicId"},
                                  {"query", "query QuilloryRecorder_RecordingByPublicId {}"},
                                  {"variables", {{"recordingId", public_id}}}}});
  auto [status, answer] = send("POST", "/v1/graphql", read.dump(), headers);
  ASSERT_EQ(status, 200) << answer;
  const auto rows = json::parse(answer)[0]["data"]["interview"];
  ASSERT_EQ(rows.size(), 1u) << answer;
  EXPECT_EQ(rows[0]["name"], "Budget review");
  EXPECT_EQ(rows[0]["meeting_url"], "https://zoom.us/j/1");
  // The claim is still held, so the recording has a start but no end yet.
  EXPECT_TRUE(rows[0]["started_at"].is_string()) << rows[0].dump();
  EXPECT_TRUE(rows[0]["completed_at"].is_null()) << rows[0].dump();

  // A resolve that names no workspace of the caller makes no recording.
  auto bare = signed_in();
  const json other{{"requestId", "r-c"}, {"installationId", "desk-c"}, {"localRecordingId", "local-c"},
                   {"meetingUrl", "https://zoom.us/j/2"}};
  auto [bare_status, bare_reply] = send("POST", "/v3/rest/recorder/captures/resolve", other.dump(), bare);
  ASSERT_EQ(bare_status, 200) << bare_reply;
  // The request still succeeds and a claim is made, but its public id is a plain label numbered by
  // claim instead of that of a recording the workspace could read.
  EXPECT_EQ(cloud.captures().meeting("https://zoom.us/j/2")->canonical_recording_public_id, "pub-claim-2");

  // The SDK capture's asset is a file the fake serves.
  EXPECT_EQ(send("GET", FakeCloudSdkRecordings::kCanonicalMediaPath).first, 200);
}

// A released claim is over: its heartbeat says so, and the installation
// that gave it up, recording again, is owner of a new claim whose heartbeat
// renews it. Whoever holds the meeting's claim, it records into the one
// canonical recording the first claim made. A lapsed lease, unlike a
// released one, stays with its owner when the owner asks first; another
// installation asking after the lapse takes it over. A standby probe (no
// local recording) is never given a claim, so it never makes a recording.
TEST_F(FakeCloudPlainTest, OneMeetingKeepsOneCanonicalRecordingAndAProbeNeverClaims) {
  const auto headers = signed_in();
  const auto resolve = [&](const std::string& installation, bool recording) {
    json body{{"requestId", "r-" + installation}, {"installationId", installation}, {"meetingUrl", "https://zoom.us/j/7"}};
    // Leaving out the local recording id is what turns a request into a probe.
    if (recording) body["localRecordingId"] = "local-" + installation;
    auto [status, reply] = send("POST", "/v3/rest/recorder/captures/resolve", body.dump(), headers);
    EXPECT_EQ(status, 200) << reply;
    return json::parse(reply, nullptr, false);
  };
  // A claim is addressed by its id in the path and proved by its token in the body. Both come from
  // the owner's own reply, so only such a reply can be passed in.
  const auto act = [&](const json& claim, const std::string& action) {
    const json body{{"claimToken", claim["claimToken"]}};
    auto [status, reply] = send("POST", "/v3/rest/recorder/captures/" + claim["claimId"].get<std::string>() + "/" + action,
                                body.dump(), headers);
    EXPECT_EQ(status, 200) << reply;
    return json::parse(reply, nullptr, false);
  };

  const auto untouched = resolve("desk-a", false);
  EXPECT_EQ(untouched["role"], "waiting") << untouched.dump();
  // The default of true makes a missing key fail the check as well.
  EXPECT_EQ(untouched.value("canTakeOver", true), false) << "nobody recorded it yet";
  EXPECT_EQ(cloud.captures().meeting("https://zoom.us/j/7"), std::nullopt) << "a probe makes nothing";

  const auto first = resolve("desk-a", true);
  ASSERT_EQ(first["role"], "owner") << first.dump();
  // Kept from the first claim so that the later claims can be measured against it.
  const auto canonical = cloud.captures().meeting("https://zoom.us/j/7")->canonical_recording_id;
  EXPECT_EQ(resolve("desk-a", true)["claimId"], first["claimId"]) << "an owner asking again keeps its claim";
  EXPECT_EQ(resolve("desk-b", false)["role"], "observer") << "a probe while someone records observes";
  EXPECT_EQ(act(first, "release")["released"], true);
  // The heartbeat of a released claim is still answered with 200; the loss shows in the role, so a
  // client has to read the reply and not just the status.
  EXPECT_EQ(act(first, "heartbeat")["role"], "observer");
  const auto after_release = resolve("desk-b", false);
  // With nobody recording, a probe is told "waiting" both after a release and after a lapse.
  // "canTakeOver" is what separates the two: false here, true once an owner has merely fallen
  // silent.
  EXPECT_EQ(after_release["role"], "waiting") << after_release.dump();
  EXPECT_EQ(after_release["canTakeOver"], false) << "its owner ended the capture: nothing to take over";

  const auto again = resolve("desk-a", true);
  ASSERT_EQ(again["role"], "owner") << again.dump();
  // A release ends a claim for good: even the same installation gets a new id, unlike its repeated
  // request before the release.
  EXPECT_NE(again["claimId"], first["claimId"]) << again.dump();
  EXPECT_EQ(act(again, "heartbeat")["role"], "owner");

  // The clock is moved by hand, so a lease can lapse without the test waiting.
  cloud.captures().advance_clock(std::chrono::seconds(60));
  EXPECT_EQ(resolve("desk-a", true)["claimId"], again["claimId"]) << "the lapsed lease's owner asked first";
  // The owner's request just above renewed the lease, so the clock has to move again before
  // another installation can find it lapsed.
  cloud.captures().advance_clock(std::chrono::seconds(60));
  const auto dropped = resolve("desk-b", false);
  EXPECT_EQ(dropped["role"], "waiting") << dropped.dump();
  EXPECT_EQ(dropped["canTakeOver"], true) << "its owner dropped out";
  const auto taken = resolve("desk-b", true);
  ASSERT_EQ(taken["role"], "owner") << taken.dump();
  // Taking over makes a new claim rather than handing on the old one.
  EXPECT_NE(taken["claimId"], again["claimId"]);
  EXPECT_EQ(cloud.captures().meeting("https://zoom.us/j/7")->canonical_recording_id, canonical)
      << "three claims, one canonical recording";
  // An installation that asks while another holds the claim is given the same recording too.
  EXPECT_EQ(resolve("desk-c", true)["canonicalRecordingId"], canonical);
}

TEST_F(FakeCloudPlainTest, TheLoginPageSignsTheSeededPersonInWithOneClick) {
  // A second cloud with the login page switched on; the fixture's own cloud is not used here, only
  // its client and runtime.
  FakeCloud person{FakeCloudOptions{.state = load(small_seed()), .login_page = true}};
  const auto auth = FakeIdentityProvider::path("auth") +
                    "?response_type=code&client_id=quillory&redirect_uri=quillory%3A%2F%2Fcallback"
                    "&state=s%201&code_challenge=abc&code_challenge_method=S256";
  // Returns the Location header beside status and body, as an empty text when there is none, so
  // that a page and a redirect can be told apart.
  const auto get = [&](const std::string& path) {
    return rt->block_on([&]() -> Task<std::tuple<std::uint16_t, std::string, std::string>> {
      auto res = co_await client.send(net::HttpRequest{.url = person.base_url() + path});
      if (!res) co_return std::tuple<std::uint16_t, std::string, std::string>{0, res.error().message, ""};
      auto text = co_await res->text();
      co_return std::tuple<std::uint16_t, std::string, std::string>{
          res->status(), text ? *text : "", std::string(res->headers().get("Location").value_or(""))};
    }());
  };
  auto [status, page, no_location] = get(auth);
  ASSERT_EQ(status, 200) << page;
  EXPECT_TRUE(no_location.empty());
  EXPECT_NE(page.find("Sign in as Ada"), std::string::npos) << page;
  // The 6 skips the characters of href=" itself; the link then runs up to the next quote.
  const auto href = page.find("href=\"") + 6;
  const auto link = page.substr(href, page.find('"', href) - href);
  ASSERT_TRUE(link.starts_with(FakeIdentityProvider::path("auth/approve") + "?login=")) << link;

  auto [click_status, click_body, location] = get(link);
  ASSERT_EQ(click_status, 302) << click_body;
  EXPECT_TRUE(location.starts_with("quillory://callback?code=code-")) << location;
  // The state must come back unchanged, still as s%201, since the program uses it to match the
  // answer to its request.
  EXPECT_TRUE(location.ends_with("&state=s%201")) << location;
  // One click signs in once.
  EXPECT_EQ(std::get<0>(get(link)), 400);
}

// Clients on several threads query the rows and list the requests at once:
// every answer is whole and every query is recorded once.
TEST(FakeCloudStress, QueriesAndControlRequestsFromManyThreadsAreAllAnsweredAndRecorded) {
  FakeCloud cloud{FakeCloudOptions{.state = load(small_seed())}};
  const auto token = cloud.identity().issue_tokens().access_token;
  const auto query = json::array({{{"operationName", "QuilloryRecorder_Folders"},
                                   {"query", "query QuilloryRecorder_Folders {}"},
                                   {"variables", {{"where", json::object()}, {"limit", 2}, {"offset", 0}}}}})
                         .dump();
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  // The threads count bad answers here, and the total is checked once they have all ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // Each thread has a runtime and a client of its own; what they share is the fake, the token
      // and the query text, and the last two are only read.
      Runtime rt{RuntimeOptions{1, 1}};
      net::HttpClient client;
      for (int i = 0; i < kRounds; ++i) {
        // Every third round lists the requests, so 15 rounds make 5 listings and 10 queries.
        const bool listing = i % 3 == 2;
        net::HttpRequest request{.method = listing ? "GET" : "POST",
                                 .url = cloud.base_url() + (listing ? "/__fake/requests" : "/v1/graphql")};
        if (!listing) {
          request.headers = net::Headers{{"Authorization", "Bearer " + token},
                                         {"Content-Type", "application/json"},
                                         {"x-quillory-organization-key", "engines"}};
          request.body = query;
        }
        auto text = rt.block_on([&]() -> Task<std::string> {
          auto res = co_await client.send(std::move(request));
          // Any failure gives an empty text, which does not parse as JSON and is then counted as a
          // wrong answer below.
          if (!res || res->status() != 200) co_return std::string();
          auto body = co_await res->text();
          co_return body ? *body : std::string();
        }());
        auto answer = json::parse(text, nullptr, false);
        // A listing has no fixed length while other threads are adding to it, so being an array is
        // enough. A query must give exactly 12 and 14, the first two visible folders, whatever
        // else is going on.
        const bool whole = listing ? answer.is_array()
                                   : answer.is_array() && answer.size() == 1 && answer[0].contains("data") &&
                                         ids_of(answer[0]["data"]) == std::vector<std::string>{"12", "14"};
        if (!whole) ++wrong;
      }
    });
  // All threads must have ended before the counter and the request list are read, and before the
  // cloud they use is destroyed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  // Four threads with 10 queries each make 40. Fewer would mean a lost record, more a request
  // recorded twice.
  EXPECT_EQ(cloud.requests_to("/v1/graphql").size(), std::size_t{kThreads * 10});
}

}  // namespace
}  // namespace ql::test
