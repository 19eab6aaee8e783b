// The workspace's search, calendar, meeting bot and chat against the fake
// cloud: the REST search's query and its refusals, a page of upcoming
// events on a fixed clock, the bot sent and read back, the event switch,
// and a chat answer streamed as events.

#include <gtest/gtest.h>

#include "core/event_bus.hpp"
#include "support/net/fake_cloud.hpp"
#include "workspace/meeting_bot.hpp"
#include "workspace/upcoming_events.hpp"
#include "workspace/workspace_chat.hpp"
#include "workspace/workspace_cloud.hpp"
#include "workspace/workspace_search.hpp"

namespace ql::workspace::test {
namespace {

using nlohmann::json;
using ql::test::FakeGraphQlAnswer;
using ql::test::FakeGraphQlCall;
using ql::test::FakeReply;

// A member without its braces, to be spliced into a reply's body. A search reply that lacks it is
// refused.
constexpr std::string_view kFreshness = R"("indexFreshness":{"status":"fresh","lagMs":12})";

class WorkspaceSearchCloudTest : public WorkspaceCloudTest {
 protected:
  // The default query has outer spaces and two inner ones. The outer ones are trimmed and the
  // inner ones kept, which gives "roadmap++review" in the URL.
  cloud::SearchQuilloryWorkspaceRequest search(std::string query = " roadmap  review ") {
    cloud::SearchQuilloryWorkspaceRequest request;
    request.context = workspace();
    request.query = std::move(query);
    return request;
  }
  // The query string of the latest search, still encoded. It is empty when none was sent, because
  // back() may not be called on an empty list.
  std::string sent_query() {
    auto sent = fake.requests_to("/v3/rest/search/results");
    return sent.empty() ? std::string() : sent.back().query;
  }
};

TEST_F(WorkspaceSearchCloudTest, TheSearchSendsItsParametersInOrderWithTheTypeRepeated) {
  // Stays in place for the whole test. One of its two related lists is empty, which the check of
  // the written JSON further down needs.
  fake.on_rest("GET", "search/results",
               FakeReply::json(200, R"({"results":[{"type":"person","id":"7","title":"Ada",
                   "highlights":[{"field":"name","text":"<b>Ada</b>"}],
                   "related":{"personIds":[],"recordingIds":["301"]}}],"nextCursor":"c2",)" +
                                        std::string(kFreshness) + "}"));
  struct Case {
    std::optional<std::uint32_t> limit;
    std::vector<cloud::CloudWorkspaceSearchEntityType> types;
    std::optional<std::string> cursor;
    std::string query;
  };
  using T = cloud::CloudWorkspaceSearchEntityType;
  // The order in which the types are sent when all are wanted. An empty list of types gives the
  // same text as the full one.
  const std::string all = "&type=recording&type=person&type=company&type=folder";
  // No limit becomes 20, 0 is raised to 1 and 51 is lowered to 50. A repeated type is sent twice.
  // A cursor of spaces is left out, but " c1 " goes out with its spaces, as "+c1+": a cursor is
  // tested for being blank, not trimmed.
  const Case cases[] = {
      {std::nullopt, cloud::kAllSearchEntityTypes, std::nullopt,
       "query=roadmap++review&limit=20&includeDebug=false&orderBy=relevance" + all},
      {0, {}, std::string("   "), "query=roadmap++review&limit=1&includeDebug=false&orderBy=relevance" + all},
      {51,
       {T::Person, T::Person},
       std::string(" c1 "),
       "query=roadmap++review&limit=50&includeDebug=false&orderBy=relevance&type=person&type=person&cursor=+c1+"},
      {50,
       {T::Folder},
       std::nullopt,
       "query=roadmap++review&limit=50&includeDebug=false&orderBy=relevance&type=folder"},
  };
  for (const auto& c : cases) {
    auto request = search();
    request.limit = c.limit;
    request.types = c.types;
    request.cursor = c.cursor;
    auto reply = run(search_workspace(*cloud, request));
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(sent_query(), c.query);
  }
  auto reply = run(search_workspace(*cloud, search()));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->authenticated);
  EXPECT_EQ(reply->workspaceId, "org-1");
  ASSERT_EQ(reply->results.size(), 1u);
  EXPECT_EQ(reply->results[0].title, "Ada");
  // Only the related lists that hold ids reach the front end.
  EXPECT_EQ(ql::json::write(reply->results[0].related), R"({"recordingIds":["301"]})");
  EXPECT_EQ(reply->nextCursor, std::optional<std::string>("c2"));
  EXPECT_EQ(reply->indexFreshness.lag_ms, std::optional<std::uint64_t>(12));
  // The header carries the trimmed workspace id, though the request gave " org-1 ".
  EXPECT_EQ(fake.requests_to("/v3/rest/search/results").back().headers.get("x-quillory-organization-key"),
            std::optional<std::string_view>("org-1"));
}

