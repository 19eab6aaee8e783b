// The upload command against the fake cloud's stateful upload server: which
// recordings may go up and with which file, what an earlier upload of the
// same recording decides (reuse, resume, refusal), and a resume that sends
// only what the server does not hold.

#include "upload/upload_command.hpp"

#include <cmath>

#include "audio_encoder/encoder.hpp"
#include "cloud/summary_template_cache.hpp"
#include "db/cloud_link_queries.hpp"
#include "platform/media_codec.hpp"
#include "support/wav_bytes.hpp"
#include "upload/upload_eligibility.hpp"
#include "upload/upload_pipeline.hpp"
#include "upload/upload_records.hpp"
#include "upload/upload_resume.hpp"
#include "upload_cloud_fixture.hpp"

namespace ql::upload::test {
namespace {

// Runs the whole upload command against a fake server that remembers its sessions, then compares
// the link row, the requests and sessions the server saw, and the recovery record.
// UploadCommandTest starts from a finished recording and covers first uploads, reuse and refusals.
// UploadResumeTest plants a partly sent session with its row and record, and lets the command pick
// it up. upload() builds the command's parts anew for each call, so what one call leaves to the
// next lies in the database, the files, the stores and the fixture's members.
constexpr std::uint64_t kCommandMiB = 1024 * 1024;

// One second of 48 kHz stereo 16-bit samples: a tone, or silence.
std::string command_wav(bool tone) {
  // The samples are interleaved and little-endian: each value is written once per channel, low
  // byte first. That makes 48000 * 2 * 2 = 192000 bytes, and without the tone they are all zero.
  std::string samples;
  for (int i = 0; i < 48000; ++i) {
    const auto v = tone ? static_cast<std::int16_t>(8000 * std::sin(i * 0.05)) : std::int16_t{0};
    for (int c = 0; c < 2; ++c) {
      samples += static_cast<char>(v & 0xff);
      samples += static_cast<char>((v >> 8) & 0xff);
    }
  }
  return ::ql::test::wav_bytes({}, samples);
}

// Wraps one recording, rec-1, and the command's callbacks. server refers to the upload server
// inside fake, which belongs to the base class and so is built first and destroyed last.
class UploadCommandTest : public UploadCloudTest {
 protected:
  ::ql::test::FakeCloudUploads& server = fake.serve_uploads();
  ql::test::TempDir media;
  fs::path folder = media.path() / "rec-1";
  // A test sets this and recording_now before it calls upload(); the callbacks read them when the
  // command asks.
  std::set<std::string> suppressed;
  // Filled by the command through its callbacks, in call order, so a test sees both which ids were
  // passed and how often.
  std::vector<std::string> forced, unsuppressed;
  std::optional<std::string> recording_now;

  UploadCommandTest() { fake.accept_any_token(); }

  void wav_recording(bool tone = true, const std::string& title = "Weekly sync") {
    write_file(folder / "mixed_audio.wav", command_wav(tone));
    db::Recording r = db::test::make_recording("rec-1", title);
    r.storage_dir = folder.string();
    r.audio_path = (folder / "mixed_audio.wav").string();
    // With an end time the recording counts as finished, so what remains to be waited for is the
    // file itself.
    r.record_end = db::test::at("2024-01-01T11:00:00Z");
    insert(r);
  }
  // A finished M4A recording of `size` bytes (byte i is i * 7 mod 251).
  std::string m4a_recording(std::uint64_t size) {
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    db::Recording r = finished("rec-1", folder);
    write_file(*r.audio_path, bytes);
    insert(r);
    return bytes;
  }
  // Both texts are spliced into the SQL as they stand: they have to match in order, and texts in
  // values carry their own quotes. Neither may be empty, because a comma already stands before
  // each of them.
  void link(const std::string& columns, const std::string& values) {
    exec(db, "INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, " +
                 columns + ") VALUES ('rec-1', 'ws', 'production', 0, " + values + ")");
  }
  // Takes the first result without a check, so the row has to exist by then.
  db::Row link_row() { return query(db, "SELECT * FROM cloud_recording_links WHERE part_number = 0")[0]; }

