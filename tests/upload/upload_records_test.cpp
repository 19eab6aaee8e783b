// The upload's reply readers, addresses and the names it sends for a new
// cloud recording.

#include "upload/upload_records.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cloud/endpoints.hpp"
#include "support/net/fake_upload_sessions.hpp"
#include "support/temp_dir.hpp"

namespace ql::upload {
namespace {

namespace fs = std::filesystem;

// The reader takes either an object, matched by field name, or an array in the fixed order
// recording id, upload id, address, timeout. Unknown fields are skipped however deeply they nest,
// and a negative timeout is passed on as it came.
TEST(UploadReplyReaders, ReadTheObjectAndTheArrayFormAndRefuseWhatDoesNotFit) {
  auto session = parse_create_upload_session(
      R"({"recordingId":"r1","uploadId":"u1","uploadUrl":"https://up/1","timeoutSeconds":-5,)"
      R"("extra":{"nested":[1,{"deep":true}]}})");
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ(*session, (CreateUploadSession{"r1", "u1", "https://up/1", -5}));

  auto as_array = parse_create_upload_session(R"(["r1","u1","https://up/1",7])");
  ASSERT_TRUE(as_array) << as_array.error().message;
  EXPECT_EQ(as_array->timeout_seconds, 7);

  struct Refused {
    const char* body;
    const char* error;
  };
  // The column tells where reading stopped. A missing field shows at the closing brace, column 50
  // in the first body. The fraction 1.5 is refused at its last digit, column 70, since the timeout
  // must be whole. A repeated name is refused at the end of its second appearance, column 32.
  // Names are case-sensitive: recordingid is skipped as unknown, so the missing recordingId shows
  // only at the closing brace, column 69.
  const Refused refused[] = {
      {R"({"recordingId":"r","uploadId":"u","uploadUrl":"x"})", "Failed to parse create upload response at line 1, column 50"},
      {R"({"recordingId":"r","uploadId":"u","uploadUrl":"x","timeoutSeconds":1.5})",
       "Failed to parse create upload response at line 1, column 70"},
      {R"({"recordingId":"r","recordingId":"r","uploadId":"u","uploadUrl":"x","timeoutSeconds":1})",
       "Failed to parse create upload response at line 1, column 32"},
      {R"({"recordingid":"r","uploadId":"u","uploadUrl":"x","timeoutSeconds":1})",
       "Failed to parse create upload response at line 1, column 69"},
  };
  for (const auto& r : refused) {
    auto read = parse_create_upload_session(r.body);
    ASSERT_FALSE(read) << r.body;
    EXPECT_EQ(read.error().message, r.error) << r.body;
  }

  // A stray word after the value: its line and column.
  auto stray = parse_create_recording_response("{\"id\":\"c1\"}\n  word");
  ASSERT_FALSE(stray);
  EXPECT_EQ(stray.error().message, "Failed to parse create recording response at line 2, column 3");
}

TEST(UploadReplyReaders, StatusProgressAndTheReadyId) {
  auto integer = parse_upload_status(R"({"phase":"encoding","encodeProgress":50,"recordingId":"r"})");
  ASSERT_TRUE(integer) << integer.error().message;
  // A whole number is accepted for the progress and widened to a double.
  EXPECT_EQ(integer->encode_progress, 50.0);
  auto absent = parse_upload_status(R"({"phase":"encoding","encodeProgress":null,"recordingId":"r","errorCode":null})");
  ASSERT_TRUE(absent);
  // A null counts as no value. The errorCode left out of the body above parses as well, so null
  // and absent are both allowed.
  EXPECT_EQ(absent->encode_progress, std::nullopt);
  EXPECT_EQ(absent->error_code, std::nullopt);

  // The id comes back trimmed, and only for the exact phase "ready": a capital R gives nothing. An
  // id of blanks alone also gives nothing, so a caller is not handed an empty id as a finished
  // recording.
  EXPECT_EQ(ready_recording_id({"ready", {}, "  abc ", {}}), "abc");
  EXPECT_EQ(ready_recording_id({"Ready", {}, "abc", {}}), std::nullopt);
  EXPECT_EQ(ready_recording_id({"ready", {}, "   ", {}}), std::nullopt);
}

TEST(UploadReplyReaders, APublicLinkNeedsAnEnabledNonBlankUrl) {
  struct Case {
    const char* body;
    std::optional<std::string> url;  // none: the no-link text
  };
  // Blanks matter only for deciding whether there is an address: the first one is returned with
  // its spaces still around it. A blank address, a null link, an absent link and a disabled link
  // all end in the same no-link text.
  const Case cases[] = {
      {R"({"publicLink":{"enabled":true,"url":" https://q/p "}})", " https://q/p "},
      {R"({"publicLink":{"enabled":true,"url":"   "}})", std::nullopt},
      {R"({"publicLink":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"publicLink":{"enabled":false,"url":"https://q/p"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_public_link_response(c.body);
    if (c.url) {
      ASSERT_TRUE(got) << c.body;
      EXPECT_EQ(*got, *c.url);
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().message, kNoPublicLink);
    }
  }
  // A value of the wrong type is a parse error, not a missing link, so a malformed reply is not
  // reported as a recording without sharing.
  auto broken = parse_public_link_response(R"({"publicLink":{"enabled":"yes"}})");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("Failed to parse public-link response at line 1, column "))
      << broken.error().message;

  auto conflict = read_create_recording_conflict(R"({"message":"recording-external-id-conflict","recordingId":"c9"})");
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->recording_id, "c9");
  // A body that is not JSON gives no conflict instead of an error, so the caller can fall back to
  // reporting the HTTP status.
  EXPECT_FALSE(read_create_recording_conflict("<html>"));
}

// The expected addresses are built on the same base the functions use, so the test fixes the paths
// and the encoding, not the host. Letters, digits, hyphen, underscore and dot stay as they are.
// Slash, question mark and equals sign become %2F, %3F and %3D, which keeps the dots of "../"
// inside a single segment.
TEST(UploadAddresses, EveryIdIsOnePercentEncodedSegment) {
  const auto base = cloud::api_base_url(cloud::QuilloryEnvironment::Production);
  EXPECT_EQ(recordings_url(cloud::QuilloryEnvironment::Production), base + "/v3/rest/recordings");
  EXPECT_EQ(recording_upload_url(cloud::QuilloryEnvironment::Production, "rec-1", "up_1"),
            base + "/v3/rest/recordings/rec-1/uploads/up_1");
  // An id cannot climb to another resource or add a query.
  EXPECT_EQ(recording_uploads_url(cloud::QuilloryEnvironment::Production, "../../users?x=1"),
            base + "/v3/rest/recordings/..%2F..%2Fusers%3Fx%3D1/uploads");
  EXPECT_EQ(recording_public_link_url(cloud::QuilloryEnvironment::Production, "a/b"),
            base + "/v3/rest/sharing/resources/recording/a%2Fb/public-link");
}

TEST(UploadNames, FileNameContentTypeAndExtension) {
  struct NameCase {
    const char* source;
    std::optional<std::string> title;
    const char* expected;  // or the error text
    bool ok;
  };
  // With a title, each character unfit for a file name becomes one underscore and the extension is
  // lowercased. Letters of any script stay, and № or the long dash turns into one underscore, not
  // one for each of its bytes. White space at the ends is cut before that, so the tab and the
  // newline leave no underscore. A blank title gives "Recording", while no title keeps the file's
  // own name, capitals included. A title for a file without an extension is refused.
  const NameCase names[] = {
      {"/rec/audio.M4A", "Q3 plan: final/draft", "Q3 plan_ final_draft.m4a", true},
      {"/rec/audio.M4A", "   ", "Recording.m4a", true},
      {"/rec/audio.M4A", std::nullopt, "audio.M4A", true},
      {"/rec/audio.wav", "Réunion №5 – 東京", "Réunion _5 _ 東京.wav", true},
      {"/rec/audio.wav", "\t:tab:\n", "_tab_.wav", true},
      {"/rec/audio", "Title", "Invalid filename extension", false},
  };
  for (const auto& c : names) {
    auto got = upload_file_name(c.source, c.title);
    if (c.ok) {
      ASSERT_TRUE(got) << c.source << " " << got.error().message;
      EXPECT_EQ(*got, c.expected) << c.source;
    } else {
      ASSERT_FALSE(got) << c.source;
      EXPECT_EQ(got.error().message, c.expected);
    }
  }

  // The type follows the extension alone, whatever its case, and an unknown or absent one falls
  // back to application/octet-stream. A name like .wav is all stem to std::filesystem and so has
  // no extension.
  const std::pair<const char*, const char*> types[] = {
      {"clip.MOV", "video/quicktime"}, {"a.mp4", "video/mp4"}, {"a.webm", "video/webm"}, {"a.m4a", "audio/mp4"},
      {"a.mp3", "audio/mpeg"},         {"a.wav", "audio/wav"}, {"a.aac", "audio/aac"},   {"a.oga", "audio/ogg"},
      {"notes.txt", "application/octet-stream"},              {"noext", "application/octet-stream"},
      {".wav", "application/octet-stream"},
  };
  for (const auto& [path, type] : types) EXPECT_EQ(upload_content_type(path), type) << path;
  EXPECT_EQ(lowercase_extension("/a.b/File.TaR"), "tar");
  // The dot of a folder does not count: only the last part of the path is looked at.
  EXPECT_EQ(lowercase_extension("/a.b/file"), std::nullopt);
}

TEST(UploadNames, TheExternalIdIsStableAndNamesUserWorkspaceAndRecording) {
  const auto id = upload_external_id("ws-1", std::string("rec-1"), "/a/file.wav");
  ASSERT_EQ(id.size(), std::string(kExternalIdPrefix).size() + 64);
  EXPECT_TRUE(id.starts_with("ql-recorder:"));
  // The prefix "ql-recorder:" is 12 characters long, so the rest is the 64 lowercase hex digits.
  for (char c : id.substr(12)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
  // With a recording id the path has no influence, so a moved file keeps its external id and the
  // cloud can recognise the recording. Without one, below, the path takes the id's place and the
  // result is still the same on each call.
  EXPECT_EQ(upload_external_id("ws-1", std::string("rec-1"), "/elsewhere.wav"), id);  // the id, not the path
  EXPECT_NE(upload_external_id("ws-2", std::string("rec-1"), "/a/file.wav"), id);
  EXPECT_NE(upload_external_id("ws-1", std::string("rec-2"), "/a/file.wav"), id);
  EXPECT_NE(upload_external_id("ws-1", std::nullopt, "/a/file.wav"), id);
  EXPECT_EQ(upload_external_id("ws-1", std::nullopt, "/a/file.wav"), upload_external_id("ws-1", std::nullopt, "/a/file.wav"));
}

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(UploadSource, AScreenRecordingFallsBackToItsFolderThenToTheGivenPath) {
  ::ql::test::TempDir dir;
  // The folder is resolved first, so the row's paths and the expected ones are spelled alike even
  // where the temporary directory lies behind a symbolic link.
  const auto folder = fs::canonical(dir.path()) / "rec-1";
  const std::vector<fs::path> roots{dir.path()};
  // A refusal is turned into a path that carries its message, so a failed comparison prints the
  // reason.
  const auto source_of = [&](const db::Recording& r) {
    auto picked = resolve_upload_source_file(r, "/fallback.mp4", roots);
    return picked ? *picked : fs::path("refused: " + picked.error().message);
  };
  db::Recording r;
  r.id = "rec-1";
  r.capture_mode = "screen";
  r.storage_dir = folder.string();
  r.video_path = (folder / "gone.mp4").string();
  r.audio_path = (folder / "mixed_audio.m4a").string();
  touch(folder / "mixed_audio.m4a");
  // The audio file exists but is not taken for a screen recording. The files are added from the
  // least to the most preferred, so each step shows the new one winning over those before it:
  // first the given path, then recording.mp4 in the folder, then the row's own video path.
  EXPECT_EQ(source_of(r), fs::path("/fallback.mp4"));
  touch(folder / "recording.mp4");
  EXPECT_EQ(source_of(r), folder / "recording.mp4");
  touch(folder / "gone.mp4");
  EXPECT_EQ(source_of(r), folder / "gone.mp4");

  r.capture_mode = "audio";
  // The video files are still there, so this shows that the capture mode decides which path of the
  // row is used.
  EXPECT_EQ(source_of(r), folder / "mixed_audio.m4a");
  r.audio_path = (folder / "missing.wav").string();
  touch(folder / "mixed_audio.wav");
  // Both mixed files exist by now and the row's own path does not, so the order of the folder
  // search decides: M4A before WAV.
  EXPECT_EQ(source_of(r), folder / "mixed_audio.m4a");  // the folder's first
}

// The fake cloud's upload sessions speak what these readers read.
TEST(UploadReplyReaders, ReadTheFakeCloudsSessionAndStatusReplies) {
  ::ql::test::FakeUploadSessions sessions;
  auto opened = sessions.open("rec-1", "http://127.0.0.1:9/upload-bytes", 40);
  EXPECT_EQ(opened.upload_id, "upload-1");
  auto session = parse_create_upload_session(::ql::test::upload_session_reply(opened).dump());
  ASSERT_TRUE(session) << session.error().message;
  // The fake appends the upload id to the base address it was given, and 3600 is the timeout its
  // reply carries.
  EXPECT_EQ(*session, (CreateUploadSession{"rec-1", "upload-1", "http://127.0.0.1:9/upload-bytes/upload-1", 3600}));
  EXPECT_EQ(::ql::test::read_upload_session_reply(::ql::test::upload_session_reply(opened)).value().upload_url,
            opened.upload_url);

  ASSERT_TRUE(sessions.update("upload-1", [](auto& s) {
    s.phase = "ready";
    s.encode_progress = 100;
    // The blanks let the trimming in ready_recording_id show on a reply that has been through
    // JSON.
    s.recording_id = " rec-1 ";
  }));
  const auto ready = *sessions.find("upload-1");
  auto status = parse_upload_status(::ql::test::upload_status_reply(ready).dump());
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(ready_recording_id(*status), "rec-1");
  EXPECT_EQ(status->encode_progress, 100.0);
  ::ql::test::FakeUploadSession back;
  ASSERT_TRUE(::ql::test::read_upload_status_reply(::ql::test::upload_status_reply(ready), back));
  EXPECT_EQ(back.phase, "ready");
  EXPECT_EQ(back.error_code, std::nullopt);
  // An update tells whether it found the session, so an unknown id is reported and not created.
  EXPECT_FALSE(sessions.update("upload-9", [](auto&) {}));
}

}  // namespace
}  // namespace ql::upload
