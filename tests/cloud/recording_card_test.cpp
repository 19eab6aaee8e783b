// The recording card: its exact JSON, and the rules that choose each value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/recording_card.hpp"
#include "json/codec.hpp"

namespace ql::cloud {
namespace {

RawRecording card_row(std::string_view text) {
  auto row = json::read<RawRecording>(text);
  EXPECT_TRUE(row) << row.error().message;
  return row ? *row : RawRecording{};
}

// The six required fields plus `extra` members.
RawRecording minimal_row(std::string_view extra = "") {
  std::string text = R"({"id":1,"public_id":"p","name":"n","created_at":"c","updated_at":"u","source":"s")";
  if (!extra.empty()) text += "," + std::string(extra);
  return card_row(text + "}");
}

TEST(CloudRecordingCard, FullRowMatchesGoldenJson) {
  const auto row = card_row(R"({
    "id": 123, "public_id": "6a1f0c3e-5b7d-4e2a-9c1b-2f3d4e5a6b7c", "name": "Weekly sync",
    "started_at": "2024-05-01T10:00:00", "completed_at": "2024-05-01T10:00:01.500Z", "recorded_at": null,
    "created_at": " 2024-05-01T09:59:00Z ", "updated_at": "2024-05-02T08:00:00.250",
    "display_ts": "2024-05-01T10:00:00Z", "permission": "workspace",
    "asset_poster_url": "https://cdn.example/p.jpg", "asset_url": "https://cdn.example/a.mp4",
    "asset_is_audio": false, "asset_state": "ready", "dazize_bot_id": "bot-1",
    "dazize_meeting_platform": "zoom", "summary_state": "done", "short_summary": "Short",
    "user_edit_short_summary": "   ", "summary": "Old summary", "transcript_summary": null,
    "rich_summary_status": "done", "rich_summary_content": {"b": 1, "a": [true]},
    "transcript_status": "done", "interaction": "meeting", "source": "bot", "import_integration_platform": null,
    "share_summary_publicly": true, "meeting_url": "https://row.example/m", "notes": "n",
    "summaries": [{"content": "Latest content", "user_edit_content": ""}],
    "type": {"id": 7, "name": "Interview", "icon": "x"},
    "tags": [{"created_automatically": false, "tag": {"id": 1, "name": "a", "color": null, "created_automatically": true}},
             {"tag": {"id": "2", "name": "b", "color": "#fff"}}],
    "attendees": [
      {"id": 10, "speaker": 0, "identity_assignment_type": "auto", "identity_assignment_strategy": "voice",
       "person": {"id": 20, "first_name": "Ann", "last_name": null, "avatar_url": null, "email": "ann@acme.test",
                  "user": {"id": 30}, "company": {"id": 40, "name": "Acme", "photo_url": null, "domain": "acme.test"}},
       "screen_name": {"id": null, "name": "Ann on Zoom", "platform": "zoom"}},
      {"id": 11, "person": {"id": 21, "company": {"id": "40", "name": "Acme again"}}, "screen_name": {"id": 5, "name": "Bob"}}],
    "default_permissions": [{"user_id": 30}, {"user_id": "30"}],
    "calendar_event": {"id": 50, "ical_uid": "uid-1", "title": "Weekly", "start_time": "2024-05-01T10:00:00",
                       "end_time": null, "meeting_url": "", "meeting_platform": null, "is_recurring": true},
    "interview_companies": [{"id": 99, "company": {"id": 40, "name": "Acme dup"}},
                            {"company": {"id": 41, "name": "Beta", "photo_url": "https://logo", "domain": null}}]
  })");
  const std::string golden =
      R"({"id":"123","publicId":"6a1f0c3e-5b7d-4e2a-9c1b-2f3d4e5a6b7c","title":"Weekly sync",)"
      R"("startedAt":"2024-05-01T10:00:00+00:00","completedAt":"2024-05-01T10:00:01.500Z","recordedAt":null,)"
      R"("displayTs":"2024-05-01T10:00:00Z","createdAt":"2024-05-01T09:59:00Z",)"
      R"("updatedAt":"2024-05-02T08:00:00.250+00:00","durationSeconds":1.5,"source":"bot",)"
      R"("interaction":"meeting","importPlatform":null,"permission":"workspace",)"
      R"("status":{"asset":"ready","transcript":"done","summary":"done","richSummary":"done",)"
      R"("bot":"scheduled_or_joining"},)"
      R"("summary":"Short","fullSummary":"Latest content","shortSummary":"Short","userEditShortSummary":"   ",)"
      R"("richSummaryContent":{"a":[true],"b":1},"notes":"n","assetUrl":"https://cdn.example/a.mp4",)"
      R"("assetPosterUrl":"https://cdn.example/p.jpg","assetIsAudio":false,"meetingUrl":"",)"
      R"("meetingPlatform":"zoom","shareSummaryPublicly":true,"typeId":"7","typeName":"Interview",)"
      R"("attendees":[)"
      R"({"id":"10","speaker":0,"assignmentType":"auto","assignmentStrategy":"voice",)"
      R"("person":{"id":"20","firstName":"Ann","lastName":null,"email":"ann@acme.test","avatarUrl":null,)"
      R"("userId":"30","company":{"id":"40","name":"Acme","photoUrl":null,"domain":"acme.test"}},)"
      R"("screenName":{"id":null,"name":"Ann on Zoom","platform":"zoom"}},)"
      R"({"id":"11","speaker":null,"assignmentType":null,"assignmentStrategy":null,)"
      R"("person":{"id":"21","firstName":null,"lastName":null,"email":null,"avatarUrl":null,"userId":null,)"
      R"("company":{"id":"40","name":"Acme again","photoUrl":null,"domain":null}},)"
      R"("screenName":{"id":"5","name":"Bob","platform":null}}],)"
      R"("companies":[{"id":"40","name":"Acme","photoUrl":null,"domain":"acme.test"},)"
      R"({"id":"41","name":"Beta","photoUrl":"https://logo","domain":null}],)"
      R"("tags":[{"id":"1","name":"a","color":null,"createdAutomatically":true},)"
      R"({"id":"2","name":"b","color":"#fff","createdAutomatically":false}],)"
      R"("calendarEvent":{"id":"50","icalUid":"uid-1","title":"Weekly","startTime":"2024-05-01T10:00:00",)"
      R"("endTime":null,"meetingUrl":"","meetingPlatform":null,"isRecurring":true},)"
      R"("permittedUserIds":["30","30"]})";
  EXPECT_EQ(json::write(raw_recording_to_card(row)), golden);
}

TEST(CloudRecordingCard, CardSelectionRowMatchesGoldenJson) {
  // Only the fields the list selection asks for: the rest arrive absent.
  const auto row = card_row(R"({"id":"123","public_id":"p","name":"Standup","created_at":"2024-05-01T09:00:00Z",
      "updated_at":"2024-05-01T09:00:00Z","display_ts":null,"asset_duration_seconds":0,"source":"upload",
      "tags":[],"attendees":[],"type":null,"calendar_event":null,"interview_companies":[]})");
  EXPECT_EQ(json::write(raw_recording_to_card(row)),
            R"({"id":"123","publicId":"p","title":"Standup","startedAt":null,"completedAt":null,)"
            R"("recordedAt":null,"displayTs":null,"createdAt":"2024-05-01T09:00:00Z",)"
            R"("updatedAt":"2024-05-01T09:00:00Z","durationSeconds":0.0,"source":"upload","interaction":null,)"
            R"("importPlatform":null,"permission":null,"status":{"asset":null,"transcript":null,"summary":null,)"
            R"("richSummary":null,"bot":null},"summary":null,"fullSummary":null,"shortSummary":null,)"
            R"("userEditShortSummary":null,"richSummaryContent":null,"notes":null,"assetUrl":null,)"
            R"("assetPosterUrl":null,"assetIsAudio":null,"meetingUrl":null,"meetingPlatform":null,)"
            R"("shareSummaryPublicly":null,"typeId":null,"typeName":null,"attendees":[],"companies":[],)"
            R"("tags":[],"calendarEvent":null,"permittedUserIds":[]})");
}