  // Without a recording the request names only a file, and the command then has no row to claim or
  // to write an error to.
  UploadRequest request(bool with_recording = true) {
    return UploadRequest{.file_path = folder / "mixed_audio.wav",
                         .workspace_id = "ws",
                         .local_recording_id = with_recording ? std::optional<std::string>("rec-1") : std::nullopt};
  }
  // Time moves in steps of 1 s for at most 200 s. That is longer than the two minutes the command
  // may wait for a final source, so the timeout it reports itself arrives before this limit.
  Result<std::string> upload(UploadRequest r) {
    UploadCommandParts parts{
        .cloud = cloud,
        .db = db,
        .recovery = recovery,
        .converter = std::make_shared<audio_encoder::AudioConverter>(platform::make_ffmpeg_media_codecs()),
        .suppressed = [this](const std::string& id) { return suppressed.contains(id); },
        .force_local_capture = [this](const std::string& id) { forced.push_back(id); },
        .clear_capture_suppression = [this](const std::string& id) { unsuppressed.push_back(id); },
        .current_recording_id = [this]() -> Task<Result<std::optional<std::string>>> { co_return recording_now; },
        .temporary_folder = media.path(),
        .recording_roots = {media.path()}};
    auto got = drive(upload_recording(std::move(parts), std::move(r)), 200s, 1s);
    EXPECT_TRUE(got) << "the upload did not end";
    return got ? *got : fail("did not end");
  }
  std::size_t cloud_requests() { return fake.requests().size(); }
  // An empty PUT that only asks what the server holds counts as a piece too, so an empty list
  // means that not even a probe went out.
  std::vector<net::ServerRequest> pieces() {
    std::vector<net::ServerRequest> out;
    for (auto& r : fake.requests())
      if (r.method == "PUT" && r.path.starts_with("/__fake-upload/")) out.push_back(std::move(r));
    return out;
  }
  // The recovery record a session leaves, as the pipeline writes it.
  UploadRecoveryKey key(const std::string& upload_id) { return {"production", "ws", upload_id}; }
};

TEST_F(UploadCommandTest, AWavRecordingGoesUpAsM4aAndARepeatReusesTheSyncedLink) {
  wav_recording(true, "Weekly sync");
  auto done = upload(request());
  ASSERT_TRUE(done) << done.error().message;

  const auto created = nlohmann::json::parse(fake.requests_to("/v3/rest/recordings").at(0).body);
  const auto external = created["record"]["externalId"].get<std::string>();
  EXPECT_TRUE(external.starts_with("ql-recorder:")) << external;
  EXPECT_EQ(server.recordings_by_external_id().at(external), *done);
  const auto opened = nlohmann::json::parse(fake.requests_to("/v3/rest/recordings/" + *done + "/uploads").at(0).body);
  // The name sent comes from the recording's title, not from mixed_audio.wav on disk.
  EXPECT_EQ(opened["fileName"], "Weekly sync.m4a");
  const auto session = fake.uploads().all().at(0);
  // The size announced when the session opens has to be that of the encoded M4A. The size of the
  // WAV would not match the bytes that follow.
  EXPECT_EQ(opened["fileSize"].get<std::uint64_t>(), session.bytes.size());
  EXPECT_EQ(session.declared_size, session.bytes.size());
  // An MP4 file begins with a box whose first four bytes are its length and whose next four are
  // its type, ftyp. Finding it here shows that the audio was converted and not just renamed.
  EXPECT_EQ(session.bytes.substr(4, 4), "ftyp");

  auto row = link_row();
  EXPECT_EQ(row.text("sync_status"), "synced");
  EXPECT_EQ(row.text("cloud_recording_id"), *done);
  EXPECT_EQ(recorder.count("quillory-recording-synced"), 1u);

  const auto before = cloud_requests();
  auto again = upload(request());
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *done);
  EXPECT_EQ(cloud_requests(), before) << "a synced link makes no request";
}

TEST_F(UploadCommandTest, ALostLinkRecoversTheCloudRecordingThroughItsExternalId) {
  wav_recording();
  auto first = upload(request());
  ASSERT_TRUE(first) << first.error().message;
  // The external id is derived from the workspace, the local id and the file, so it comes out the
  // same without the row. It is now the only tie to the first cloud recording.
  exec(db, "DELETE FROM cloud_recording_links");
  auto second = upload(request());
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, *first) << "the 409 named the recording made the first time";
  EXPECT_EQ(server.recordings_by_external_id().size(), 1u);
  EXPECT_EQ(fake.uploads().all().size(), 2u) << "a new session of the same recording";
}

