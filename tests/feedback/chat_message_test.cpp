// The feedback chat message: its layout, escaping and cuts, and the digest
// of the metadata tree.

#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"
#include "feedback/chat_message.hpp"

namespace ql::feedback {
namespace {

// One character but three bytes in UTF-8, so a limit counted in characters and one counted in
// bytes give different cuts.
const std::string kEllipsis = "\u2026";

// Fixes version, platform, e-mail text and metadata section, so a test names just the parts it
// varies. Rating, id and title default to absent, which is what keeps the optional fields out of
// the message.
FeedbackChatMessage message_with(std::string_view type, std::string_view comment,
                                 std::optional<std::int32_t> rating = std::nullopt,
                                 std::optional<std::string> id = std::nullopt,
                                 std::optional<std::string> title = std::nullopt) {
  return build_feedback_chat_message(type, comment, "1.2.3", "linux x86_64", "Not provided", std::string("section"),
                                     rating, id, title);
}

// The ellipsis counts towards each limit. A section of 2800 characters is 2799 letters plus the
// ellipsis, and the fallback takes 900 characters of the comment, 899 plus the ellipsis, with its
// prefix not counted.
TEST(FeedbackChatMessage, LongCommentIsCutInSectionAndFallback) {
  const std::string comment(3000, 'a');
  const auto m = message_with("Feedback", comment);
  ASSERT_EQ(m.blocks.size(), 4u);
  EXPECT_EQ(m.blocks[1].text->text, std::string(2799, 'a') + kEllipsis);
  EXPECT_EQ(text::scalar_count(m.blocks[1].text->text), 2800u);
  EXPECT_EQ(m.text, "Dozovoza Feedback: " + std::string(899, 'a') + kEllipsis);

  // A comment exactly at the limit stays whole, which pins the comparison: cutting at 2800 instead
  // of above it would lose a letter here.
  const std::string exact(2800, 'b');
  EXPECT_EQ(message_with("Feedback", exact).blocks[1].text->text, exact);

  // Characters, not bytes: 2801 two-byte letters are cut to 2799 and "…".
  std::string wide;
  for (int i = 0; i < 2801; ++i) wide += "\u00e9";
  // The text is 5602 bytes long. A cut at byte 2799, an odd offset, would land in the middle of a
  // letter and leave invalid UTF-8.
  const auto cut = message_with("Feedback", wide).blocks[1].text->text;
  EXPECT_EQ(text::scalar_count(cut), 2800u);
  EXPECT_TRUE(text::is_valid_utf8(cut));
}

TEST(FeedbackChatMessage, EscapingOfCommentAndType) {
  const auto m = message_with("<b>Bug & co</b>", "a < b & c > d");
  EXPECT_EQ(m.blocks[0].type, "header");
  // A plain_text object shows its characters as they are, so the type stays raw in the header;
  // entities would be visible to the reader there.
  EXPECT_EQ(m.blocks[0].text->type, "plain_text");
  EXPECT_EQ(m.blocks[0].text->text, "Dozovoza <b>Bug & co</b>");
  EXPECT_EQ(m.blocks[1].text->text, "a &lt; b &amp; c &gt; d");
  // The fallback is markup: the free-text type is escaped there.
  EXPECT_EQ(m.text, "Dozovoza &lt;b&gt;Bug &amp; co&lt;/b&gt;: a &lt; b &amp; c &gt; d");
}

TEST(FeedbackChatMessage, FieldsFollowWhatIsGiven) {
  // Takes the text before the first newline of each field, which is the bold label. It
  // dereferences the optional fields of the third block, so that block has to be the one with the
  // fields.
  auto labels = [](const FeedbackChatMessage& m) {
    std::vector<std::string> out;
    for (const auto& f : *m.blocks[2].fields) out.push_back(f.text.substr(0, f.text.find('\n')));
    return out;
  };
  EXPECT_EQ(labels(message_with("Feedback", "x")),
            (std::vector<std::string>{"*Version:*", "*Platform:*", "*Email:*"}));
  // A title without an id is enough to add the recording field, and the rating adds its own field
  // before it.
  const auto rated = message_with("Call Rating", "x", 5, std::nullopt, std::string("Stand-up"));
  EXPECT_EQ(labels(rated), (std::vector<std::string>{"*Version:*", "*Platform:*", "*Email:*", "*Rating:*", "*Recording:*"}));
  EXPECT_EQ((*rated.blocks[2].fields)[3].text, "*Rating:*\n5");

  const auto json = to_json(rated).dump();
  // rfind with position 0 is a prefix test. It also pins the key order: a default nlohmann::json
  // object sorts its keys and would put "blocks" before "text".
  EXPECT_EQ(json.rfind(R"({"text":"Dozovoza Call Rating: x","blocks":[{"type":"header","text":{"type":"plain_text")", 0), 0u);
  EXPECT_NE(json.find(R"({"type":"section","fields":[)"), std::string::npos);
}

// With an empty tree the lines keep their places and show fallbacks, while the line about the
// latest automatic trigger is left out. No language means auto-detect, which brings in the closing
// note.
TEST(FeedbackChatMessage, MetadataSectionDefaults) {
  EXPECT_EQ(build_feedback_metadata_section(nlohmann::json::object()),
            "*Automatic feedback metadata*\n"
            "\u2022 *AI:* chat=n/a | notes=n/a | cleaner=n/a\n"
            "\u2022 *Transcription:* engine=n/a | language=mode=Auto-detect | selected=Auto | detected=Not captured\n"
            "\u2022 *Runtime:* mic=system default | duration=n/a | debug_logging=false\n"
            "\u2022 *Meeting detection:* mode=n/a | sensitivity=n/a\n"
            "\u2022 *Language note:* Auto-detect can be less reliable for short, noisy, low-volume, or "
            "mixed-language recordings.");
}

TEST(FeedbackChatMessage, MetadataSectionValues) {
  // The extra braces around the event make "events" an array with one object; with one pair fewer
  // the list of pairs would itself become the object.
  nlohmann::json tree = {
      {"ai",
       {{"chat", {{"backend", "openai"}, {"model", nullptr}}},
        {"summarization", {{"model", "gpt-4o"}}},
        {"transcription", {{"backend", "whisper"}, {"model", "base.en"}, {"language", "de-DE"}}}}},
      {"audio", {{"effectiveMic", {{"id", "mic-1"}, {"name", "  "}}}}},
      {"recording", {{"durationSeconds", 125}, {"recordingOrigin", "auto"}, {"autoTriggerDebug", "{not json"}}},
      {"diagnostics", {{"debugLoggingEnabled", true}}},
      {"meetingDetection",
       {{"detectionMode", "advanced"},
        {"events",
         {{{"eventType", "auto_start"}, {"reason", "mic"}, {"detectionMethod", "net"}, {"confidence", 0.5},
           {"autoRecordThreshold", "high"}}}}}}};
  const auto section = build_feedback_metadata_section(tree);
  // A null model leaves the backend alone, and a missing backend leaves the model alone, without
  // empty brackets.
  EXPECT_NE(section.find("chat=openai | notes=gpt-4o | cleaner=n/a"), std::string::npos) << section;
  // A language that is set means forced mode. "de-DE" is reduced to "de" for the name, and no
  // detected language is expected.
  EXPECT_NE(section.find("engine=whisper (base.en) | language=mode=Forced | selected=German (de) | "
                         "detected=Not needed (language forced)"),
            std::string::npos);
  // The name of the microphone is blank, so its id stands in.
  EXPECT_NE(section.find("mic=mic-1 | duration=125s | debug_logging=true"), std::string::npos);
  EXPECT_NE(section.find("mode=advanced | sensitivity=n/a"), std::string::npos);
  // The stored trigger text is not valid JSON here, so reason and confidence come from the event.
  EXPECT_NE(section.find("\u2022 *Latest automatic trigger:* origin=auto | event=auto_start | reason=mic | "
                         "method=net | confidence=0.5 | threshold=high | events=1"),
            std::string::npos)
      << section;
  EXPECT_EQ(section.find("Language note"), std::string::npos);

  // A fractional duration is reported as n/a, not rounded.
  tree["recording"]["durationSeconds"] = 125.5;
  tree["recording"]["autoTriggerDebug"] = R"({"reason":"url","confidence":1})";
  const auto again = build_feedback_metadata_section(tree);
  EXPECT_NE(again.find("duration=n/a"), std::string::npos);
  // Once the stored trigger text parses, its values win one by one: reason changes from "mic" to
  // "url" and confidence from 0.5 to 1, while the method, which it lacks, still comes from the
  // event.
  EXPECT_NE(again.find("reason=url | method=net | confidence=1 |"), std::string::npos) << again;
}

TEST(FeedbackChatMessage, LanguageNamesAndTextReaders) {
  // The lookup uses the lower-cased part before the hyphen. A code with no known name is returned
  // as that part, and a blank one gives n/a.
  EXPECT_EQ(language_display_name("EN"), "English (en)");
  EXPECT_EQ(language_display_name("pt-BR"), "Portuguese (pt)");
  EXPECT_EQ(language_display_name("xx-YY"), "xx");
  EXPECT_EQ(language_display_name("por"), "por");
  EXPECT_EQ(language_display_name("  "), "n/a");

  const nlohmann::json v = {{"a", " x "}, {"b", "  "}, {"c", 1}, {"d", nullptr}};
  EXPECT_EQ(metadata_text_at(v, "/a"), "x");
  // Blank text, a number, null, a missing key and a malformed path all read as absent. nlohmann
  // throws on a pointer without a leading slash, so the reader has to keep that from its caller.
  for (const char* p : {"/b", "/c", "/d", "/missing", "not a pointer"}) EXPECT_EQ(metadata_text_at(v, p), std::nullopt) << p;
  EXPECT_EQ(describe_backend_model(std::string("openai"), std::string("")), "openai");
  EXPECT_EQ(describe_backend_model(std::nullopt, std::string("m")), "m");
  EXPECT_EQ(truncate_chars("abc", 2), "a" + kEllipsis);
}

}  // namespace
}  // namespace ql::feedback