TEST_F(WorkspaceSearchCloudTest, APageWithAnUnknownTypeOrAFailedStatusIsRefusedWhole) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string text;  // the whole text, or its start when it ends with "..."
  };
  // A row that is good on its own. It stands beside one of an unknown type to show that the page
  // is refused rather than shortened.
  const std::string known = R"({"type":"recording","id":"1","title":"A"})";
  // The second body has a well-formed, empty list and is refused all the same, because the
  // freshness is missing.
  const Case cases[] = {
      {200, R"({"results":[)" + known + R"(,{"type":"meeting","id":"2","title":"B"}],)" + std::string(kFreshness) + "}",
       "Invalid workspace search response: ..."},
      {200, R"({"results":[]})", "Invalid workspace search response: ..."},
      {401, "", "Quillory sign-in has expired"},
      {403, R"({"message":"not in this workspace"})", "Permission denied: not in this workspace"},
      {500, "", "Workspace search failed (500 Internal Server Error)"},
  };
  // The handler below holds this by reference and reads it when a request arrives, so the loop
  // chooses the answer by moving it on. After the loop it is one past the last case, so no further
  // search may reach the handler.
  std::size_t at = 0;
  fake.on_rest("GET", "search/results",
               [&](const net::ServerRequest&) { return FakeReply::json(cases[at].status, cases[at].body); });
  for (; at < std::size(cases); ++at) {
    auto reply = run(search_workspace(*cloud, search()));
    ASSERT_FALSE(reply) << cases[at].body;
    const auto& text = cases[at].text;
    // The end of a parse error's text is not fixed here, so such a case gives the start alone and
    // the three dots are cut off before comparing.
    if (text.ends_with("..."))
      EXPECT_TRUE(reply.error().message.starts_with(text.substr(0, text.size() - 3))) << reply.error().message;
    else
      EXPECT_EQ(reply.error().message, text);
  }

  // A no-break space counts as blank, just as the tab does.
  EXPECT_EQ(run(search_workspace(*cloud, search(" \t\u00a0"))).error().message, "A search query is required");
  sign_out();
  auto signed_out = run(search_workspace(*cloud, search()));
  ASSERT_TRUE(signed_out);
  EXPECT_FALSE(signed_out->authenticated);
  // The signed-out reply gives the workspace id back as it was asked for, spaces included; a
  // signed-in one gives the trimmed id.
  EXPECT_EQ(signed_out->workspaceId, " org-1 ");
  // An unknown freshness still has all four of its keys, three of them null, so a reader finds the
  // same shape in both kinds of reply.
  EXPECT_EQ(json::parse(ql::json::write(signed_out->indexFreshness)),
            (json{{"status", "unknown"}, {"lagMs", nullptr}, {"oldestDirtyAt", nullptr}, {"lastIndexedAt", nullptr}}));
  // One request for each case: neither the blank query nor the signed-out search sent anything.
  EXPECT_EQ(fake.requests_to("/v3/rest/search/results").size(), std::size(cases));
}

