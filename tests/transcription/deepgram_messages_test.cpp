/*
 * Feeds parsed Deepgram messages to the live message handler and checks which events reach the
 * bus, with what payload. The fixture's recorder listens on the same bus the handler writes to, so
 * a case calls handle and then reads names and payloads back. Further tests take the payload
 * writer and reader directly, checking the round trip and the refusals, and cut log text at whole
 * UTF-8 characters.
 */
#include <gtest/gtest.h>

#include "core/nlohmann.hpp"
#include "support/log_capture.hpp"
#include "transcription/deepgram_messages.hpp"

namespace ql::transcription {
namespace {

using nlohmann::json;

class DeepgramMessageTest : public ::testing::Test {
 protected:
  EventBus bus;
  // Declared after the bus because it is built on it; members are destroyed in reverse order, so
  // the recorder also goes first.
  EventRecorder events{bus};

  // The 7 is the stream number that the expected payloads carry as stream_id.
  void handle(const std::string& text) { handle_deepgram_message(bus, json::parse(text), 7); }
};

TEST_F(DeepgramMessageTest, ResultsBecomeTranscriptEventsStampedWithTheStream) {
  handle(R"({"type":"Results","is_final":true,"start":2,"duration":1.5,"channel":{"alternatives":[
      {"transcript":" hello there ","confidence":0.98,"words":[
        {"word":"hello","punctuated_word":"Hello","start":2.0,"end":2.5,"confidence":0.99,"speaker":1},
        {"word":"there","start":2.6,"end":3.1,"confidence":0.97,"speaker":0}]}]}})");
  ASSERT_EQ(events.count("deepgram-transcript"), 1u);
  // Comparing text rather than parsed JSON pins the key order and the number form: the integer
  // start 2 must come out as 2.0. The blanks around the text are kept, a missing punctuated_word
  // becomes null, and the top-level speaker 1 is that of the first word, although the second word
  // has speaker 0.
  EXPECT_EQ(events.payload_texts_of("deepgram-transcript")[0],
            R"({"stream_id":7,"type":"transcript","is_final":true,"text":" hello there ","confidence":0.98,)"
            R"("words":[{"word":"hello","punctuated_word":"Hello","start":2.0,"end":2.5,"confidence":0.99,"speaker":1},)"
            R"({"word":"there","punctuated_word":null,"start":2.6,"end":3.1,"confidence":0.97,"speaker":0}],)"
            R"("speaker":1,"start":2.0,"duration":1.5})");
}

TEST_F(DeepgramMessageTest, LooseResultsReadWhatTheyCanAndBlankOnesEmitNothing) {
  struct Case {
    const char* name;
    const char* message;
    const char* expected;  // payload, or nullptr for no event
  };
  // Optional fields fall back to null one at a time, but words are all or nothing: a single
  // incomplete word voids the list, and with it the speaker, which is read from the words. Without
  // usable text there is no event, whatever else the message holds.
  const Case cases[] = {
      {"is_final as a string is false, integer start is a float",
       R"({"type":"Results","is_final":"true","start":3,"channel":{"alternatives":[{"transcript":"hi"}]}})",
       R"({"stream_id":7,"type":"transcript","is_final":false,"text":"hi","confidence":null,"words":null,)"
       R"("speaker":null,"start":3.0,"duration":null})"},
      {"a word without end drops words and speaker, keeps the text",
       R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"ok","words":[)"
       R"({"word":"ok","start":0,"confidence":1,"speaker":2}]}]}})",
       R"({"stream_id":7,"type":"transcript","is_final":true,"text":"ok","confidence":null,"words":null,)"
       R"("speaker":null,"start":null,"duration":null})"},
      {"white space only", R"({"type":"Results","channel":{"alternatives":[{"transcript":" \n "}]}})", nullptr},
      {"no channel", R"({"type":"Results","is_final":true})", nullptr},
      {"empty alternatives", R"({"type":"Results","channel":{"alternatives":[]}})", nullptr},
      {"no transcript", R"({"type":"Results","channel":{"alternatives":[{"confidence":1}]}})", nullptr},
  };
  for (const auto& c : cases) {
    // The recorder gathers events across the loop; without this, a blank case would see the events
    // of earlier cases and the later counts would be too high.
    events.clear();
    handle(c.message);
    const auto got = events.payload_texts_of("deepgram-transcript");
    if (c.expected == nullptr) {
      // Looks at every event name, so a blank result cannot slip out under another one either.
      EXPECT_TRUE(events.names().empty()) << c.name;
    } else {
      ASSERT_EQ(got.size(), 1u) << c.name;
      EXPECT_EQ(got[0], c.expected) << c.name;
    }
  }
}