TEST_F(UploadCommandTest, EarlierLinksAndTheCaptureSetsDecideBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::string columns, values;
    bool suppress;
    std::string expected;
  };
  // A row that belongs to a capture stops the upload as "uploading" and as "pending" alike. The
  // suppressed case has no row, so the set alone decides there. The last case is an ordinary
  // upload's claim, refused because it has only just been made.
  const std::vector<Case> cases{
      {"a shared capture's link", "source, sync_status", "'dazize', 'uploading'", false, kSharedCaptureResolving},
      {"a canonical capture's link", "source, sync_status", "'canonical_capture', 'pending'", false,
       kSharedCaptureResolving},
      {"a suppressed recording", "", "", true, kCanonicalCaptureSelected},
      {"a fresh claim of another upload", "source, sync_status, updated_at",
       "'upload', 'uploading', CURRENT_TIMESTAMP", false, kAlreadyUploading},
  };
  wav_recording();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row and the set are cleared before each case, since what an earlier case left could
    // decide in its place.
    exec(db, "DELETE FROM cloud_recording_links");
    if (!c.columns.empty()) link(c.columns, c.values);
    suppressed.clear();
    if (c.suppress) suppressed.insert("rec-1");
    auto got = upload(request());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.expected);
  }
  EXPECT_EQ(cloud_requests(), 0u);

  // A claim older than six hours without a cloud recording is taken over.
  exec(db, "DELETE FROM cloud_recording_links");
  suppressed.clear();
  // This is the claim refused above, but seven hours old, which is past the limit of six. Both
  // rows take their time from SQLite's clock and not from the fixture's manual one.
  link("source, sync_status, updated_at", "'upload', 'uploading', datetime('now', '-7 hours')");
  auto taken = upload(request());
  EXPECT_TRUE(taken) << taken.error().message;
}

TEST_F(UploadCommandTest, AnEarlyFailureIsWrittenToTheBareClaim) {
  wav_recording();
  // The connection drops before the cloud has named a recording, so the error has to reach a row
  // that holds nothing but the claim.
  fake.fault("POST", "/v3/rest/recordings", ::ql::test::FakeFault::drop());
  auto got = upload(request());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message.starts_with("Create recording request failed: ")) << got.error().message;
  auto row = link_row();
  EXPECT_EQ(row.text("sync_status"), "error");
  EXPECT_EQ(row.text("last_error"), got.error().message);

  // With no local id this upload does not meet the failed row. It goes through, and the count
  // below is still the one row of the first call.
  auto bare = upload(request(false));
  EXPECT_TRUE(bare) << "without a local recording the file itself goes up: " << bare.error().message;
  EXPECT_EQ(query(db, "SELECT * FROM cloud_recording_links").size(), 1u) << "and no row is kept";
}

// A desktop keyring that answers reads but refuses to keep anything (its
// default collection is locked, or cannot be made without a prompt): the
// cloud opened a session before the pipeline could keep its address.
TEST_F(UploadCommandTest, ASessionTheKeyringCannotKeepLeavesTheRowFailedAndTheNextUploadGoesOn) {
  auto keyring = std::make_shared<platform::SimCredentialStore>();
  // The store is replaced before upload() is called, because that call hands the current pointer
  // to the command.
  recovery = std::make_shared<UploadRecoveryStore>(UploadRecoveryStoreOptions{
      keyring, rt->clock_ptr(), [this] { return std::optional(home.data_home()); }});
  keyring->fail(platform::SimCredentialStore::Op::Write,
                platform::CredentialError{platform::CredentialError::Kind::Failed, "the collection is locked"}, 1);
  wav_recording();
  auto automatic = request();
  automatic.automatic_upload = true;
  auto got = upload(automatic);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, std::string("Could not save secure upload recovery data: the collection is locked. ") +
                                     kRecoveryStoreNeeded);
  EXPECT_TRUE(pieces().empty()) << "nothing was sent";
  // location() works out a path from the session's key whether or not a file is there. The payload
  // copy and the marker beside it can therefore be looked for although no record was saved.
  const auto copy = recovery->location(key(fake.uploads().all().at(0).upload_id));
  ASSERT_TRUE(copy);
  EXPECT_FALSE(fs::exists(*copy)) << "no payload copy is kept for a session that cannot be resumed";
  EXPECT_FALSE(fs::exists(recording_core::with_replaced_extension(*copy, "aac-session")));
  auto row = link_row();
  EXPECT_EQ(row.text("last_error"), got.error().message)
      << "a row holding its session as " << row.text("sync_status").value_or("?")
      << " without an error reads as an upload that still runs";
  EXPECT_EQ(row.text("recording_upload_id"), fake.uploads().all().at(0).upload_id) << "kept for the next attempt";

  // Once the keyring keeps entries again (after the store's back-off), the
  // user's Upload releases the session it could not keep and goes up.
  rt->advance(kRecoveryBackOff + 1s);
  auto again = upload(request());
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(link_row().text("sync_status"), "synced");
  EXPECT_TRUE(link_row().is_null("last_error"));
  // The session that could not be kept is still in the server's list, so the new one is the last
  // and not the first.
  EXPECT_TRUE(fake.uploads().all().back().bytes.substr(4, 4) == "ftyp") << "the new session holds the file";
}