TEST_F(WorkspaceSearchCloudTest, UpcomingEventsRunFromNowForThirtyDaysAndCountOnePastAFullPage) {
  // Exactly as many rows as the page size asked for below, since a full page is what makes the
  // reply say that there is more.
  std::vector<json> rows;
  for (int i = 0; i < 50; ++i)
    rows.push_back({{"id", 1000 + i}, {"start_time", "s"}, {"end_time", "e"}, {"settings", json::array()}});
  // The text "true" counts as true, and the second setting of the same name is passed over. A
  // permission that is a number is not taken as one.
  rows[0]["settings"] = {{{"setting", "calendar_event_recording_disabled"}, {"value", "true"}},
                         {{"setting", "calendar_event_recording_disabled"}, {"value", false}},
                         {{"setting", "calendar_event_permission"}, {"value", 3}}};
  // "TRUE" in capitals does not disable the recording. The permission is text this time and is
  // taken, and the numeric user id becomes "9".
  rows[1]["settings"] = {{{"setting", "calendar_event_recording_disabled"}, {"value", "TRUE"}},
                         {{"setting", "calendar_event_permission"}, {"value", "team"}, {"user", {{"id", 9}}}}};
  fake.hasura().on("QuilloryRecorder_UpcomingEvents", FakeGraphQlAnswer::with_data({{"calendar_event", rows}}));
  cloud::ListCloudUpcomingEventsRequest request;
  request.context = workspace();
  request.page = 3;
  request.page_size = 50;
  // Set beside a page size of 50 and without effect: the query and the reply both say 50.
  request.limit = 40;
  auto reply = run(fetch_upcoming_events(*cloud, request));
  ASSERT_TRUE(reply) << reply.error().message;
  // The manual clock starts at 1,700,000,000 s.
  EXPECT_EQ(reply->rangeStart, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(reply->rangeEnd, "2023-12-14T22:13:20+00:00");
  EXPECT_TRUE(reply->hasMore);
  // Pages 1 and 2 hold 100 events and this one 50; one more stands for the unknown rest, which
  // makes 151.
  EXPECT_EQ(reply->totalCount, 151u);
  EXPECT_EQ(reply->pageSize, 50u);
  const auto calls = fake.hasura().calls_of("QuilloryRecorder_UpcomingEvents");
  ASSERT_EQ(calls.size(), 1u);
  // The offset is the pages before this one times the page size: (3 - 1) * 50 = 100.
  EXPECT_EQ(calls[0].variables, (json{{"start", "2023-11-14T22:13:20+00:00"},
                                      {"end", "2023-12-14T22:13:20+00:00"},
                                      {"limit", 50},
                                      {"offset", 100}}));
  const auto& first = reply->events[0];
  EXPECT_EQ(first.id, "1000");
  EXPECT_TRUE(first.recordingDisabled);  // the first setting of the name decides
  EXPECT_FALSE(first.recordingEnabled);
  EXPECT_EQ(first.permission, std::nullopt);
  // The settings are passed on complete, including the repeated one that had no say in
  // recordingDisabled.
  EXPECT_EQ(first.settings.size(), 3u);
  EXPECT_FALSE(reply->events[1].recordingDisabled);
  EXPECT_EQ(reply->events[1].permission, std::optional<std::string>("team"));
  EXPECT_EQ(reply->events[1].settings[1].userId, std::optional<std::string>("9"));

  // Paging without the cloud: offsets stop at the largest GraphQL Int.
  request.page = 4294967295u;
  // Page 4294967295 at 500 a page would start at 4294967294 * 500, far beyond 32 bits. The product
  // has to be formed in a wider type before it is capped, or it would wrap to some smaller offset.
  request.page_size = 500;
  EXPECT_EQ(upcoming_events_paging(request).offset, 2147483647u);
  request.page = 0;
  request.page_size = 1000;
  // A page size of 1000 is cut to 500, and page 0 is read as page 1.
  EXPECT_EQ(upcoming_events_paging(request).page_size, 500u);
  EXPECT_EQ(upcoming_events_paging(request).page, 1u);
}

class MeetingBotTest : public WorkspaceCloudTest {
 protected:
  void bot_answers(std::uint16_t status, std::string body) {
    fake.on_rest("POST", "recordings/meeting-joins", FakeReply::json(status, std::move(body)));
  }
  // The default URL has spaces around it; the body that reaches the cloud holds it trimmed.
  Result<SendBotResult> send(std::string url = "  https://meet.example/abc  ") {
    return run(send_bot(*cloud, {workspace(), std::move(url)}));
  }
};

TEST_F(MeetingBotTest, ANumericIdIsReadBackByIdAndItsCardReturned) {
  // The cloud gives the id as text. Digits alone are looked up by recording id, which is why only
  // that query is scripted here.
  bot_answers(201, R"({"recordingId":"812"})");
  fake.hasura().on("QuilloryRecorder_RecordingById", FakeGraphQlAnswer::with_data({{"interview", {row(812)}}}));
  auto reply = send();
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_TRUE(reply->success);
  ASSERT_TRUE(reply->recording);
  EXPECT_EQ(reply->recordingId, std::optional<std::string>("812"));
  // The answer to the POST holds no public id, so this one comes from the row read back.
  EXPECT_EQ(reply->recordingPublicId, std::optional<std::string>(row(812)["public_id"].get<std::string>()));
  const auto posts = fake.requests_to("/v3/rest/recordings/meeting-joins");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(json::parse(posts[0].body), (json{{"type", "meetingUrl"}, {"joinUrl", "https://meet.example/abc"}}));
  const auto calls = fake.hasura().calls_of("QuilloryRecorder_RecordingById");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].variables, (json{{"recordingId", "812"}}));
}