TEST_F(DeepgramMessageTest, OtherMessageTypesAndTheirEvents) {
  handle(R"({"type":"UtteranceEnd","last_word_end":2.1})");
  handle(R"({"type":"SpeechStarted"})");
  handle(R"({"type":"Metadata","request_id":"r1","model_info":{"name":"nova-3"}})");
  handle(R"({"type":"Error","message":"bad audio"})");
  handle(R"({"type":"Error"})");
  // The type is matched by case, so "results" is unknown; like a message without a type or one
  // that is no object, it is ignored without an event.
  handle(R"({"type":"results"})");
  handle(R"({"message":"no type"})");
  handle(R"([1,2])");
  const std::vector<std::string> names{"deepgram-utterance-end", "deepgram-speech-started", "deepgram-metadata",
                                       "deepgram-error", "deepgram-error"};
  EXPECT_EQ(events.names(), names);
  // The utterance end is a bare signal with a null payload, its last_word_end not passed on,
  // whereas metadata is forwarded whole.
  EXPECT_EQ(events.payloads_of("deepgram-utterance-end")[0], nullptr);
  EXPECT_EQ(events.payloads_of("deepgram-metadata")[0],
            json::parse(R"({"type":"Metadata","request_id":"r1","model_info":{"name":"nova-3"}})"));
  EXPECT_EQ(events.payloads_of("deepgram-error"), (std::vector<json>{"bad audio", "Unknown error"}));
}

TEST_F(DeepgramMessageTest, TranscriptTextStaysOutOfLinesAboveDebug) {
  ql::test::LogCapture log;  // info and above
  handle(R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"secret words"}]}})");
  EXPECT_FALSE(log.contains("secret words"));
}

TEST(DeepgramTranscriptResult, ReadsBackWhatItWritesAndRefusesWrongKinds) {
  TranscriptResult r;
  r.stream_id = 3;
  r.is_final = true;
  r.text = "x";
  r.start = 1.25;
  auto read = read_transcript_result(transcript_result_payload(r));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, r);
  // A missing stream number leaves its key out altogether, while other absent fields are written
  // as null. NaN has no form in JSON, so it is written as null too.
  TranscriptResult no_id;
  no_id.text = "y";
  no_id.confidence = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(transcript_result_payload(no_id).dump(),
            R"({"type":"transcript","is_final":false,"text":"y","confidence":null,"words":null,"speaker":null,)"
            R"("start":null,"duration":null})");
  // The reader demands is_final as a real boolean, so 1 is refused, as is its absence. An optional
  // field may be missing, as the accepted payload below shows, but not of the wrong kind: start as
  // "1" fails the whole read.
  for (const char* bad : {R"({"type":"transcript","text":"x"})", R"({"type":"transcript","is_final":1,"text":"x"})",
                          R"({"type":"transcript","is_final":true,"text":"x","start":"1"})", R"("text")"})
    EXPECT_FALSE(read_transcript_result(EventBus::Payload::parse(bad))) << bad;
  EXPECT_TRUE(read_transcript_result(EventBus::Payload::parse(R"({"type":"transcript","is_final":true,"text":"x"})")));
}

TEST(DeepgramLogCuts, CutsAtACharacterBoundary) {
  const std::string text = std::string(49, 'a') + "\xC3\xA9" + "b";  // é spans bytes 50 and 51
  // The limit counts bytes. Fifty would keep the first byte of é without its second, so the cut
  // falls back to 49; at 51 the character fits whole and only the b is lost.
  EXPECT_EQ(cut_at_char_boundary(text, 50), std::string(49, 'a'));
  EXPECT_EQ(cut_at_char_boundary(text, 51), std::string(49, 'a') + "\xC3\xA9");
  EXPECT_EQ(cut_at_char_boundary("short", 50), "short");
}

}  // namespace
}  // namespace ql::transcription