TEST_F(UploadCommandTest, AnAutomaticUploadOfSilenceIsSkippedWithAToast) {
  wav_recording(true);
  // The WAV holds a tone, but this file says that the capture was complete and that none of its
  // 480000 samples was nonzero. Complete evidence decides over the samples in the file, so the
  // automatic upload is refused.
  write_file(folder / "capture_audio.json", R"({"complete":true,"samples":480000,"nonzero_samples":0})");
  auto r = request();
  r.automatic_upload = true;
  auto got = upload(r);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, kSilentAutomaticUpload);
  EXPECT_EQ(recorder.payload_texts_of("recorder-toast"),
            std::vector<std::string>{R"({"level":"info","title":"Automatic upload skipped","description":"Only silence was captured. You can review this recording locally."})"});
  EXPECT_EQ(cloud_requests(), 0u);

  // The same recording uploaded by hand is not checked for silence.
  auto manual = upload(request());
  EXPECT_TRUE(manual) << manual.error().message;

  // An automatic upload has to name its recording: the same file that goes up by hand without an
  // id is refused here.
  auto bare = request(false);
  bare.automatic_upload = true;
  auto without = upload(bare);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message, kAutomaticUploadNeedsRecording);
}

TEST(UploadSilence, AWavWithoutEvidenceIsJudgedByItsSamples) {
  ql::test::TempDir dir;
  const auto silent = dir.path() / "silent.wav";
  const auto one = dir.path() / "one.wav";
  write_file(silent, command_wav(false));
  std::string samples(4000, '\0');
  // Samples are two bytes, low byte first, so byte 2001 is the high byte of the sample that starts
  // at 2000, and a 1 there is worth 256. A check that read only the start of the file would call
  // it silent.
  samples[2001] = 1;  // one sample of 256 near the end
  write_file(one, ::ql::test::wav_bytes({}, samples));
  EXPECT_EQ(wav_has_sound(silent), Result<bool>(false));
  EXPECT_EQ(wav_has_sound(one), Result<bool>(true));
  // A missing file is an error and not silence. The false here is the result itself, while the
  // lines above compare the value inside it.
  EXPECT_FALSE(wav_has_sound(dir.path() / "missing.wav"));
}

TEST_F(UploadCommandTest, TheScreenGateRefusesAnInterruptedOrUntimedCapture) {
  db::Recording r = finished("rec-1", folder, true);
  r.capture_mode = "screen";
  insert(r);
  struct Case {
    const char* file;
    const char* content;
    std::string expected;
  };
  // The failure file refuses the upload by being there, whatever it holds. The timing file is
  // read: a negative duration is refused, and so is a number written as text.
  const std::vector<Case> cases{
      {"capture_failure.json", "{}", kScreenCaptureInterrupted},
      {"capture_timing.json", R"({"duration_seconds":-5})", kCaptureTimingUnverified},
      {"capture_timing.json", R"({"duration_seconds":"12"})", kCaptureTimingUnverified},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::error_code ec;
    // While the failure file exists it would decide the timing cases too, so it goes before each
    // case. Nothing happens when it is not there.
    fs::remove(folder / "capture_failure.json", ec);
    write_file(folder / c.file, c.content);
    auto got = upload(request());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.expected);
  }
  // Timed, but the audio evidence never becomes final: two minutes, then no.
  fs::remove(folder / "capture_failure.json");
  // Zero is an accepted duration, so the timing check passes and the command goes on to wait for
  // audio evidence that says complete.
  write_file(folder / "capture_timing.json", R"({"duration_seconds":0})");
  write_file(folder / "capture_audio.json", R"({"complete":false,"samples":0,"nonzero_samples":0})");
  auto waited = upload(request());
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message, kSourceStillFinalizing);
  EXPECT_EQ(cloud_requests(), 0u);
}