TEST_F(MeetingBotTest, AnAcceptedBotIsASuccessEvenWhenItsRecordingCannotBeRead) {
  struct Case {
    std::string body;
    std::optional<std::string> public_id;
  };
  // The read-back finds nothing: the cloud's id is passed on as received.
  fake.hasura().on("QuilloryRecorder_RecordingByPublicId",
                   FakeGraphQlAnswer::with_data({{"interview", json::array()}}));
  // The first id is a UUID in capitals: it is returned as received and, in small letters, as the
  // public id. "pending" is neither a number nor a UUID, so it gives no public id.
  for (const auto& c : {Case{R"({"recordingId":"6A1F0C3E-5B7D-4E2A-9C1B-2F3D4E5A6B7C"})",
                             std::string("6a1f0c3e-5b7d-4e2a-9c1b-2f3d4e5a6b7c")},
                        Case{R"({"recordingId":"pending"})", std::nullopt}}) {
    bot_answers(200, c.body);
    auto reply = send();
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_TRUE(reply->success) << c.body;
    // An empty read-back leaves the card out but does not undo the success: the bot has already
    // been accepted.
    EXPECT_EQ(reply->recording, std::nullopt);
    EXPECT_EQ(reply->recordingId, std::optional<std::string>(json::parse(c.body)["recordingId"].get<std::string>()));
    EXPECT_EQ(reply->recordingPublicId, c.public_id);
  }
  // A letters-only id is not looked up at all.
  EXPECT_EQ(fake.hasura().calls_of("QuilloryRecorder_RecordingById").size(), 0u);

  // The same digits as a JSON number are refused, because the id must be text. A reply that cannot
  // be read is an error even with status 201.
  bot_answers(201, R"({"recordingId":812})");
  auto number = send();
  ASSERT_FALSE(number);
  EXPECT_TRUE(number.error().message.starts_with("Invalid send-bot response: ")) << number.error().message;
  bot_answers(422, "");
  EXPECT_EQ(send().error().message, "Send bot failed (422 Unprocessable Entity)");
  EXPECT_EQ(send(" \n ").error().message, "A meeting URL is required");
}

