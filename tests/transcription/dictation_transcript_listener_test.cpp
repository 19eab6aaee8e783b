/*
 * Feeds transcript payloads to the dictation listener and checks which of them reach its callback.
 * The first test goes through the event bus, so it covers the event name, the stream filter and
 * unlistening. The second calls the handler with ready-made JSON, and the third gives raw payload
 * text to both the reader and the handler.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include "core/nlohmann.hpp"

#include "transcription/dictation_transcript_listener.hpp"

namespace ql::transcription::test {
namespace {

using nlohmann::json;

// An empty `stream_id` leaves the key out altogether instead of setting it to null, which gives a
// result that belongs to no stream.
json result(std::optional<std::uint64_t> stream_id, bool is_final, std::string text) {
  json j = {{"type", "transcript"}, {"is_final", is_final}, {"text", std::move(text)}, {"confidence", 0.9},
            {"words", json::array({{{"word", "hi"}, {"start", 0.0}, {"end", 0.5}, {"confidence", 0.9}}})},
            {"speaker", nullptr}, {"start", 0.0}, {"duration", 1.0}};
  if (stream_id) j["stream_id"] = *stream_id;
  return j;
}

TEST(DictationTranscriptListener, PassesOnlyItsOwnStreamsResultsInEventOrder) {
  EventBus bus;
  std::vector<std::pair<bool, std::string>> got;
  auto id = listen_for_dictation_transcripts(bus, 42, [&](bool is_final, const std::string& text) {
    got.emplace_back(is_final, text);
  });
  ASSERT_TRUE(bus.emit("deepgram-transcript", result(42, false, "hel")));
  ASSERT_TRUE(bus.emit("deepgram-transcript", result(7, true, "other stream")));
  ASSERT_TRUE(bus.emit("deepgram-transcript", result(std::nullopt, true, "no stream")));
  ASSERT_TRUE(bus.emit("deepgram-transcript", result(42, true, " hello ")));
  // The stream id is right here, so only the event name can keep this payload out.
  ASSERT_TRUE(bus.emit("transcript", result(42, true, "wrong event")));
  // The final text keeps its outer spaces: the listener hands text on untrimmed.
  EXPECT_EQ(got, (std::vector<std::pair<bool, std::string>>{{false, "hel"}, {true, " hello "}}));

  bus.unlisten(id);
  ASSERT_TRUE(bus.emit("deepgram-transcript", result(42, true, "after")));
  EXPECT_EQ(got.size(), 2u);
}

TEST(DictationTranscriptListener, PayloadsThatAreNotTranscriptResultsAreIgnored) {
  // Both helpers change one member of a result that is otherwise valid for stream 42, so that
  // member must be the reason for a refusal.
  auto with = [](const char* key, json value) {
    auto j = result(42, true, "x");
    j[key] = std::move(value);
    return j;
  };
  auto without = [](const char* key) {
    auto j = result(42, true, "x");
    j.erase(key);
    return j;
  };
  // The stream id must be a non-negative JSON integer: 42.0 is refused although it equals 42. One
  // `words` entry of the wrong shape refuses the whole payload.
  const json bad[] = {
      json::array(),
      json("text"),
      without("type"),
      without("is_final"),
      without("text"),
      with("is_final", "true"),
      with("text", 5),
      with("stream_id", -42),
      with("stream_id", "42"),
      with("stream_id", 42.0),
      with("confidence", "high"),
      with("words", "hi"),
      with("words", json::array({{{"start", 0.0}}})),
      with("speaker", 1.5),
  };
  for (const auto& payload : bad) {
    int calls = 0;
    handle_dictation_transcript_event(payload, 42, [&](bool, const std::string&) { ++calls; });
    EXPECT_EQ(calls, 0) << payload.dump();
  }
  // Optional members may be null or missing.
  auto minimal = json{{"type", "transcript"}, {"is_final", false}, {"text", "ok"}, {"stream_id", 42},
                      {"confidence", nullptr}, {"words", nullptr}};
  EXPECT_EQ(read_dictation_transcript_update(minimal), (DictationTranscriptUpdate{42, false, "ok"}));
}

TEST(DictationTranscriptListener, ReadsPayloadTextStrictly) {
  const std::string good = R"({"stream_id":42,"type":"transcript","is_final":true,"text":"hi","words":[]})";
  struct Case {
    std::string text;
    bool accepted;
  };
  // White space may follow the object, but nothing else may. The last case needs the full unsigned
  // 64-bit range for the id, and its type "t" shows that `type` must be present but need not be
  // "transcript".
  const Case cases[] = {
      {good, true},
      {good + " \n\t", true},
      {good + " x", false},
      {good + "{}", false},
      {R"({"stream_id":42,"type":"transcript","is_final":true)", false},
      {"not json", false},
      {"", false},
      {R"({"stream_id":18446744073709551615,"type":"t","is_final":false,"text":"max"})", true},
  };
  for (const auto& c : cases) {
    // The explicit string_view picks the overload that parses text; a string turned into a json
    // value would be a JSON string, not an object.
    EXPECT_EQ(read_dictation_transcript_update(std::string_view(c.text)).has_value(), c.accepted) << c.text;
  }
  std::vector<std::string> got;
  handle_dictation_transcript_event(std::string_view(good), 42, [&](bool, const std::string& t) { got.push_back(t); });
  // The same text asked for as stream 43 is dropped, so "hi" arrives once.
  handle_dictation_transcript_event(std::string_view(good), 43, [&](bool, const std::string& t) { got.push_back(t); });
  EXPECT_EQ(got, std::vector<std::string>{"hi"});
}

}  // namespace
}  // namespace ql::transcription::test
