// Turning a canonical snapshot into the stored transcript: attendee names
// and duplicates, speaker names, segments and the recording's details.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/canonical_transcript.hpp"
#include "json/codec.hpp"

namespace ql::cloud {
namespace {

RawCanonicalRecording snapshot_from(std::string_view members) {
  auto snapshot = json::read<RawCanonicalRecording>(R"({"id":77,"public_id":"p",)" + std::string(members) + "}");
  EXPECT_TRUE(snapshot) << snapshot.error().message;
  return snapshot ? *snapshot : RawCanonicalRecording{};
}

RawCanonicalAttendee attendee_from(std::string_view text) {
  auto a = json::read<RawCanonicalAttendee>(text);
  EXPECT_TRUE(a) << a.error().message;
  return a ? *a : RawCanonicalAttendee{};
}

TEST(CloudCanonicalTranscript, AttendeeNames) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"person":{"first_name":" Ann ","last_name":" Lee "}})", "Ann Lee"},
      {R"({"person":{"first_name":"Ann"}})", "Ann"},
      {R"({"person":{"first_name":"","last_name":"Lee"}})", "Lee"},
      {R"({"person":{"first_name":"  ","last_name":" "},"screen_name":{"name":" Ann (Zoom) "}})", "Ann (Zoom)"},
      {R"({"person":{"email":" ann@x.test "},"screen_name":{"name":"  "}})", "ann@x.test"},
      {R"({"screen_name":{"name":"Guest"}})", "Guest"},
      {R"({"speaker":1,"screen_name":{}})", std::nullopt},
      {R"({"person":{"email":" "}})", std::nullopt},
  };
  for (const auto& [text, name] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(canonical_attendee_name(attendee_from(text)), name);
  }
}

struct TranscriptCase {
  std::string name;
  std::string members;  // of the snapshot
  std::vector<CanonicalAttendee> attendees;
  std::vector<CanonicalSegment> segments;
};

TEST(CloudCanonicalTranscript, AttendeesAndSegments) {
  const std::vector<TranscriptCase> cases = {
      {"e-mail case dedupe keeps the first; duplicates still name their speaker",
       R"("attendees":[{"speaker":0,"person":{"first_name":"Ann","email":"Ann@X.test"}},
                       {"speaker":1,"person":{"first_name":"Annie","email":" ann@x.TEST "}}],
          "sentences":[{"text":" hi ","start_sec":0,"end_sec":1.5,"speaker":1}])",
       {{"Ann", "Ann@X.test"}},
       {{0.0, 1.5, "hi", "Annie", 1u}}},
      {"same name without e-mail, ignoring case, is one attendee",
       R"("attendees":[{"screen_name":{"name":"Bob"}},{"screen_name":{"name":"BOB"}},{"speaker":4}])",
       {{"Bob", std::nullopt}},
       {}},
      {"e-mails and names share one set of keys",
       R"("attendees":[{"screen_name":{"name":"bob@x.test"}},{"person":{"first_name":"Bob","email":"BOB@x.test"}}])",
       {{"bob@x.test", std::nullopt}},
       {}},
      {"speaker table: the later attendee wins; unknown, negative and missing speakers",
       R"("attendees":[{"speaker":2,"screen_name":{"name":"First"}},{"speaker":2,"screen_name":{"name":"Second"}},
                       {"speaker":-1,"screen_name":{"name":"Minus"}}],
          "sentences":[{"text":"a","speaker":2},{"text":"b","speaker":9},{"text":"c","speaker":-1},
                       {"text":"d"},{"text":"   ","speaker":2},{"speaker":2},
                       {"text":"e","speaker":4294967296},{"text":"f","speaker":4294967295}])",
       {{"First", std::nullopt}, {"Second", std::nullopt}, {"Minus", std::nullopt}},
       {{std::nullopt, std::nullopt, "a", "Second", 2u},
        {std::nullopt, std::nullopt, "b", std::nullopt, 9u},
        {std::nullopt, std::nullopt, "c", "Minus", std::nullopt},
        {std::nullopt, std::nullopt, "d", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, "e", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, "f", std::nullopt, 4294967295u}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto transcript = canonical_snapshot_to_transcript(snapshot_from(c.members));
    EXPECT_EQ(transcript.attendees, c.attendees);
    EXPECT_EQ(transcript.segments, c.segments);
  }
}

TEST(CloudCanonicalTranscript, RecordingAndEventDetails) {
  auto t = canonical_snapshot_to_transcript(snapshot_from(
      R"("name":"  Weekly  ","meeting_url":"   ","asset_url":" a ","asset_state":"ready",
         "calendar_event":{"id":"e1","ical_uid":" u ","title":" T ","start_time":"2024-05-01T10:00:00",
                           "end_time":"2024-05-01T11:00:00+02:00","meeting_url":"m"})"));
  EXPECT_EQ(t.id, "77");
  EXPECT_EQ(t.name, "Weekly");
  EXPECT_EQ(t.meeting_url, std::nullopt);
  EXPECT_EQ(t.asset_url, " a ");
  EXPECT_EQ(t.asset_state, "ready");
  EXPECT_FALSE(t.asset_is_audio);
  ASSERT_TRUE(t.calendar_event);
  EXPECT_EQ(*t.calendar_event, (CanonicalCalendarEvent{"e1", " u ", " T ", "2024-05-01T10:00:00+00:00",
                                                       "2024-05-01T11:00:00+02:00", "m", std::nullopt, false}));

  t = canonical_snapshot_to_transcript(snapshot_from(R"("asset_is_audio":true)"));
  EXPECT_TRUE(t.asset_is_audio);
  EXPECT_FALSE(t.calendar_event);
  EXPECT_FALSE(t.name);
}

}  // namespace
}  // namespace ql::cloud