TEST_F(UploadCommandTest, UploadAnywayReleasesASharedLinkOnlyForAStoppedRecordingWithItsFile) {
  wav_recording();
  link("source, sync_status", "'dazize', 'uploading'");
  auto r = request();
  r.upload_anyway = true;

  // The recording is still running, so its file may still grow. The refusal has to leave the
  // shared link as it is, which the check of source further down confirms for this call and the
  // next.
  recording_now = "rec-1";
  auto busy = upload(r);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, kStopBeforeUploadAnyway);
  recording_now.reset();

  auto missing = r;
  missing.file_path = folder / "nothing.wav";
  auto unavailable = upload(missing);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().message, kSavedAudioUnavailable);
  EXPECT_EQ(link_row().text("source"), "dazize") << "nothing was released yet";

  auto done = upload(r);
  ASSERT_TRUE(done) << done.error().message;
  // One entry in each list shows that the callbacks ran once, for the call that went through, and
  // that the two refused calls did not reach them.
  EXPECT_EQ(forced, std::vector<std::string>{"rec-1"});
  EXPECT_EQ(unsuppressed, std::vector<std::string>{"rec-1"});
  EXPECT_EQ(link_row().text("sync_status"), "synced");
  EXPECT_FALSE(link_row().is_null("user_released_at"));
}

TEST(UploadResumeRange, TheOffsetFollowsTheLastHeldByte) {
  const std::uint64_t total = 4 * kCommandMiB;
  struct Case {
    std::optional<std::string_view> range;
    std::uint64_t offset;
  };
  // The header names the last byte held, so the offset is one more: 0-1048575 gives 1048576. Text
  // that is no number starts again at 0, while a number past the end is cut to total, even one too
  // large for 64 bits. 18446744073709551615 is the largest 64-bit value, and adding one to it
  // before the cut would wrap to 0.
  const std::vector<Case> cases{
      {"bytes=0-1048575", kCommandMiB},
      {"bytes=0-+9", 10},
      {std::nullopt, 0},
      {"bytes=0-abc", 0},
      {"bytes=0-", 0},
      {"bytes=0-1\x01", 0},
      {"bytes=0-4194303", total},
      {"bytes=0-99999999999", total},
      {"bytes=0-18446744073709551615", total},
      {"bytes=0-99999999999999999999999", total},
  };
  for (const auto& c : cases) EXPECT_EQ(resume_offset_from_range(c.range, total), c.offset) << c.range.value_or("<none>");
}

// A session an earlier run opened for the M4A recording, holding the first
// `held` bytes, with its row and recovery record as that run left them.
class UploadResumeTest : public UploadCommandTest {
 protected:
  const std::string cloud_id = "7e3a9c10-0000-4000-8000-0000000000aa";
  // Members are initialised in this order, and session needs both cloud_id and the size of bytes.
  // m4a_recording() also writes the file and inserts the recording, so both exist before a test's
  // body runs.
  std::string bytes = m4a_recording(4 * kCommandMiB);
  ::ql::test::FakeUploadSession session =
      fake.uploads().open(cloud_id, fake.server().url("/__fake-upload"), bytes.size());

