// The recording backend's records as the backend and the front end send
// them: the second spellings of the keys, a key given twice, the defaults,
// the strict mode names and the key order of what is written back.

#include <gtest/gtest.h>

#include "cloud/dazize_desktop_playback.hpp"
#include "dazize_desktop/recording_backend_records.hpp"

namespace ql::dazize_desktop {
namespace {

TEST(RecordingBackendRecordsTest, SdkUploadAnswerTakesEachSpellingOfItsIdOnce) {
  struct Case {
    const char* text;
    const char* expected;  // the record written back, or the error's start
    bool ok;
  };
  const Case cases[] = {
      {R"({"sdk_upload_id":"u1","upload_token":"t","api_url":"https://a"})",
       R"({"sdkUploadId":"u1","uploadToken":"t","apiUrl":"https://a","recordingMode":"video"})", true},
      {R"({"id":"u2","uploadToken":"t","apiUrl":"https://a","recording_mode":"audio_only"})",
       R"({"sdkUploadId":"u2","uploadToken":"t","apiUrl":"https://a","recordingMode":"audio_only"})", true},
      {R"({"id":"u3","sdkUploadId":"u3","uploadToken":"t","apiUrl":"a"})", "duplicate field `sdkUploadId`", false},
      {R"({"id":"u3","sdk_upload_id":"u3","uploadToken":"t","apiUrl":"a"})", "duplicate field `sdkUploadId`", false},
      {R"({"sdkUploadId":"u4","sdk_upload_id":"u4","uploadToken":"t","apiUrl":"a"})", "duplicate field", false},
      {R"({"sdkUploadId":"u5","uploadToken":"t"})", "missing field `apiUrl`", false},
      {R"({"sdkUploadId":"u6","uploadToken":"t","apiUrl":"a","recordingMode":"Video"})", "", false},
  };
  for (const auto& c : cases) {
    auto read = read_sdk_upload_response(c.text);
    ASSERT_EQ(read.has_value(), c.ok) << c.text << (read ? "" : " -> " + read.error().message);
    if (c.ok)
      EXPECT_EQ(json::write(*read), c.expected);
    else
      EXPECT_TRUE(read.error().message.starts_with(c.expected)) << c.text << " -> " << read.error().message;
  }
}

TEST(RecordingBackendRecordsTest, PlaybackPartDefaultsAreWrittenInFull) {
  auto read = json::read<cloud::DazizeDesktopPlaybackResponse>(R"({"parts":[{"part_number":2,"status":"ready"}]})");
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->parts.size(), 1u);
  EXPECT_EQ(read->parts[0].part_number, 2);
  EXPECT_EQ(json::write(*read),
            R"({"interviewId":null,"assetUrl":null,"assetIsAudio":false,"assetPosterUrl":null,"status":"",)"
            R"("fallbackToLocalUpload":false,"parts":[{"interviewId":null,"assetUrl":null,"assetIsAudio":false,)"
            R"("assetPosterUrl":null,"status":"ready","partNumber":2}]})");
}

TEST(RecordingBackendRecordsTest, StatusAnswerAndSettingsReadTheirOptionalsAndDefaults) {
  auto status = json::read<DazizeDesktopStatusResponse>(R"({"available":null,"supports_video":false})");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->available, std::nullopt);
  EXPECT_EQ(status->supports_video, false);
  EXPECT_TRUE(json::read<DazizeDesktopStatusResponse>("{}"));

  auto settings = json::read<DazizeDesktopRecordingSettings>(R"({"enabled":true,"mode":"video","autoRecord":true})");
  ASSERT_TRUE(settings) << settings.error().message;
  EXPECT_TRUE(settings->standby_takeover_enabled);
  for (const char* mode : {"Video", "audioOnly", "audio-only", "AUDIO_ONLY"})
    EXPECT_FALSE(json::read<DazizeDesktopRecordingSettings>(
        std::string(R"({"enabled":true,"autoRecord":true,"mode":")") + mode + "\"}"))
        << mode;
  EXPECT_EQ(json::write(DazizeDesktopSdkUploadBody{}),
            R"({"localRecordingId":null,"meetingUrl":null,"meetingTitle":null,"mode":"video"})");
}

}  // namespace
}  // namespace ql::dazize_desktop
