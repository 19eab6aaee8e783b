// The playback command below the command surface, against the fake cloud
// and a real library: the links of the recording and of its fragments and
// the one synced event; a released link and a failed link write announce
// nothing; a capture the cloud made is adopted into the local recording
// (transcript, local copy, metadata, events, link) once and only once; and
// the local upload recovery converts an SDK link only 30 minutes after the
// recording ended.

#include "backend_fixture.hpp"
#include "core/fs_util.hpp"
#include "dazize_desktop/sdk_playback.hpp"

namespace ql::dazize_desktop::test {
namespace {

using ql::test::FakeReply;
using namespace std::chrono_literals;

constexpr const char* kCanonicalPublicId = "6f1c2a4e-9b1d-4c47-8a53-2d8f4e1b7c90";

class SdkPlaybackTest : public RecordingBackendTest {
 protected:
  void answer_playback(std::string body) {
    fake.on_rest("POST", "recorder/dazize/playback", FakeReply::json(200, std::move(body)));
  }
  cloud::DazizeDesktopPlaybackResponse playback(const std::string& id) {
    auto reply = run(get_playback(*cloud, database, id));
    EXPECT_TRUE(reply) << reply.error().message;
    return reply ? *reply : cloud::DazizeDesktopPlaybackResponse{};
  }
  std::vector<std::string> synced_ids() {
    std::vector<std::string> out;
    for (const auto& p : recorder.payloads_of("quillory-recording-synced")) out.push_back(p["cloudRecordingId"].get<std::string>());
    return out;
  }

  // The cloud's capture of the meeting: ready asset and transcript, one
  // sentence 12.5 s in, one attendee, a calendar event.
  void serve_canonical(std::string sentence = "Hello from the cloud.") {
    fake.hasura().on("QuilloryRecorder_CanonicalById", [this, sentence](const ql::test::FakeGraphQlCall& call) {
      canonical_variables = call.variables;
      nlohmann::json interview{
          {"id", 123},
          {"public_id", kCanonicalPublicId},
          {"name", "Weekly sync"},
          {"meeting_url", "https://meet.example/abc"},
          {"asset_state", "processing"},
          {"transcript_status", "completed"},
          {"sentences", {{{"text", sentence}, {"start_sec", 12.5}, {"end_sec", 14.0}, {"speaker", 0}}}},
          {"attendees", {{{"speaker", 0}, {"person", {{"first_name", "Ada"}, {"last_name", "Lovelace"},
                                                      {"email", "Ada@Example.com"}}}}}},
          {"calendar_event", {{"id", "ev-9"}, {"title", "Weekly sync"}, {"start_time", "2026-01-05T10:00:00Z"},
                              {"end_time", "2026-01-05T10:30:00Z"}}}};
      return ql::test::FakeGraphQlAnswer::with_data({{"interview", {interview}}});
    });
    fake.on_rest("GET", std::string("recordings/") + kCanonicalPublicId,
                 FakeReply::json(200, nlohmann::json{{"id", kCanonicalPublicId},
                                                     {"asset",
                                                      {{"status", "completed"},
                                                       {"url", "https://media.example/1.mp4"},
                                                       {"isAudio", false}}}}
                                          .dump()));
  }

  nlohmann::json canonical_variables;
};

TEST_F(SdkPlaybackTest, PartsWithACloudRecordingBecomeFragmentsAndOneSyncedEvent) {
  add_recording("rec-1");
  answer_playback(R"({"status":"processing","parts":[
      {"interviewId":"i-1","status":"ready","partNumber":1},
      {"status":"ready","partNumber":2},
      {"interview_id":"i-3","status":"Ready","part_number":3}]})");
  auto reply = playback("rec-1");
  EXPECT_EQ(reply.parts.size(), 3u);
  EXPECT_EQ(links_of("rec-1"),
            (std::vector<std::string>{"0:dazize:processing:-", "1:dazize:synced:i-1", "3:dazize:processing:i-3"}));
  EXPECT_EQ(synced_ids(), std::vector<std::string>{"i-3"});
  EXPECT_EQ(recorder.payload_texts_of("quillory-recording-synced"),
            std::vector<std::string>{R"({"localRecordingId":"rec-1","workspaceId":"org-1","environment":"production",)"
                                     R"("cloudRecordingId":"i-3"})"});
}