TEST_F(MeetingBotTest, TheEventSwitchCarriesTheDigitsAndReadsTheStatusOnly) {
  // The handler holds status and body by reference, so the assignments further down change what
  // the next PATCH is answered with.
  std::uint16_t status = 204;
  std::string body;
  fake.on_rest("PATCH", "calendar-events/4102/recording",
               [&](const net::ServerRequest&) { return FakeReply::json(status, body); });
  // Says that recording is disabled for the event, the opposite of what the reply reports as
  // recordingEnabled.
  fake.hasura().on(
      "QuilloryRecorder_CalendarEventRecording",
      FakeGraphQlAnswer::with_data(
          {{"calendar_event",
            {{{"id", 4102}, {"settings", {{{"setting", "calendar_event_recording_disabled"}, {"value", "true"}}}}}}}}));
  // The id is trimmed before use, both in the path and in the query's variable.
  auto toggled = run(toggle_event_bot(*cloud, {workspace(), " 4102 "}));
  ASSERT_TRUE(toggled) << toggled.error().message;
  EXPECT_TRUE(toggled->success);
  EXPECT_EQ(toggled->message, std::nullopt);
  // The state read back after the switch.
  EXPECT_EQ(toggled->recordingEnabled, std::optional<bool>(false));
  const auto reads = fake.hasura().calls_of("QuilloryRecorder_CalendarEventRecording");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].variables, (json{{"eventId", "4102"}}));
  EXPECT_EQ(fake.requests_to("/v3/rest/calendar-events/4102/recording").size(), 1u);

  status = 404;
  body = R"({"message":"No such event"})";
  EXPECT_EQ(run(toggle_event_bot(*cloud, {workspace(), "4102"})).error().message,
            "Event bot toggle failed (404 Not Found): No such event");
  // The body still holds the 404's message, but an expired sign-in has a fixed text that leaves it
  // out.
  status = 401;
  EXPECT_EQ(run(toggle_event_bot(*cloud, {workspace(), "4102"})).error().message, "Quillory sign-in has expired");

  sign_out();
  // The id is checked before the sign-in, so a malformed one is an error even for a signed-out
  // user.
  EXPECT_EQ(run(toggle_event_bot(*cloud, {workspace(), "41a"})).error().message,
            "calendar event ID must be a numeric Quillory ID");
  auto signed_out = run(toggle_event_bot(*cloud, {workspace(), "4102"}));
  ASSERT_TRUE(signed_out);
  // Being signed out is not an error here but a reply without success, whose message says what to
  // do.
  EXPECT_FALSE(signed_out->success);
  EXPECT_EQ(signed_out->message, std::optional<std::string>("Sign in to Quillory to change bot settings"));
  // The three are the switches answered with 204, 404 and 401. The two calls after signing out
  // sent nothing.
  EXPECT_EQ(fake.requests_to("/v3/rest/calendar-events/4102/recording").size(), 3u);
}

