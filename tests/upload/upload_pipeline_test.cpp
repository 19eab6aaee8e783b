// A fresh upload of a local recording against the fake cloud's upload
// server: what the cloud is sent, and what the link row and the events say.

#include "upload/upload_pipeline.hpp"

#include <sys/stat.h>

#include <cmath>

#include "audio_encoder/encoder.hpp"
#include "db/cloud_link_queries.hpp"
#include "platform/media_codec.hpp"
#include "support/wav_bytes.hpp"
#include "upload/upload_records.hpp"
#include "upload_cloud_fixture.hpp"

namespace ql::upload::test {
namespace {

using ::ql::test::FakeReply;

// The handlers registered in the constructor play the cloud's side of one upload: creating the
// recording, opening a session, taking the bytes and answering the status query. They share the
// fake's session upload-1, so what the PUT route stores is what a test later reads back through
// find. A test first calls wav_recording, because upload names the recording rec-1 and reads its
// WAV from the rec-1 folder under media.
class UploadPipelineTest : public UploadCloudTest {
 protected:
  ql::test::TempDir media;
  // The open route reads this when a request arrives, not when the route is registered. A test can
  // therefore change it between two uploads to make the cloud answer with a session of another
  // recording.
  std::string session_recording = "cloud-1";  // the recordingId the fake's session names

  UploadPipelineTest() {
    fake.on_rest("POST", "recordings", FakeReply{.status = 200, .body = R"({"id":"cloud-1"})"}, false);
    fake.on_rest(
        "POST", "recordings/cloud-1/uploads",
        [this](const net::ServerRequest& r) {
          const auto body = nlohmann::json::parse(r.body);
          // The session takes its size from the request, so a test can compare the declared size
          // with the bytes that arrive. The routes below name upload-1, the id the fake gives to
          // the first session it opens, so they serve just that one session in a test.
          auto s = fake.uploads().open(session_recording, fake.server().url("/bytes"), body["fileSize"].get<std::uint64_t>());
          return FakeReply{.status = 200, .body = ::ql::test::upload_session_reply(s).dump()};
        },
        false);
    fake.server().on("PUT", "/bytes/upload-1", [this](const net::ServerRequest& r) {
      // Appending gathers the bodies in the order they arrive, whether the file comes in one PUT
      // or in several.
      fake.uploads().update("upload-1", [&](auto& s) { s.bytes += r.body; });
      return FakeReply{.status = 200};
    });
    fake.on_rest(
        "GET", "recordings/cloud-1/uploads/upload-1",
        [this](const net::ServerRequest&) {
          // The first status query finds the session ready, so the wait for processing ends
          // without any encoding phase in between.
          fake.uploads().update("upload-1", [](auto& s) { s.phase = "ready"; });
          return FakeReply{.status = 200, .body = ::ql::test::upload_status_reply(*fake.uploads().find("upload-1")).dump()};
        },
        false);
  }

  // A finished recording of one second of a tone, kept as its WAV.
  void wav_recording(const std::string& title) {
    // 48000 frames of two channels at two bytes each make 192000 bytes of samples. Each value goes
    // out low byte first, as WAV needs: frame 1 is 8000 * sin(0.05) = 399.8, cut to 399 or 0x018f,
    // and is written as 8f 01.
    std::string samples;
    for (int i = 0; i < 48000; ++i) {
      const auto v = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
      for (int c = 0; c < 2; ++c) {
        samples += static_cast<char>(v & 0xff);
        samples += static_cast<char>((v >> 8) & 0xff);
      }
    }
    const auto folder = media.path() / "rec-1";
    // The file is written before the row that names it is inserted, so no upload can find a row
    // whose audio is not there yet.
    write_file(folder / "mixed_audio.wav", ::ql::test::wav_bytes({}, samples));
    db::Recording r = db::test::make_recording("rec-1", title);
    r.storage_dir = folder.string();
    r.audio_path = (folder / "mixed_audio.wav").string();
    r.record_end = db::test::at("2024-01-01T11:00:00Z");
    insert(r);
  }
  // Without a title in the request the pipeline takes the name from the recording's row, which the
  // first test checks through the name the cloud is sent. An upload that does not end fails the
  // test here and comes back as an ordinary failure, so callers need to look at one level of
  // result only.
  Result<std::string> upload(std::optional<std::string> title = std::nullopt) {
    UploadPipelineParts parts{cloud, db, recovery,
                              std::make_shared<audio_encoder::AudioConverter>(platform::make_ffmpeg_media_codecs()),
                              {}, media.path(), {media.path()}};
    PipelineRequest request{.local_recording_id = "rec-1",
                            .file_path = media.path() / "rec-1" / "mixed_audio.wav",
                            .title = std::move(title),
                            .workspace_id = "ws",
                            .upload_id = std::make_shared<std::optional<std::string>>()};
    auto got = drive(run_recording_upload(parts, std::move(request)), 30s, 1s);
    EXPECT_TRUE(got) << "the upload did not end";
    return got ? *got : fail("did not end");
  }
};

TEST_F(UploadPipelineTest, AWavRecordingIsCompressedSentProcessedAndSynced) {
  wav_recording("Q3 plan: final/draft");
  auto done = upload();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, "cloud-1");