TEST(CloudRecordingCard, DurationRules) {
  struct Case {
    std::string extra;
    std::optional<double> seconds;
  };
  const std::vector<Case> cases = {
      {R"("asset_duration_seconds":0)", 0.0},
      {R"("asset_duration_seconds":-3.5,"started_at":"2024-05-01T10:00:00Z")", -3.5},
      {R"("started_at":"2024-05-01T10:00:00.000Z","completed_at":"2024-05-01T10:00:00.000Z")", std::nullopt},
      {R"("started_at":"2024-05-01T10:00:00Z","completed_at":"2024-05-01T10:00:01.500Z")", 1.5},
      // Without offset: taken as UTC.
      {R"("started_at":"2024-05-01T10:00:00","completed_at":"2024-05-01T12:00:01+02:00")", 1.0},
      // Whole milliseconds, truncated.
      {R"("started_at":"2024-05-01T10:00:00Z","completed_at":"2024-05-01T10:00:00.0019Z")", 0.001},
      {R"("started_at":"2024-05-01T10:00:00Z","completed_at":"2024-05-01T10:00:00.0009Z")", std::nullopt},
      {R"("started_at":"2024-05-01T10:00:05Z","completed_at":"2024-05-01T10:00:00Z")", std::nullopt},
      {R"("started_at":"yesterday","completed_at":"2024-05-01T10:00:00Z")", std::nullopt},
      {R"("completed_at":"2024-05-01T10:00:00Z")", std::nullopt},
      // Too far out for the clock: no duration, and the text passes unchanged.
      {R"("started_at":"2024-05-01T10:00:00Z","completed_at":"9999-12-31T23:59:59Z")", std::nullopt},
      // Both within the clock's range but too far apart for its nanosecond
      // count: the difference is still exact (this overflowed, which
      // UndefinedBehaviorSanitizer reports).
      {R"("started_at":"1700-01-01T00:00:00Z","completed_at":"2250-01-01T00:00:00Z")", 17356291200.0},
      {R"("started_at":"2250-01-01T00:00:00Z","completed_at":"1700-01-01T00:00:00Z")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(raw_recording_to_card(minimal_row(c.extra)).durationSeconds, c.seconds);
  }
  EXPECT_EQ(raw_recording_to_card(minimal_row(R"("started_at":"  yesterday ")")).startedAt, "yesterday");
  EXPECT_EQ(raw_recording_to_card(minimal_row(R"("completed_at":" 9999-12-31T23:59:59Z")")).completedAt,
            "9999-12-31T23:59:59Z");
}

TEST(CloudRecordingCard, ChosenTexts) {
  struct Case {
    std::string extra;
    std::optional<std::string> summary, full_summary, bot, meeting_url, meeting_platform;
  };
  const std::vector<Case> cases = {
      {"", {}, {}, {}, {}, {}},
      {R"("user_edit_short_summary":" Mine ","short_summary":"Theirs")", " Mine ", {}, {}, {}, {}},
      {R"("user_edit_short_summary":"","short_summary":" ")", {}, {}, {}, {}, {}},
      {R"("summaries":[{"content":" "},{"content":"second row"}],"summary":"s","transcript_summary":"t")", {}, "s",
       {}, {}, {}},
      {R"("summaries":[],"transcript_summary":"t")", {}, "t", {}, {}, {}},
      {R"("summaries":[{"user_edit_content":"edited","content":"c"}])", {}, "edited", {}, {}, {}},
      {R"("dazize_bot_id":"b","dazize_bot_status":"in_call")", {}, {}, "in_call", {}, {}},
      {R"("dazize_bot_status":"done")", {}, {}, "done", {}, {}},
      {R"("meeting_url":"row","dazize_meeting_platform":"teams","calendar_event":{"id":1})", {}, {}, {}, "row",
       "teams"},
      {R"("meeting_url":"row","calendar_event":{"id":1,"meeting_url":"event","meeting_platform":"meet"})", {}, {},
       {}, "event", "meet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    const auto card = raw_recording_to_card(minimal_row(c.extra));
    EXPECT_EQ(card.summary, c.summary);
    EXPECT_EQ(card.fullSummary, c.full_summary);
    EXPECT_EQ(card.status.bot, c.bot);
    EXPECT_EQ(card.meetingUrl, c.meeting_url);
    EXPECT_EQ(card.meetingPlatform, c.meeting_platform);
  }
}

TEST(CloudRecordingCard, IdsAsText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"123", "123"}, {R"("123")", "123"}, {"null", "null"}, {"true", "true"},
      {"1.5", "1.5"}, {R"([1,"a"])", R"([1,"a"])"}, {R"({"k":"v"})", R"({"k":"v"})"},
  };
  for (const auto& [id, text] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(raw_recording_to_card(card_row(R"({"id":)" + id +
                                             R"(,"public_id":"p","name":"n","created_at":"c","updated_at":"u","source":"s"})"))
                  .id,
              text);
  }
}

TEST(CloudParticipant, ScreenNameIdOnlyWhenItGivesText) {
  RawAttendee attendee;
  attendee.id = 4;
  attendee.screen_name = RawScreenName{nlohmann::json(""), "Guest", std::nullopt};
  EXPECT_EQ(raw_attendee_to_participant(attendee).screenName->id, std::nullopt);
  attendee.screen_name->id = nlohmann::json();
  EXPECT_EQ(raw_attendee_to_participant(attendee).screenName->id, std::nullopt);
  attendee.screen_name->id = 9;
  EXPECT_EQ(raw_attendee_to_participant(attendee).screenName->id, "9");
}

}  // namespace
}  // namespace ql::cloud