TEST_F(MeetingBotTest, ASecondSwitchOfTheSameEventWaitsForTheFirstToEnd) {
  fake.on_rest("PATCH", "calendar-events/7/recording", FakeReply::json(204, ""));
  // Holds back one PATCH and no more: the last call of this test goes to the same event and is
  // answered.
  fake.fault("PATCH", "/v3/rest/calendar-events/7/recording", ql::test::FakeFault::hang());
  // Spawned and not run, because run() would wait for a task that cannot end yet.
  auto first = spawn(runtime->executor(), toggle_event_bot(*cloud, {workspace(), "7"}));
  // Once the request has arrived, the first switch is certainly under way. Without this wait the
  // second call could overtake it and the test would depend on timing.
  ASSERT_TRUE(pump_until([&] { return fake.requests_to("/v3/rest/calendar-events/7/recording").size() == 1; }));
  // Given as " 7" and still refused, so the events in progress are compared by their trimmed id.
  EXPECT_EQ(run(toggle_event_bot(*cloud, {workspace(), " 7"})).error().message, kEventBotToggleBusy);
  // Another event is not held up.
  fake.on_rest("PATCH", "calendar-events/8/recording", FakeReply::json(204, ""));
  EXPECT_TRUE(run(toggle_event_bot(*cloud, {workspace(), "8"})));
  using namespace std::chrono_literals;
  // Moves the manual clock on by 30 s in steps of one second, which is enough for the hanging
  // request to be given up.
  advance(30s, 1s);
  ASSERT_TRUE(pump_until([&] { return first.is_finished(); }));
  EXPECT_FALSE(runtime->block_on(first.join()));
  // The first switch failed and yet the event is free again. If the mark were cleared on success
  // alone, one lost connection would block the event for good.
  EXPECT_TRUE(run(toggle_event_bot(*cloud, {workspace(), "7"})));
}

class WorkspaceChatTest : public WorkspaceCloudTest {
 protected:
  // The request id, the question and the recording id all have spaces around them, so the tests
  // using this also show that each is trimmed.
  AskCloudRecordingsRequest question(std::string request_id = " q-1 ") {
    AskCloudRecordingsRequest request;
    request.context = workspace();
    request.requestId = std::move(request_id);
    request.query = "  What did we decide?  ";
    request.scope.recordingIds = {" 301 "};
    return request;
  }
  // Picks the payloads of one event name out of everything seen, in the order of arrival. The
  // payloads must be text, or get() throws.
  std::vector<std::string> tokens(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& [event, payload] : seen)
      if (event == name) out.push_back(payload.get<std::string>());
    return out;
  }
  // Declared before the listener, which appends to it: members are set up in this order, so the
  // list exists by the time events can arrive.
  std::vector<std::pair<std::string, json>> seen;
  EventBus::ListenerId listener = app.events.listen_all(
      [this](const std::string& name, const EventBus::Payload& payload) { seen.emplace_back(name, json(payload)); });
};

TEST_F(WorkspaceChatTest, TokenEventsComeInOrderAndTheReplyIsTheirWholeText) {
  FakeReply reply;
  reply.headers.add("Content-Type", "text/event-stream");
  // The chunks are cut where events are not. The second ends in the middle of "text-delta", so a
  // reader has to keep the rest until the third comes. The third event ends with CRLF line ends,
  // the others with plain ones; both count as the blank line that closes an event.
  reply.chunks = {"data: {\"type\":\"data-chat-created\",\"data\":{\"chatGeneratedId\":\"chat-9\"}}\n\n",
                  "data: {\"type\":\"text-delta\",\"delta\":\"We chose \"}\n\ndata: {\"type\":\"text-de",
                  "lta\",\"delta\":\"the sidebar.\"}\r\n\r\n",
                  "data: {\"type\":\"finish\",\"finishReason\":\"stop\"}\n\ndata: [DONE]\n\n"};
  fake.on_rest("POST", "chat/plan", reply);
  auto request = question();
  // The chat asked for is chat-1, but the stream names chat-9. The request sends the first and the
  // answer returns the second.
  request.chatGeneratedId = "chat-1";
  auto answer = run(ask_workspace(*cloud, request));
  ASSERT_TRUE(answer) << answer.error().message;
  // One token event for each delta and not for each chunk. The event's name ends with the trimmed
  // request id.
  EXPECT_EQ(tokens("quillory-workspace-chat-token:q-1"), (std::vector<std::string>{"We chose ", "the sidebar."}));
  EXPECT_EQ(answer->text, "We chose the sidebar.");
  EXPECT_TRUE(answer->success);
  EXPECT_EQ(answer->chatGeneratedId, std::optional<std::string>("chat-9"));
  EXPECT_EQ(answer->finishReason, std::optional<std::string>("stop"));

  const auto posts = fake.requests_to("/v3/rest/chat/plan");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].headers.get("Accept"), std::optional<std::string_view>("text/event-stream"));
  // A single recording appears twice: in the list of the data scope and as the chat's context.
  EXPECT_EQ(json::parse(posts[0].body), (json{{"query", "What did we decide?"},
                                              {"dataScope", {{"explicit", {{"callIds", {"301"}}}}}},
                                              {"progressiveActions", false},
                                              {"chatContext", {{"type", "call"}, {"callId", "301"}}},
                                              {"chatGeneratedId", "chat-1"},
                                              {"routeHint", "quick"}}));
}