  const auto created = fake.requests_to("/v3/rest/recordings");
  // One request exactly: a second would mean that the pipeline had created the recording twice.
  ASSERT_EQ(created.size(), 1u);
  const auto record = nlohmann::json::parse(created[0].body);
  EXPECT_EQ(record["name"], "Q3 plan: final/draft");
  // The id is worked out again from the workspace, the local recording and the path of the WAV.
  // The temporary M4A plays no part in it.
  EXPECT_EQ(record["record"]["externalId"], upload_external_id("ws", std::string("rec-1"), media.path() / "rec-1" / "mixed_audio.wav"));
  EXPECT_EQ(record["record"]["values"], nlohmann::json::array());

  const auto opened = fake.requests_to("/v3/rest/recordings/cloud-1/uploads");
  ASSERT_EQ(opened.size(), 1u);
  const auto session_body = nlohmann::json::parse(opened[0].body);
  // The colon and the slash each become an underscore, and the extension is that of the encoded
  // file, not the WAV's.
  EXPECT_EQ(session_body["fileName"], "Q3 plan_ final_draft.m4a");
  EXPECT_EQ(session_body["inMobileApp"], true);
  const auto session = fake.uploads().find("upload-1");
  ASSERT_TRUE(session);
  EXPECT_EQ(session_body["fileSize"].get<std::uint64_t>(), session->bytes.size()) << "the encoded file's size";
  // An MP4 file starts with a four-byte box size followed by the box type, so ftyp stands at
  // offset 4. A WAV has its own length there, after RIFF.
  EXPECT_EQ(session->bytes.substr(4, 4), "ftyp") << "an M4A went out, not the WAV";