  // Without with_url there is no recovery record, and without with_cloud_id the row holds NULL;
  // neither state can be resumed. A later call plants the same session again and only replaces its
  // bytes and the records around it.
  void earlier_run(std::uint64_t held, bool with_url = true, bool with_cloud_id = true) {
    // The server knows the recording by its external id as well, so a fresh upload is led back to
    // cloud_id and makes no second recording.
    server.add_recording(upload_external_id("ws", std::string("rec-1"), folder / "mixed_audio.m4a"), cloud_id);
    fake.uploads().update(session.upload_id, [&](auto& s) { s.bytes = bytes.substr(0, held); });
    if (with_url) {
      auto saved = recovery->save(key(session.upload_id), session.upload_url);
      ASSERT_TRUE(saved) << saved.error().message;
      ASSERT_TRUE(recovery->save_declared_size(key(session.upload_id), bytes.size()));
    }
    link("cloud_recording_id, recording_upload_id, source, sync_status",
         (with_cloud_id ? "'" + cloud_id + "'" : std::string("NULL")) + ", '" + session.upload_id +
             "', 'upload', 'processing'");
  }
  // The front end names the recording's audio file.
  UploadRequest request() {
    // This method hides the base class's request(), which names the WAV, so the base version is
    // called by its full name and only the path is changed.
    auto r = UploadCommandTest::request();
    r.file_path = folder / "mixed_audio.m4a";
    return r;
  }
  // A Retry that gets through ends the one session synced, with no reason
  // left on the row.
  void expect_the_next_retry_completes_the_session() {
    auto done = upload(request());
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(fake.uploads().all().size(), 1u) << "no new session";
    EXPECT_EQ(link_row().text("sync_status"), "synced");
    EXPECT_TRUE(link_row().is_null("last_error"));
  }
  std::vector<std::string> ranges() {
    std::vector<std::string> out;
    for (const auto& p : pieces())
      out.push_back(std::string(p.headers.get("Content-Range").value_or("")) + " +" + std::to_string(p.body.size()));
    return out;
  }
};

TEST_F(UploadResumeTest, TheTailGoesFromTheServersRangeAndTheUploadEndsSynced) {
  earlier_run(kCommandMiB);
  auto done = upload(request());
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, cloud_id);
  // The tail from where the server's bytes end, then the probe that asks
  // whether it holds them all before the upload is called verified.
  EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes */4194304 +0", "bytes 1048576-4194303/4194304 +3145728",
                                                "bytes */4194304 +0"}));
  EXPECT_TRUE(fake.uploads().find(session.upload_id)->bytes == bytes) << "the server holds the file";
  EXPECT_EQ(fake.uploads().all().size(), 1u) << "no new session";
  EXPECT_EQ(link_row().text("sync_status"), "synced");
  EXPECT_EQ(recorder.payload_texts_of("upload-progress").back(),
            R"({"localRecordingId":"rec-1","progress":100.0,"chunk":1,"total_chunks":1})");
  EXPECT_TRUE(rt->block_on(run_blocking(*rt, [&] { return recovery->load(key(session.upload_id)); }))->has_value())
      << "the session's address stays while the local copy's decision waits";
}

// The resume sends the file it is given when it keeps no payload of its
// own: a file outside the recordings roots, the same size as the one the
// session began with, is refused before a byte or a probe goes out.
TEST_F(UploadResumeTest, AResumeOfAFileOutsideTheRecordingsSendsNothing) {
  earlier_run(kCommandMiB);
  ql::test::TempDir elsewhere;
  write_file(elsewhere / "notes.m4a", bytes);
  // The link lies inside the recording's folder but leads out of it. The path is resolved before
  // it is compared with the roots, so both ways of naming the file are refused with the same
  // resolved path.
  fs::create_symlink(elsewhere / "notes.m4a", folder / "linked.m4a");
  for (const fs::path& given : {elsewhere / "notes.m4a", folder / "linked.m4a"}) {
    auto r = request();
    r.file_path = given;
    auto refused = upload(r);
    ASSERT_FALSE(refused) << given;
    EXPECT_EQ(refused.error().message,
              fs::canonical(elsewhere / "notes.m4a").string() + " is not inside the recordings storage");
  }
  EXPECT_TRUE(pieces().empty());
  EXPECT_EQ(fake.uploads().find(session.upload_id)->bytes, bytes.substr(0, kCommandMiB));
}

TEST_F(UploadResumeTest, AServerHoldingEverythingCostsTheResumesProbeAndTheVerifyingOne) {
  earlier_run(bytes.size());
  auto done = upload(request());
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes */4194304 +0", "bytes */4194304 +0"}));
  // No piece was sent, yet one progress event at 100 still goes out, so a listener learns that the
  // upload has ended.
  EXPECT_EQ(recorder.payload_texts_of("upload-progress"),
            std::vector<std::string>{R"({"localRecordingId":"rec-1","progress":100.0,"chunk":1,"total_chunks":1})"});
  EXPECT_EQ(link_row().text("sync_status"), "synced");
}

