// The transcript folder with its fallback, the coverage check and the
// progress event.

#include <gtest/gtest.h>

#include "core/event_bus.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "transcription/transcript_folder.hpp"
#include "transcription_test_support.hpp"

namespace ql::transcription {
namespace {

namespace fs = std::filesystem;

TEST(TranscriptCoverage, RefusesOnlyAShortCloudTranscript) {
  struct Case {
    const char* label;
    std::optional<double> saved, covered;
    std::string result;  // "ok" or the error
    bool warns;
  };
  // The gap allowed depends on the length: 19 s missing from 1000 s passes, while 20 s missing
  // from 600 s is refused. A recording of 29.9 s passes with nothing covered at all. If either
  // number is absent there is nothing to compare, so the result is "ok".
  const std::vector<Case> cases = {
      {"ql_transcription", 29.9, 0.0, "ok", false},
      {"ql_transcription", 100.0, 84.0, "Quillory processed 84.0s of a 100.0s saved recording (16.0s missing)", false},
      {"deepgram", 100.0, 84.0, "ok", true},
      {"ql_transcription", 1000.0, 981.0, "ok", false},  // 19 s behind, 20 s allowed
      {"ql_transcription", 100.0, 130.0, "ok", false},   // longer than the audio
      {"ql_transcription", 100.0, std::nullopt, "ok", false},
      {"ql_transcription", std::nullopt, 5.0, "ok", false},
      {"ql_transcription", 600.0, 580.0, "Quillory processed 580.0s of a 600.0s saved recording (20.0s missing)", false},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so a warning from an earlier row cannot count for this one.
    ql::test::LogCapture log;
    // The same gap of 16 s is an error for "ql_transcription" but only a warning for "deepgram",
    // where the transcript is kept.
    auto r = check_transcript_coverage("rec", c.label, c.saved, c.covered);
    EXPECT_EQ(r ? std::string("ok") : r.error().message, c.result) << c.label << " " << c.saved.value_or(-1);
    EXPECT_EQ(log.contains("does not report authoritative file duration"), c.warns);
  }
  ql::test::LogCapture log;
  ASSERT_TRUE(check_transcript_coverage("rec", "whisper", 100.0, 84.0));
  EXPECT_EQ(log.lines_with("[Retranscribe] whisper transcript duration (84.0s) is 16.0s behind saved audio (100.0s) "
                           "for recording rec; keeping transcript because whisper does not report authoritative file "
                           "duration")
                .size(),
            1u);
}

TEST(RetranscribeProgress, AbsentNumbersAreNull) {
  EventBus bus;
  // Created before the first emit, so that both events are recorded.
  EventRecorder events(bus);
  // The keys stay in the payload with null values, so a listener finds the same fields at every
  // stage.
  emit_retranscribe_progress(bus, "rec", kRetranscribeSaving, std::nullopt, std::nullopt, 100);
  emit_retranscribe_progress(bus, "rec", kRetranscribeTranscribing, 2, 3, 66);
  EXPECT_EQ(events.payload_texts_of("retranscribe-progress"),
            (std::vector<std::string>{
                R"({"recordingId":"rec","stage":"saving","current":null,"total":null,"percent":100})",
                R"({"recordingId":"rec","stage":"transcribing","current":2,"total":3,"percent":66})"}));
}

class TranscriptDirTest : public test::TranscriptDbTest {
 protected:
  ql::test::TestHome home;
  Result<fs::path> resolve(const std::string& id) { return rt->block_on(resolve_transcript_dir(*db, id)); }
};

TEST_F(TranscriptDirTest, TheRecordingsFolderOrTheFallbackUnderTheDataFolder) {
  // With no row for the id, the id itself names the folder under the data folder.
  EXPECT_EQ(resolve("no-row").value(), home.app_data() / "recordings" / "no-row");
  add_recording("stored");
  ql::test::TempDir elsewhere;
  // Captures the temporary folder by reference, which is fine because block_on waits for the
  // update before the test goes on.
  auto set = [&](db::Connection& c) -> Result<std::int64_t> {
    auto st = QL_TRY(c.prepare("UPDATE recordings SET storage_dir = ?1 WHERE id = 'stored'"));
    st.bind_all(elsewhere.path().string());
    return st.execute();
  };
  ASSERT_TRUE(rt->block_on(db->run(std::move(set))));
  // The stored folder is returned as it is, with no id added to it.
  EXPECT_EQ(resolve("stored").value(), elsewhere.path());
  // An id that would leave the data folder has no fallback.
  for (const char* bad : {"..", "../x", "a/b", ""})
    EXPECT_FALSE(resolve(bad)) << bad;
}

}  // namespace
}  // namespace ql::transcription