TEST_F(WorkspaceChatTest, AnErrorInTheStreamIsTheReplysAndAStreamThatStallsEndsTheCall) {
  // The other form of stream, made of lines with a number in front: 0 brings a piece of text and 3
  // an error. It is understood without the event-stream header.
  fake.on_rest("POST", "chat/plan", FakeReply::text(200, "0:\"partial \"\n3:\"model overloaded\"\n"));
  auto answer = run(ask_workspace(*cloud, question()));
  ASSERT_TRUE(answer) << answer.error().message;
  // The call itself succeeds; the error is a field of the reply, so the text that came before it
  // is not lost.
  EXPECT_FALSE(answer->success);
  EXPECT_EQ(answer->text, "partial ");
  EXPECT_EQ(answer->error, std::optional<std::string>("model overloaded"));

  using namespace std::chrono_literals;
  // Takes precedence over the scripted answer: the status and headers arrive but no body follows,
  // so the call can end only by its idle limit.
  fake.fault("POST", "/v3/rest/chat/plan", ql::test::FakeFault::hang_after_head());
  auto stalled = spawn(runtime->executor(), ask_workspace(*cloud, question("q-2")));
  // Two, because the question answered above already counts as one.
  ASSERT_TRUE(pump_until([&] { return fake.requests_to("/v3/rest/chat/plan").size() == 2; }));
  // The head may arrive while the clock moves (it restarts the idle time),
  // so the clock moves a second at a time until the call ends: never before
  // the idle limit has passed since the request, and not long after.
  const auto asked = runtime->clock().now();
  // At most 270 steps of one second, three times the limit of 90 s, so a call that never ends
  // fails the test instead of looping without end.
  for (int i = 0; i < 3 * 90 && !stalled.is_finished(); ++i) {
    advance(1s, 1s);
    // Moving the clock takes no real time, so the fake's bytes need this short wait to come
    // through between the steps.
    pump_for(5ms);
  }
  ASSERT_TRUE(pump_until([&] { return stalled.is_finished(); }));
  EXPECT_GE(runtime->clock().now() - asked, kChatIdleLimit);
  EXPECT_LE(runtime->clock().now() - asked, 2 * kChatIdleLimit);
  EXPECT_EQ(runtime->block_on(stalled.join()).error().message, "Quillory chat stopped answering for 90s");

  // A dot is not allowed in a request id, which becomes part of an event's name.
  EXPECT_EQ(run(ask_workspace(*cloud, question("a.b"))).error().message,
            "A valid Quillory chat request ID is required");
  auto empty = question();
  // Clears the recordings and leaves the rest valid, so the scope is the only thing to complain
  // of.
  empty.scope = {};
  EXPECT_EQ(run(ask_workspace(*cloud, empty)).error().message,
            "Choose at least one recording or Collection before asking Quillory");
  sign_out();
  auto signed_out = run(ask_workspace(*cloud, question()));
  ASSERT_TRUE(signed_out);
  EXPECT_EQ(signed_out->error, std::optional<std::string>("Sign in to Quillory to ask across recordings"));
  // Still the single "partial " of the first question: the refused and signed-out calls under this
  // id sent no token.
  EXPECT_TRUE(tokens("quillory-workspace-chat-token:q-1").size() == 1u);
}

}  // namespace
}  // namespace ql::workspace::test