TEST_F(UploadResumeTest, ASessionThatCannotGoOnIsReleasedForAFreshUpload) {
  struct Case {
    const char* name;
    bool with_url, with_cloud_id;
    std::optional<std::uint64_t> declared;
    bool dropped = false;  // the cloud answers the probe 404
  };
  const std::vector<Case> cases{
      {"no stored upload URL", false, true, std::nullopt},
      {"no cloud recording id", true, false, std::nullopt},
      {"the payload is not the size the session expects", true, true, 5},
      {"the cloud no longer has the session", true, true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before ended with a synced link, which would be reused at once without looking at
    // the session.
    exec(db, "DELETE FROM cloud_recording_links");
    // The server keeps the sessions of earlier cases, so they are counted now and exactly one more
    // is expected. The planted session is the fixture's own and adds none.
    const auto sessions = fake.uploads().all().size();
    earlier_run(kCommandMiB, c.with_url, c.with_cloud_id);
    // Replaces the size that earlier_run() saved. The payload has 4194304 bytes and not 5, so it
    // cannot be what this session was opened for.
    if (c.declared) ASSERT_TRUE(recovery->save_declared_size(key(session.upload_id), *c.declared));
    // earlier_run() does not clear this mark, so a case that sets it has to come last.
    if (c.dropped) fake.uploads().update(session.upload_id, [](auto& s) { s.deleted = true; });
    auto done = upload(request());
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(*done, cloud_id) << "the same cloud recording, found through its external id";
    EXPECT_EQ(fake.uploads().all().size(), sessions + 1) << "a new session";
    EXPECT_TRUE(fake.uploads().all().back().bytes == bytes);
    EXPECT_EQ(link_row().text("sync_status"), "synced");
  }
}

TEST_F(UploadResumeTest, AResumeWhoseTailIsRefusedLeavesItsErrorOnTheRowAndTheNextOneGoesOn) {
  earlier_run(kCommandMiB);
  // The error names chunk 1, so the failure falls on the tail and not on the probe before it,
  // although both are PUTs.
  server.fail_next_put(500);
  auto got = upload(request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Chunk 1 upload failed with status 500 Internal Server Error");
  auto row = link_row();
  EXPECT_EQ(row.text("last_error"), got.error().message);
  EXPECT_EQ(row.text("recording_upload_id"), session.upload_id) << "the same session is resumed next time";

  expect_the_next_retry_completes_the_session();
}

// Each Retry resumes the same session and fails in its own way: the row
// (what the page reads for its words) says why the latest one failed, never
// an earlier one's reason, and a Retry that gets through leaves no reason.
TEST_F(UploadResumeTest, TheRowSaysWhyTheLatestRetryFailed) {
  earlier_run(kCommandMiB);
  // Each fault is a function that is run just before its own upload, because the next piece uses
  // it up. The first and last errors have the same text with two others between them, so a row
  // that kept its first reason would already fail on the second attempt.
  const struct {
    const char* fault;
    std::function<void()> arm;
    std::string error;
  } attempts[] = {
      // A stall ends the same way once the piece's idle limit passes.
      {"the connection is cut", [&] { server.cut_next_put(100000); }, "Chunk 1 upload request failed"},
      {"the cloud answers 503", [&] { server.fail_next_put(503); },
       "Chunk 1 upload failed with status 503 Service Unavailable"},
      {"the cloud answers 500", [&] { server.fail_next_put(500); },
       "Chunk 1 upload failed with status 500 Internal Server Error"},
      {"the connection is cut again", [&] { server.cut_next_put(1000); }, "Chunk 1 upload request failed"},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.fault);
    a.arm();
    auto got = upload(request());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, a.error);
    const auto row = link_row();
    EXPECT_EQ(row.text("last_error"), a.error);
    EXPECT_EQ(row.text("recording_upload_id"), session.upload_id) << "the same session is resumed next time";
  }
  expect_the_next_retry_completes_the_session();
}

TEST_F(UploadResumeTest, ALostSavedPayloadWhoseMarkerRemainsFailsWithoutFallingBack) {
  earlier_run(kCommandMiB);
  auto saved = recovery->location(key(session.upload_id));
  ASSERT_TRUE(saved);
  // The marker says that the session began from a saved payload, and that payload is not there.
  // The recording's own file exists and has the right size, but the command refuses to use it in
  // its place, since its bytes need not continue those the server already holds.
  write_file(recording_core::with_replaced_extension(*saved, "aac-session"), "1");
  auto got = upload(request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, kSavedPayloadLost);
  EXPECT_TRUE(pieces().empty());
  EXPECT_EQ(link_row().text("recording_upload_id"), session.upload_id) << "kept for the next attempt";
}

}  // namespace
}  // namespace ql::upload::test