TEST_F(SdkPlaybackTest, ASingleCloudRecordingIsFragmentOneAndTheTopLevelIdIsAnnounced) {
  add_recording("rec-1");
  answer_playback(R"({"interviewId":"i-9","assetUrl":"https://a/1.mp4","parts":[]})");
  playback("rec-1");
  EXPECT_EQ(links_of("rec-1"), (std::vector<std::string>{"0:dazize:synced:-", "1:dazize:synced:i-9"}));
  EXPECT_EQ(synced_ids(), std::vector<std::string>{"i-9"});
}

TEST_F(SdkPlaybackTest, AReleasedOrUnwrittenLinkAnnouncesNothing) {
  add_recording("rec-1");
  write_link("rec-1", std::nullopt, db::kLinkSourceUpload, "error");
  exec("UPDATE cloud_recording_links SET user_released_at = CURRENT_TIMESTAMP WHERE local_recording_id = 'rec-1'");
  answer_playback(R"({"interviewId":"i-9","assetUrl":"https://a/1.mp4"})");
  EXPECT_EQ(playback("rec-1").interview_id, "i-9");
  EXPECT_EQ(links_of("rec-1"), std::vector<std::string>{"0:upload:error:-"});
  EXPECT_TRUE(synced_ids().empty());

  // The recording's own link cannot be written: its fragments still are,
  // but no sync is announced for a link the database does not hold.
  add_recording("rec-2");
  exec("CREATE TRIGGER refuse_part_zero BEFORE INSERT ON cloud_recording_links WHEN NEW.part_number = 0 "
       "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  playback("rec-2");
  EXPECT_EQ(links_of("rec-2"), std::vector<std::string>{"1:dazize:synced:i-9"});
  EXPECT_TRUE(synced_ids().empty());
}

TEST_F(SdkPlaybackTest, AnSdkLinkFallsBackToLocalUploadOnlyHalfAnHourAfterTheEnd) {
  const auto now = std::chrono::system_clock::now();
  add_recording("rec-29", "Call", now - 29min);
  add_recording("rec-31", "Call", now - 31min);
  add_recording("rec-open", "Call");
  for (const auto* id : {"rec-29", "rec-31", "rec-open"}) write_link(id, std::nullopt, db::kLinkSourceDazize, "pending");
  answer_playback(R"({"status":"processing"})");

  EXPECT_FALSE(playback("rec-29").fallback_to_local_upload);
  EXPECT_EQ(links_of("rec-29"), std::vector<std::string>{"0:dazize:pending:-"});
  EXPECT_FALSE(playback("rec-open").fallback_to_local_upload);

  EXPECT_TRUE(playback("rec-31").fallback_to_local_upload);
  EXPECT_EQ(links_of("rec-31"), std::vector<std::string>{"0:upload:error:-"});
  EXPECT_EQ(*rows("SELECT last_error FROM cloud_recording_links WHERE local_recording_id = 'rec-31'")[0].text(
                "last_error"),
            kLocalUploadRecoveryText);
  // Converted once; the earlier conversion still allows it.
  EXPECT_TRUE(playback("rec-31").fallback_to_local_upload);
  exec("UPDATE cloud_recording_links SET last_error = 'other' WHERE local_recording_id = 'rec-31'");
  EXPECT_FALSE(playback("rec-31").fallback_to_local_upload);
  EXPECT_TRUE(synced_ids().empty());
}

TEST_F(SdkPlaybackTest, TheCloudsCaptureIsAdoptedOnceKeepingTheLocalTranscript) {
  const auto folder = add_recording("rec-c", "New Recording", std::nullopt, 1'000'000);
  ASSERT_TRUE(write_file_atomically(folder / "transcript.txt", "[Me] what I heard locally\n"));
  write_link("rec-c", "123", db::kLinkSourceCanonicalCapture, "processing");
  answer_playback("{}");
  serve_canonical();

  auto reply = playback("rec-c");
  EXPECT_EQ(canonical_variables, (nlohmann::json{{"recordingId", "123"}}));
  EXPECT_EQ(reply.interview_id, "123");
  EXPECT_EQ(reply.asset_url, "https://media.example/1.mp4");
  EXPECT_EQ(reply.status, "ready");
  EXPECT_FALSE(reply.fallback_to_local_upload);

  const std::string adopted = "[Ada Lovelace] Hello from the cloud.\n\n";
  EXPECT_EQ(read_file(folder / "transcript.canonical.txt").value_or(""), adopted);
  EXPECT_EQ(read_file(folder / "transcript.txt").value_or(""), adopted);
  EXPECT_EQ(read_file(folder / "transcript.local.txt").value_or(""), "[Me] what I heard locally\n");
  auto transcript = nlohmann::json::parse(read_file(folder / "transcript.json").value_or("{}"));
  EXPECT_EQ(transcript["segments"][0]["timestamp"], 1'012'500);

  auto row = rows("SELECT title, transcript, event_id, event_start_time, meeting_url FROM recordings WHERE id = 'rec-c'");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(*row[0].text("title"), "Weekly sync");
  EXPECT_EQ(*row[0].text("transcript"), adopted);
  EXPECT_EQ(*row[0].text("event_id"), "ev-9");
  EXPECT_EQ(*row[0].integer("event_start_time"), 1'767'607'200'000);
  EXPECT_EQ(rows("SELECT participant_id FROM recording_participants WHERE recording_id = 'rec-c'").size(), 1u);
  EXPECT_EQ(*rows("SELECT email FROM participants WHERE id = 'participant:ada@example.com'")[0].text("email"),
            "Ada@Example.com");

  EXPECT_EQ(recorder.count("recording-processing-finished"), 1u);
  EXPECT_EQ(recorder.count("recording-finalized"), 1u);
  EXPECT_EQ(links_of("rec-c"), std::vector<std::string>{"0:canonical_capture:synced:123"});
  EXPECT_EQ(synced_ids(), std::vector<std::string>{"123"});

  // A second run finds everything in place: nothing written, nothing said.
  recorder.clear();
  EXPECT_EQ(playback("rec-c").status, "ready");
  EXPECT_TRUE(recorder.events().empty());
}

TEST_F(SdkPlaybackTest, ANewerLocalTranscriptIsKeptBesideTheFirstCopy) {
  const auto folder = add_recording("rec-c");
  ASSERT_TRUE(write_file_atomically(folder / "transcript.txt", "first local\n"));
  write_link("rec-c", "123", db::kLinkSourceCanonicalCapture, "processing");
  answer_playback("{}");
  serve_canonical();
  playback("rec-c");
  // The user re-transcribed locally; then the cloud's transcript changes.
  ASSERT_TRUE(write_file_atomically(folder / "transcript.txt", "second local\n"));
  serve_canonical("A corrected sentence.");
  playback("rec-c");
  EXPECT_EQ(read_file(folder / "transcript.local.txt").value_or(""), "first local\n");
  EXPECT_EQ(read_file(folder / "transcript.local.2.txt").value_or(""), "second local\n");
  EXPECT_EQ(read_file(folder / "transcript.canonical.txt").value_or(""), "[Ada Lovelace] A corrected sentence.\n\n");
}

TEST_F(SdkPlaybackTest, AReleasedCanonicalLinkIsNotAdopted) {
  const auto folder = add_recording("rec-c");
  ASSERT_TRUE(write_file_atomically(folder / "transcript.txt", "mine\n"));
  write_link("rec-c", "123", db::kLinkSourceCanonicalCapture, "processing");
  exec("UPDATE cloud_recording_links SET user_released_at = CURRENT_TIMESTAMP WHERE local_recording_id = 'rec-c'");
  answer_playback("{}");
  serve_canonical();
  auto reply = playback("rec-c");
  EXPECT_EQ(reply.interview_id, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(folder / "transcript.canonical.txt"));
  EXPECT_EQ(read_file(folder / "transcript.txt").value_or(""), "mine\n");
  EXPECT_EQ(fake.hasura().calls().size(), 0u);
}

}  // namespace
}  // namespace ql::dazize_desktop::test
