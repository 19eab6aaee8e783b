#include <cmath>

#include <gtest/gtest.h>
#include "core/nlohmann.hpp"

#include "transcription/asr_messages.hpp"
#include "transcription_test_support.hpp"

namespace ql::transcription {
namespace {

TEST(AsrMessages, StartAndEndOfStreamAreExact) {
  EXPECT_EQ(build_asr_start_message(std::string("recording_20250101_100000")),
            R"({"format":"json-f32","rate_hz":16000,"session_id":"recording_20250101_100000","sources":["mic","speaker"],"type":"start"})");
  EXPECT_EQ(build_asr_start_message(std::nullopt),
            R"({"format":"json-f32","rate_hz":16000,"session_id":null,"sources":["mic","speaker"],"type":"start"})");
  EXPECT_EQ(build_asr_eos_message(std::string("snippet_1")), R"({"op":"eos","session_id":"snippet_1","type":"control"})");
  EXPECT_EQ(build_asr_eos_message(std::nullopt), R"({"op":"eos","session_id":null,"type":"control"})");
}

TEST(AsrMessages, AudioSamplesAndTimesAreWidenedFloats) {
  const float samples[] = {0.1f, -0.5f, 0.0f, std::nanf(""), INFINITY};
  EXPECT_EQ(build_asr_audio_message(samples, "mic", 3, 24000, std::string("r\"1")),
            R"({"data":[0.10000000149011612,-0.5,0,null,null],"rate_hz":16000,"seq":3,"session_id":"r\"1","source":"mic","t0_s":1.5,"t1_s":1.5003124475479126,"type":"audio"})");

  // Times are 32-bit floats: 1/3 s is not exact, and t0_s of the next frame
  // equals t1_s of this one bit for bit.
  std::vector<float> frame(8000, 0.25f);
  auto a = nlohmann::json::parse(build_asr_audio_message(frame, "mic", 0, 5333, std::nullopt));
  auto b = nlohmann::json::parse(build_asr_audio_message(frame, "mic", 1, 13333, std::nullopt));
  EXPECT_EQ(a["t1_s"].get<double>(), b["t0_s"].get<double>());
  EXPECT_EQ(a["t0_s"].get<double>(), static_cast<double>(5333.0f / 16000.0f));
  EXPECT_TRUE(a["session_id"].is_null());

  auto empty = nlohmann::json::parse(build_asr_audio_message({}, "mic", 7, 8000, std::nullopt));
  EXPECT_EQ(empty["data"], nlohmann::json::array());
  EXPECT_EQ(empty["t0_s"], empty["t1_s"]);
}

class AsrTranscriptHandlerTest : public test::TranscriptDbTest {
 protected:
  EventBus bus;
  EventRecorder events{bus};

  void handle(const std::string& text, std::optional<std::string> id = std::string("rec_1"), bool with_db = true) {
    rt->block_on(handle_asr_transcript_message(bus, text, id, dir.path() / "rec_1",
                                               with_db ? db : std::optional<db::Database>()));
  }
};

TEST_F(AsrTranscriptHandlerTest, LabelsEmitsAndStoresFinalLines) {
  add_recording("rec_1");
  struct Case {
    const char* in;
    const char* emitted;  // nullptr: nothing emitted
    bool stored;
  };
  const Case cases[] = {
      {R"({"text":"interim","is_final":false,"source":"speaker"})",
       R"({"text":"interim","is_final":false,"source":"speaker","speakerId":2,"speakerLabel":"Speaker 2"})", false},
      {R"({"text":"one"})", R"({"text":"one","speakerId":1,"speakerLabel":"Speaker 1"})", true},
      {R"({"text":"two","is_final":"no","source":"speaker","sequence":4})",
       R"({"text":"two","is_final":"no","source":"speaker","sequence":4,"speakerId":2,"speakerLabel":"Speaker 2"})",
       true},
      {R"({"text":5,"is_final":true})", R"({"text":5,"is_final":true,"speakerId":1,"speakerLabel":"Speaker 1"})",
       false},
      {R"({"speakerLabel":"x","text":"three","speakerId":9,"source":"mic"})",
       R"({"speakerLabel":"Speaker 1","text":"three","speakerId":1,"source":"mic"})", true},
      // The server's greeting is status: shown, never a transcript line.
      {R"({"text":"Transcription server connected","is_final":true,"source":"system"})",
       R"({"text":"Transcription server connected","is_final":true,"source":"system","speakerId":1,"speakerLabel":"Speaker 1"})",
       false},
      {R"(["not","an","object"])", R"(["not","an","object"])", false},
      {"not json", nullptr, false},
  };
  for (const auto& c : cases) {
    events.clear();
    handle(c.in);
    auto texts = events.payload_texts_of("transcript");
    if (c.emitted) {
      ASSERT_EQ(texts.size(), 1u) << c.in;
      EXPECT_EQ(texts[0], c.emitted);
    } else {
      EXPECT_TRUE(texts.empty()) << c.in;
    }
  }
  EXPECT_EQ(transcript_of("rec_1"), "[Speaker 1] one\n[Speaker 2] two\n[Speaker 1] three");
}

TEST_F(AsrTranscriptHandlerTest, WithoutIdOrDatabaseOnlyEmits) {
  add_recording("rec_1");
  handle(R"({"text":"a"})", std::nullopt);
  handle(R"({"text":"b"})", std::string("rec_1"), /*with_db=*/false);
  EXPECT_EQ(events.count("transcript"), 2u);
  EXPECT_EQ(transcript_of("rec_1"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "rec_1" / "transcript.txt"));
}

}  // namespace
}  // namespace ql::transcription
