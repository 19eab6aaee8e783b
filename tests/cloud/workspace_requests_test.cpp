// The cloud workspace request records read from command arguments: the two
// forms, defaults, the order in which errors are found and their texts.

#include <gtest/gtest.h>

#include "cloud/collection_requests.hpp"
#include "cloud/participant_assignment.hpp"
#include "cloud/recording_requests.hpp"
#include "cloud/search_requests.hpp"
#include "cloud/summary_template_requests.hpp"
#include "request_outcome.hpp"

namespace ql::cloud::test {
namespace {

// One argument text and the outcome it must give. The tests hand lists of these to
// expect_outcomes, which reads a text as one record type and compares the result with the stored
// text, so a changed word in an error message fails a case just as a changed rule does. Field
// values are checked apart from this, through argument<T>, because "ok" says nothing about what
// was read.
struct WorkspaceRequestCase {
  std::string text;
  std::string outcome;  // "ok" or the error text
};

// T appears in no parameter, so a caller has to name the record type. The check is a non-fatal
// one: a wrong case doesn't stop the ones after it, and the streamed text shows which input
// failed.
template <class T>
void expect_outcomes(const std::vector<WorkspaceRequestCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(argument_outcome<T>(c.text), c.outcome) << c.text;
}

TEST(CloudWorkspaceContextRecord, FormsAndEnvironment) {
  // In the array form the two flags may be left out, so ["w"] reads, while [] stops at the first
  // element and reports length 0. The "3 elements" in that message is the full size of the record,
  // not the least number needed. A key in another spelling or case isn't matched, so it shows up
  // as a missing `workspaceId`.
  expect_outcomes<CloudWorkspaceContext>({
      {R"({"workspaceId":"w"})", "ok"},
      {R"(["w"])", "ok"},
      {R"(["w", null, true])", "ok"},
      {R"([])", "invalid length 0, expected struct CloudWorkspaceContext with 3 elements"},
      {R"(["w", null, true, 1])", "invalid length 4, expected fewer elements in array"},
      {"7", "invalid type: integer `7`, expected struct CloudWorkspaceContext"},
      {R"({"workspace_id":"w"})", "missing field `workspaceId`"},
      {R"({"WorkspaceId":"w"})", "missing field `workspaceId`"},
      {R"({"workspaceId":"w","useStaging":"yes"})", "invalid type: string \"yes\", expected a boolean"},
  });
  // A null flag reads the same as an absent one and becomes nullopt, not false.
  auto mixed = argument<CloudWorkspaceContext>(R"({"workspaceId": "w", "useStaging": null, "useLocal": true})");
  EXPECT_EQ(mixed, (CloudWorkspaceContext{"w", std::nullopt, true}));
  EXPECT_EQ(workspace_environment(mixed), "local");
  // A flag counts when it holds true: staging true with local false gives staging, and two empty
  // flags fall through to production.
  EXPECT_EQ(workspace_environment({"w", true, false}), "staging");
  EXPECT_EQ(workspace_environment({"w", std::nullopt, std::nullopt}), "production");
  EXPECT_EQ(workspace_environment(argument<CloudWorkspaceContext>(R"(["w"])")), "production");
}

// Covers which fields of a listing request may be left out and what they then hold: page 1, page
// size 50 and a default filter.
TEST(CollectionRequests, ListingDefaultsAndFilter) {
  auto plain = argument<ListCloudFoldersRequest>(R"({"context": {"workspaceId": "w"}})");
  EXPECT_EQ(plain.page, 1u);
  EXPECT_EQ(plain.page_size, 50u);
  EXPECT_EQ(plain.filter, CloudFolderFilter{});
  // A context written as an array inside an object gives an equal request, so the two forms can be
  // mixed at different levels.
  EXPECT_EQ(argument<ListCloudFoldersRequest>(R"({"context": ["w"]})"), plain);
  // 4294967295 is the largest u32 and is still accepted. A page size of 0 is kept as sent and
  // isn't replaced by the default 50, so code that uses the request has to expect it.
  auto filtered = argument<ListCloudFoldersRequest>(R"({"context": ["w"], "filter": ["a", null], "page": 4294967295, "pageSize": 0})");
  EXPECT_EQ(filtered.filter, (CloudFolderFilter{"a", std::nullopt, false}));
  EXPECT_EQ(filtered.page, 4294967295u);
  EXPECT_EQ(filtered.page_size, 0u);
  EXPECT_TRUE(argument<ListCloudFoldersRequest>(R"({"context":["w"],"filter":{"includeSubfolders":true}})").filter.include_subfolders);
  // A default stands in for an absent key, not for null: "page": null and "filter": null are both
  // type errors. The number cases differ in kind: 2.5 has the wrong type, while -1 and 4294967296
  // are integers outside the u32 range. The filter ["a"] fails at length 1 although ["a", null]
  // reads, because in an array the nullable second element must be written out.
  expect_outcomes<ListCloudFoldersRequest>({
      {R"({"context": []})", "invalid length 0, expected struct CloudWorkspaceContext with 3 elements"},
      {R"({"context": 7})", "invalid type: integer `7`, expected struct CloudWorkspaceContext"},
      {R"({"context": ["w"], "page": 2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"context": ["w"], "page": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"context": ["w"], "page": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"context": ["w"], "page": null})", "invalid type: null, expected u32"},
      {R"({"context": ["w"], "filter": null})", "invalid type: null, expected struct CloudFolderFilter"},
      {R"({"context": ["w"], "filter": ["a"]})", "invalid length 1, expected struct CloudFolderFilter with 3 elements"},
      {R"({"context": ["w"], "filter": {"includeSubfolders": null}})", "invalid type: null, expected a boolean"},
      {R"([["w"], 1, 2, [null, null, true]])", "ok"},
      {R"([["w"]])", "ok"},
      {"null", "invalid type: null, expected struct ListCloudFoldersRequest"},
  });
}

// The second case shows the order: "spaceId" is written first, but "context" sorts before it, so
// the 7 is reported and not the 5. In the first case the bad `spaceId` wins over the absent
// `context`. With two fields absent, as in {"name": "n"}, `context` is the one named.
TEST(CollectionRequests, ErrorOrderFollowsKeyBytesThenMissingFields) {
  // Present keys are read in ascending byte order before absences count.
  expect_outcomes<RenameQuillorySpaceRequest>({
      {R"({"spaceId": 5, "name": "n"})", "invalid type: integer `5`, expected a string"},
      {R"({"spaceId": 5, "context": 7})", "invalid type: integer `7`, expected struct CloudWorkspaceContext"},
      {R"({"name": "n"})", "missing field `context`"},
      {R"({"context": ["w"], "name": "n"})", "missing field `spaceId`"},
      {"7", "invalid type: integer `7`, expected struct RenameQuillorySpaceRequest"},
  });
  // A key repeated in the text keeps its last value in the tree.
  EXPECT_EQ(argument<DeleteQuillorySpaceRequest>(R"({"context":["w"],"spaceId":"a","spaceId":"b"})").space_id, "b");
}

TEST(CollectionRequests, CreateMoveFavoriteAndPermission) {
  // With no permission given a new space is private, so a front end that forgets the key doesn't
  // share anything.
  auto created = argument<CreateQuillorySpaceRequest>(R"({"context": ["w"], "name": "N"})");
  EXPECT_EQ(created.permission, CloudSpacePermission::Private);
  EXPECT_FALSE(created.parent_collection_id);
  // The array form needs its fourth element even when there is no parent; the null here can't be
  // dropped, as the length cases below show.
  auto shared = argument<CreateQuillorySpaceRequest>(R"([["w"], "N", "shared", null])");
  EXPECT_EQ(shared.permission, CloudSpacePermission::Shared);
  // A variant may also be written as a map with one key, the variant's name, and null as its
  // value.
  EXPECT_EQ(argument<UpdateQuillorySpacePermissionRequest>(R"({"context":["w"],"spaceId":"s","permission":{"public":null}})").permission,
            CloudSpacePermission::Public);
  // The length in the message is the position where reading stopped, not the number of elements
  // sent. [["w"], "N"] has two elements, but the absent third one takes its default, so reading
  // goes on and stops at index 3. That is why the arrays of two and of three elements give the
  // same text.
  expect_outcomes<CreateQuillorySpaceRequest>({
      {R"([["w"], "N"])", "invalid length 3, expected struct CreateQuillorySpaceRequest with 4 elements"},
      {R"([["w"], "N", "shared"])", "invalid length 3, expected struct CreateQuillorySpaceRequest with 4 elements"},
      {R"({"context":["w"],"name":"N","permission":null})", "invalid type: null, expected string or map"},
      {R"({"context":["w"],"name":"N","permission":"Private"})",
       "unknown variant `Private`, expected one of `private`, `shared`, `public`"},
      {R"({"context":["w"],"name":"N","permission":{}})", "invalid value: map, expected map with a single key"},
      {R"({"context":["w"],"name":"N","permission":{"shared":true}})", "invalid type: boolean `true`, expected unit"},
      {R"({"context":["w"],"name":"N","permission":{"shared":null,"public":null}})",
       "invalid value: map, expected map with a single key"},
  });
  // Unlike creating a space, changing its permission has no default to fall back on, so leaving
  // the key out is an error.
  expect_outcomes<UpdateQuillorySpacePermissionRequest>({
      {R"({"context":["w"],"spaceId":"s"})", "missing field `permission`"},
  });
  // A null parent is a valid target for a move. In the array form that null has to be written,
  // since leaving it out stops the reading at length 2.
  expect_outcomes<MoveQuillorySpaceRequest>({
      {R"({"context":["w"],"spaceId":"s","parentCollectionId":null})", "ok"},
      {R"([["w"], "s"])", "invalid length 2, expected struct MoveQuillorySpaceRequest with 3 elements"},
  });
  // Booleans aren't converted from text: the string "true" is refused.
  expect_outcomes<SetCloudFolderFavoriteRequest>({
      {R"({"context":["w"],"folderId":"f","favorited":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"context":["w"],"folderId":"f"})", "missing field `favorited`"},
  });
  // The two bounds of a record with a single field: one element too many and none at all. The
  // expected text changes to the singular "1 element".
  expect_outcomes<ListCloudFavoriteFoldersRequest>({
      {R"([["w"], 1])", "invalid length 2, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct ListCloudFavoriteFoldersRequest with 1 element"},
  });
  expect_outcomes<QuillorySpaceCollaboratorRequest>({
      {R"([["w"], "s"])", "invalid length 2, expected struct QuillorySpaceCollaboratorRequest with 3 elements"},
  });
  expect_outcomes<QuillorySpaceRecordingRequest>({
      {R"([["w"], "s", "r"])", "ok"},
  });
  // Reading stops at index 1 here, because the field after the context has no default.
  expect_outcomes<ListQuillorySpaceAccessRequest>({
      {R"([["w"]])", "invalid length 1, expected struct ListQuillorySpaceAccessRequest with 2 elements"},
  });
}

TEST(SummaryTemplateRequests, TemplateFormsAndTexts) {
  // The fixed start of the JSON object that the cases below share. It has no braces, so whoever
  // uses it must add them.
  const std::string ctx = R"("context":["w"])";
  // Both parameters are pasted in as raw JSON. A string revision therefore needs its own quotes,
  // as in the default, and passing 3 without them yields a number, which one case below uses to
  // provoke a type error.
  auto upsert = [&](const std::string& tmpl, const std::string& revision = R"("r")") {
    return "{" + ctx + R"(,"templateId":"t","template":)" + tmpl + R"(,"revision":)" + revision + "}";
  };
  // Absent sections leave the optional empty. The next request sends an empty list instead, which
  // must stay distinguishable from this.
  auto no_sections = argument<UpsertQuillorySummaryTemplateRequest>(
      upsert(R"({"id":"t","name":"n","type":"free-form","isPreset":false,"instructions":"x","mode":"auto"})"));
  EXPECT_FALSE(no_sections.summary_template.sections);
  EXPECT_EQ(no_sections.summary_template.instructions, "x");
  // An empty list gives an optional that holds an empty vector. The ASSERT comes first because the
  // lines after it dereference the optional.
  auto empty_sections = argument<UpsertQuillorySummaryTemplateRequest>(
      upsert(R"({"id":"t","name":"n","type":{"sections":null},"isPreset":false,"sections":[]})"));
  ASSERT_TRUE(empty_sections.summary_template.sections);
  EXPECT_TRUE(empty_sections.summary_template.sections->empty());
  EXPECT_EQ(empty_sections.summary_template.type, QuillorySummaryTemplateType::Sections);
  // Six of the eight elements are enough: the sixth is the preset flag, which is required, and the
  // two behind it may be left out. The same array without its sixth element fails with length 5
  // further down.
  auto positional = argument<QuillorySummaryTemplate>(R"(["t","n","sections",null,[],true])");
  EXPECT_TRUE(positional.is_preset);
  EXPECT_FALSE(positional.created_at);
  // A section in array form needs all six elements, including the null at the end; a case below
  // drops that null and is refused with length 5.
  auto section = argument<QuillorySummaryTemplateSection>(R"(["s","Name","warning","optional","extractions",null])");
  EXPECT_EQ(section.icon, QuillorySummarySectionIcon::Warning);
  EXPECT_EQ(section.citation_mode, QuillorySummaryCitationMode::Optional);
  EXPECT_EQ(section.content_type, QuillorySummaryContentType::Extractions);

  // Variant names are matched with their case, so "Sections" is unknown although "sections" is
  // valid. The wording depends on how many variants there are: two are joined with "or", while the
  // longer icon list starts with "one of". An empty revision passes, as reading checks the type
  // and not the content. [["w"]] reports length 2 because the second element may be absent and the
  // third may not.
  expect_outcomes<UpsertQuillorySummaryTemplateRequest>({
      {upsert(R"({"id":"t","name":"n","type":"free-form"})"), "missing field `isPreset`"},
      {upsert(R"({"id":"t","name":"n","type":"free-form","isPreset":null})"), "invalid type: null, expected a boolean"},
      {upsert(R"({"id":"t","name":"n","type":"Sections","isPreset":true})"),
       "unknown variant `Sections`, expected `free-form` or `sections`"},
      {upsert(R"({"id":"t","name":"n","type":"auto","isPreset":true})"),
       "unknown variant `auto`, expected `free-form` or `sections`"},
      {upsert(R"({"id":"t","name":"n","type":null,"isPreset":true})"), "invalid type: null, expected string or map"},
      {upsert(R"({"id":"t","name":"n","type":"sections","isPreset":true,"sections":{}})"),
       "invalid type: map, expected a sequence"},
      {upsert(R"({"id":"t","name":"n","type":"sections","isPreset":true,"sections":[["s","n","star","cited","prose",null]]})"),
       "unknown variant `star`, expected one of `sparkle`, `checkbox`, `question`, `chat`, `check`, `people`, "
       "`note`, `lightbulb`, `flag`, `calendar`, `target`, `document`, `message`, `chart`, `search`, `warning`"},
      {upsert(R"({"id":"t","name":"n","type":"sections","isPreset":true,"sections":[["s","n","chat","cited","prose"]]})"),
       "invalid length 5, expected struct QuillorySummaryTemplateSection with 6 elements"},
      {upsert("null"), "invalid type: null, expected struct QuillorySummaryTemplate"},
      {upsert(R"(["t","n","sections",null,[]])"), "invalid length 5, expected struct QuillorySummaryTemplate with 8 elements"},
      {upsert(R"({"id":"t","name":"n","type":"free-form","isPreset":true})", "3"),
       "invalid type: integer `3`, expected a string"},
      {upsert(R"({"id":"t","name":"n","type":"free-form","isPreset":true})", R"("")"), "ok"},
      {"{" + ctx + R"(,"templateId":"t","revision":"r"})", "missing field `template`"},
      {R"([["w"]])", "invalid length 2, expected struct UpsertQuillorySummaryTemplateRequest with 5 elements"},
  });
  // The context alone is enough in both forms. The second element may be null or left out, but a
  // third is surplus.
  expect_outcomes<GetQuillorySummaryTemplatesRequest>({
      {"{" + ctx + "}", "ok"},
      {R"([["w"], null])", "ok"},
      {R"([["w"], null, 1])", "invalid length 3, expected fewer elements in array"},
  });
  // The second element has a default and the two behind it don't, so [["w"]] stops at index 2 and
  // reports length 2. Without the revision reading stops at index 3.
  expect_outcomes<DeleteQuillorySummaryTemplateRequest>({
      {R"([["w"], null, "t"])", "invalid length 3, expected struct DeleteQuillorySummaryTemplateRequest with 4 elements"},
      {R"([["w"]])", "invalid length 2, expected struct DeleteQuillorySummaryTemplateRequest with 4 elements"},
      {R"([["w"], null, "t", "r"])", "ok"},
  });
}

TEST(RecordingRequests, DefaultsAndErrors) {
  // The third element is left out here, so the transcript type takes its default even in the array
  // form.
  auto transcript = argument<GetCloudRecordingTranscriptRequest>(R"([["w"], "r"])");
  EXPECT_EQ(transcript.transcript_type, CloudTranscriptType::Utterance);
  // One default and one explicit value together: the absent page becomes 1, while the page size 0
  // that was sent is kept.
  auto folder = argument<ListCloudFolderRecordingsRequest>(R"({"context":["w"],"folderId":"f","pageSize":0})");
  EXPECT_EQ(folder.page, 1u);
  EXPECT_EQ(folder.page_size, 0u);
  // In this request the page is optional and null is allowed. The folder listing has a page with a
  // default instead, and there null is refused, so the two can't share one rule.
  auto people = argument<ListCloudPeopleRequest>(R"({"context":["w"],"page":null,"limit":10})");
  EXPECT_FALSE(people.page);
  EXPECT_EQ(people.limit, 10u);
  // An empty id is accepted and passed on unchanged.
  EXPECT_EQ(argument<GetCloudRecordingRequest>(R"({"context":["w"],"recordingId":""})").recording_id, "");
  // Leaving out the list of persons gives an empty list, but an explicit null is refused by a case
  // below.
  EXPECT_TRUE(argument<GetCloudPeopleRecordingCountsRequest>(R"([["w"]])").person_ids.empty());
  // The type has a default, yet null doesn't select it, and the variant names must match in case.
  expect_outcomes<GetCloudRecordingTranscriptRequest>({
      {R"({"context":["w"],"recordingId":"r","transcriptType":null})", "invalid type: null, expected string or map"},
      {R"({"context":["w"],"recordingId":"r","transcriptType":"Utterance"})",
       "unknown variant `Utterance`, expected `utterance` or `monologue`"},
      {R"({"context":["w"],"recordingId":"r","transcriptType":"sentence"})",
       "unknown variant `sentence`, expected `utterance` or `monologue`"},
  });
  // [["w"], "f", 2] has three elements but reports length 4: the element at index 3 takes its
  // default and the one at index 4 has none.
  expect_outcomes<ListCloudFolderRecordingsRequest>({
      {R"({"context":["w"],"folderId":"f","page":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"context":["w"],"folderId":"f","page":null})", "invalid type: null, expected u32"},
      {R"([["w"], "f", 2])", "invalid length 4, expected struct ListCloudFolderRecordingsRequest with 6 elements"},
  });
  // One element of the wrong type makes the whole request fail; the good "a" before it isn't kept.
  expect_outcomes<GetCloudPeopleRecordingCountsRequest>({
      {R"({"context":["w"],"personIds":null})", "invalid type: null, expected a sequence"},
      {R"({"context":["w"],"personIds":["a",5]})", "invalid type: integer `5`, expected a string"},
  });
  // In {"recordingId": 1} the wrong type is reported although `context` is absent too, since
  // present keys are read before absences are counted. A surplus element is counted whatever it
  // holds, here an empty object. In the last case the quote inside the string is escaped again
  // when the message shows the value.
  expect_outcomes<GetCloudRecordingRequest>({
      {R"({})", "missing field `context`"},
      {R"({"recordingId": 1})", "invalid type: integer `1`, expected a string"},
      {R"({"context":["w"],"RecordingId":"r"})", "missing field `recordingId`"},
      {R"([["w"]])", "invalid length 1, expected struct GetCloudRecordingRequest with 2 elements"},
      {R"([["w"], "r", {}])", "invalid length 3, expected fewer elements in array"},
      {R"("r\"1")", "invalid type: string \"r\\\"1\", expected struct GetCloudRecordingRequest"},
  });
  expect_outcomes<ListCloudSeriesRequest>({
      {R"([["w"]])", "ok"},
      {"[]", "invalid length 0, expected struct ListCloudSeriesRequest with 1 element"},
  });
  // Five nulls aren't enough: the last field also has to be written in the array form.
  expect_outcomes<ListCloudPeopleRequest>({
      {R"([["w"], null, null, null, null])", "invalid length 5, expected struct ListCloudPeopleRequest with 6 elements"},
  });
}

TEST(SearchRequests, TypesLimitsAndUpcomingEvents) {
  // Without "types" the search covers all entity types; limit and cursor stay empty and aren't
  // given a number or text here.
  auto search = argument<SearchQuilloryWorkspaceRequest>(R"({"context":["w"],"query":"q"})");
  EXPECT_EQ(search.types, kAllSearchEntityTypes);
  EXPECT_FALSE(search.limit);
  EXPECT_FALSE(search.cursor);
  // An empty list is a choice of its own and isn't widened to all types.
  EXPECT_TRUE(argument<SearchQuilloryWorkspaceRequest>(R"({"context":["w"],"query":"q","types":[]})").types.empty());
  // Repeated types are kept in the order sent, so code that uses the list can meet the same type
  // twice.
  EXPECT_EQ(argument<SearchQuilloryWorkspaceRequest>(R"({"context":["w"],"query":"q","types":["recording","recording"],"limit":0})").types,
            (std::vector{CloudWorkspaceSearchEntityType::Recording, CloudWorkspaceSearchEntityType::Recording}));
  // Null doesn't stand for "all types". [["w"], "q"] reports length 3 because the types at index 2
  // have a default and the element at index 3 doesn't.
  expect_outcomes<SearchQuilloryWorkspaceRequest>({
      {R"({"context":["w"],"query":"q","types":["people"]})",
       "unknown variant `people`, expected one of `recording`, `person`, `company`, `folder`"},
      {R"({"context":["w"],"query":"q","types":[1]})", "invalid type: integer `1`, expected string or map"},
      {R"({"context":["w"],"query":"q","types":null})", "invalid type: null, expected a sequence"},
      {R"({"context":["w"],"query":"q","limit":-5})", "invalid value: integer `-5`, expected u32"},
      {R"([["w"], "q"])", "invalid length 3, expected struct SearchQuilloryWorkspaceRequest with 5 elements"},
  });
  // This limit is signed and lets -5 through, whereas the workspace search above refuses the same
  // number as no u32. The code that uses it has to deal with negative values.
  EXPECT_EQ(argument<SearchCloudSearchCatalogRequest>(R"({"context":["w"],"userId":"u","query":"q","limit":-5})").limit, -5);
  expect_outcomes<SearchCloudSearchCatalogRequest>({
      {R"([["w"], "u", "q"])", "invalid length 3, expected struct SearchCloudSearchCatalogRequest with 4 elements"},
  });
  // The page size may be null and then stays empty, while the absent page and limit become 1 and
  // 100.
  auto events = argument<ListCloudUpcomingEventsRequest>(R"({"context":["w"],"pageSize":null})");
  EXPECT_EQ(events, (ListCloudUpcomingEventsRequest{{"w", std::nullopt, std::nullopt}, std::nullopt, std::nullopt, 1,
                                                    std::nullopt, 100}));
  // Three elements are the least this array form takes; the page, the page size and the limit
  // behind them are filled in.
  EXPECT_EQ(argument<ListCloudUpcomingEventsRequest>(R"([["w"], null, "e"])"),
            (ListCloudUpcomingEventsRequest{{"w", std::nullopt, std::nullopt}, std::nullopt, "e", 1, std::nullopt, 100}));
  EXPECT_EQ(argument<ListCloudUpcomingEventsRequest>(R"([["w"], "s", "e", 3, 20])").page_size, 20u);
  // To reach the limit in sixth place the page size before it has to be written, here as null.
  EXPECT_EQ(argument<ListCloudUpcomingEventsRequest>(R"([["w"], "s", "e", 3, null, 7])").limit, 7u);
  // Null is refused for the limit, which has a default, though it is allowed for the page size,
  // which is optional. The two elements after the context may be null but not absent, hence the
  // failures at lengths 1 and 2.
  expect_outcomes<ListCloudUpcomingEventsRequest>({
      {R"([["w"]])", "invalid length 1, expected struct ListCloudUpcomingEventsRequest with 6 elements"},
      {R"([["w"], "s"])", "invalid length 2, expected struct ListCloudUpcomingEventsRequest with 6 elements"},
      {R"({"context":["w"],"limit":null})", "invalid type: null, expected u32"},
      {R"([["w"], "s", "e", 1, 2, 3, 4])", "invalid length 7, expected fewer elements in array"},
  });
  expect_outcomes<SendCloudBotRequest>({
      {R"({"context":["w"],"joinUrl":42})", "invalid type: integer `42`, expected a string"},
      {R"({"context":["w"]})", "missing field `joinUrl`"},
  });
  // The context and the second element are enough; what follows them may be left out.
  expect_outcomes<ToggleCloudEventBotRequest>({{R"([["w"], "e"])", "ok"}});
  expect_outcomes<SyncQuillorySearchCatalogRequest>({{R"({"context":["w"]})", "missing field `userId`"}});
}

TEST(ParticipantAssignment, TaggedObjectAndArrayForms) {
  // Wraps an assignment, given as raw JSON, in a complete request, so that both its object and its
  // array form can be tried inside one.
  auto req = [](const std::string& assignment) {
    return R"({"context":["w"],"assignment":)" + assignment + "}";
  };
  // Keys that the chosen kind doesn't know, such as "extra", are skipped without an error.
  auto speaker = argument<AssignCloudParticipantRequest>(
      req(R"({"kind":"assignSpeaker","recordingId":"r","personId":"p","speaker":2,"extra":[1]})"));
  EXPECT_EQ(speaker.assignment, (CloudParticipantAssignment{AssignSpeaker{"r", 2, "p"}}));
  // A negative speaker number is valid, as the field is a signed 16-bit integer.
  EXPECT_EQ(argument<AssignCloudParticipantRequest>(req(R"({"kind":"assignSpeaker","recordingId":"r","personId":"p","speaker":-1})")).assignment,
            (CloudParticipantAssignment{AssignSpeaker{"r", -1, "p"}}));
  // A key that belongs to another kind is skipped as well: the speaker has no place in AddAttendee
  // and is dropped.
  EXPECT_EQ(argument<CloudParticipantAssignment>(R"({"kind":"addAttendee","recordingId":"r","personId":"p","speaker":3})"),
            (CloudParticipantAssignment{AddAttendee{"r", "p"}}));
  // In the array form the kind comes first and the fields follow in the order in which the struct
  // holds them.
  EXPECT_EQ(argument<CloudParticipantAssignment>(R"(["addAttendee","r","p"])"),
            (CloudParticipantAssignment{AddAttendee{"r", "p"}}));
  EXPECT_EQ(argument<CloudParticipantAssignment>(R"(["assignScreenName","s","p"])"),
            (CloudParticipantAssignment{AssignScreenName{"s", "p"}}));
  const std::string kinds = "expected one of `addAttendee`, `assignSpeaker`, `assignScreenName`";
  // The lengths leave out the kind: ["assignScreenName","s"] reports 1, not 2, and the six
  // elements of the long assignSpeaker array report 5. Both 40000 and 70000 lie above 32767, the
  // largest i16; 40000 would still fit an unsigned 16-bit number, so it catches a field read with
  // the wrong sign. An empty array has no kind and gives the same text as an object without one.
  expect_outcomes<CloudParticipantAssignment>({
      {R"({"kind":"assignSpeaker","recordingId":"r","personId":"p"})", "missing field `speaker`"},
      {R"({"kind":"assignSpeaker","recordingId":"r","personId":"p","speaker":70000})",
       "invalid value: integer `70000`, expected i16"},
      {R"({"kind":"assignSpeaker","recordingId":"r","personId":"p","speaker":40000})",
       "invalid value: integer `40000`, expected i16"},
      {R"({"kind":"assignSpeaker","recordingId":"r","personId":"p","speaker":1.5})",
       "invalid type: floating point `1.5`, expected i16"},
      {R"({"kind":"assignSpeaker","recordingId":"r","personId":"p","speaker":"2"})",
       "invalid type: string \"2\", expected i16"},
      {R"({"kind":"AddAttendee","recordingId":"r","personId":"p"})", "unknown variant `AddAttendee`, " + kinds},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"recordingId":"r","personId":"p"})", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {"null", "invalid type: null, expected internally tagged enum CloudParticipantAssignment"},
      {R"(["assignScreenName","s"])",
       "invalid length 1, expected struct variant CloudParticipantAssignment::AssignScreenName with 2 elements"},
      {R"(["assignSpeaker","r"])",
       "invalid length 1, expected struct variant CloudParticipantAssignment::AssignSpeaker with 3 elements"},
      {R"(["assignScreenName","s","p","x"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["assignSpeaker","r",1,"p",null,null])", "invalid length 5, expected 3 elements in sequence"},
      // Positions are read before surplus elements are counted.
      {R"(["assignSpeaker","r","x","p",null])", "invalid type: string \"x\", expected i16"},
  });
  // The tagged array form also works nested inside the array form of the request.
  expect_outcomes<AssignCloudParticipantRequest>({
      {R"({"context":["w"]})", "missing field `assignment`"},
      {R"([["w"], ["addAttendee","r","p"]])", "ok"},
  });
}

}  // namespace
}  // namespace ql::cloud::test