  auto link = query(db, "SELECT * FROM cloud_recording_links")[0];
  EXPECT_EQ(link.text("sync_status"), "synced");
  EXPECT_EQ(link.text("cloud_recording_id"), "cloud-1");
  EXPECT_EQ(recorder.count("quillory-recording-synced"), 1u);
  // The session's address stays for the user's Delete to ask the cloud
  // again; the staged payload goes once verified.
  EXPECT_NE(recovery->load({"production", "ws", "upload-1"}).value(), std::nullopt);
  // location only works out where the payload would lie, so it still gives a path once the file is
  // gone.
  EXPECT_FALSE(fs::exists(recovery->location({"production", "ws", "upload-1"}).value()));
  EXPECT_EQ(query(db, "SELECT * FROM audio_upload_cleanup").size(), 1u);
  // The temporary M4A is gone.
  for (const auto& entry : fs::directory_iterator(media.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("ql-recorder-upload-")) << entry.path();
}

TEST_F(UploadPipelineTest, AFifoNamedLikeMediaIsRefusedAtOnceWithoutARequest) {
  // Opening a FIFO for reading waits for a writer: a worker would be held
  // for ever, and enough of them stop the library.
  struct Case {
    const char* name;
    const char* says;
  };
  // The two extensions are refused with different texts: the WAV for not being a regular file, the
  // M4A as a failed read. Testing one would leave the other way in uncovered.
  for (const Case c : {Case{"pipe.wav", "is not a regular file"}, Case{"pipe.m4a", "Failed to read file: "}}) {
    const auto fifo = media.path() / c.name;
    // Nothing opens the FIFO for writing, so a plain blocking open for reading would not return.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    UploadPipelineParts parts{cloud, db, recovery,
                              std::make_shared<audio_encoder::AudioConverter>(platform::make_ffmpeg_media_codecs()),
                              {}, media.path(), {media.path()}};
    // The request has no local recording, so no row is needed and the file stands on its own.
    PipelineRequest request{.file_path = fifo, .workspace_id = "ws",
                            .upload_id = std::make_shared<std::optional<std::string>>()};
    auto got = drive(run_recording_upload(parts, std::move(request)), 10s, 1s);
    // The outer value says whether the upload ended in time, the inner one how it ended. Checking
    // the outer one first keeps a hang apart from a refusal.
    ASSERT_TRUE(got) << c.name << ": the upload waits on the FIFO";
    ASSERT_FALSE(*got) << c.name;
    EXPECT_NE(got->error().message.find(c.says), std::string::npos) << c.name << ": " << got->error().message;
  }
  EXPECT_TRUE(fake.requests_to("/v3/rest/recordings").empty()) << "refused before the cloud hears of it";
}

TEST_F(UploadPipelineTest, WithoutAKeyringTheUploadIsRefusedInWordsBeforeTheCloudHearsOfIt) {
  // Every later step keeps the session's address there; finding out only
  // after the cloud made a recording leaves an empty one behind.
  wav_recording("Weekly");
  // No count is given, so the fault lasts until clear_faults. The bus's long message must not
  // reach the user: the text expected below has kRecoveryNoKeyring in its place.
  credentials->fail(platform::SimCredentialStore::Op::Open,
                    {platform::CredentialError::Kind::Unavailable,
                     "no Secret Service: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name "
                     "org.freedesktop.secrets was not provided by any .service files"});
  auto refused = upload();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, std::string("Could not access secure upload recovery storage: ") +
                                         kRecoveryNoKeyring + ". " + kRecoveryStoreNeeded);
  EXPECT_TRUE(fake.requests_to("/v3/rest/recordings").empty());
  for (const auto& entry : fs::directory_iterator(media.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("ql-recorder-upload-")) << entry.path();

  // A keyring that answers again (after the back-off) lets the next one go.
  credentials->clear_faults();
  // Clearing the fault is not enough. The failed open started the store's back-off, and until it
  // has passed the store refuses without asking the keyring.
  rt->advance(kRecoveryBackOff);
  auto done = upload();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, "cloud-1");
}

TEST_F(UploadPipelineTest, AConflictRecoversTheExistingRecordingAndAForeignSessionIsRefused) {
  wav_recording("Weekly");
  // This answer replaces the constructor's 200. The body names the recording that already holds
  // the external id, and the upload goes on with that one instead of failing.
  fake.on_rest("POST", "recordings",
               FakeReply{.status = 409, .body = R"({"message":"recording-external-id-conflict","recordingId":"cloud-1"})"},
               false);
  auto recovered = upload();
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_EQ(*recovered, "cloud-1");

  // The first upload left a synced link for rec-1. Without it the second upload starts afresh and
  // gets as far as opening a session.
  exec(db, "DELETE FROM cloud_recording_links");
  // The conflict still leads to cloud-1 while the session now names cloud-other. Sending bytes
  // there would fill another recording, so the upload has to stop at the mismatch.
  session_recording = "cloud-other";
  auto mismatched = upload();
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error().message, kMismatchedSession);

  // A 409 alone is not a conflict to recover from: with another message it ends as a plain failed
  // request with its status in the text.
  fake.on_rest("POST", "recordings", FakeReply{.status = 409, .body = R"({"message":"other"})"}, false);
  auto refused = upload();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Create recording failed with status 409 Conflict");
}

}  // namespace
}  // namespace ql::upload::test
