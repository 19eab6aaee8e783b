// The fixed prompts, byte for byte, and the text shaping their transcripts
// go through.

#include <gtest/gtest.h>

#include "llm/prompts.hpp"
#include "llm/text_shaping.hpp"

namespace ql::llm {
namespace {

// Checks the prompt builders against whole literal strings, then runs the text shaping through
// tables of inputs and expected outputs. Each byte-exact prompt is assembled from three frame
// pieces: the system text follows kHead, the user text follows kUser, and kAssistant ends the
// prompt so that the model goes on as the assistant. The transcript goes in last, just before
// kAssistant, which is where the tail cut of the summary prompt shows. The later tests take the
// shaping steps by themselves: turning the frame into labelled text, taking a text's tail and
// splitting a transcript into chunks.
const std::string kHead = "<|begin_of_text|><|start_header_id|>system<|end_header_id|>\n\n";
const std::string kUser = "<|eot_id|><|start_header_id|>user<|end_header_id|>\n\n";
const std::string kAssistant = "<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n";

// The braces in "{on}" must come out as they went in: transcript text is data, and a builder that
// used it as a format string would fail on them or replace them.
TEST(Prompts, SummaryPromptIsByteExact) {
  const std::string expected =
      kHead +
      "You are a helpful assistant that summarizes meeting transcripts.\n\nCRITICAL: Only summarize what is "
      "EXPLICITLY stated in the transcript. NEVER invent or fabricate content. If the transcript lacks substantive "
      "content, say \"Not enough content to summarize.\"" +
      kUser +
      "Write a brief 2-3 sentence summary of the main discussion.\n\nTranscript:\nAlice: we ship {on} Friday" +
      kAssistant;
  EXPECT_EQ(summary_prompt("Alice: we ship {on} Friday", "paragraph"), expected);
}

TEST(Prompts, ActionItemsPromptIsByteExact) {
  // The bullet in the instructions is spelled as its UTF-8 bytes E2 80 A2, so the comparison does
  // not depend on how the compiler reads the source file's encoding.
  const std::string expected =
      kHead +
      "You are a helpful assistant that extracts action items from meeting transcripts.\n\nCRITICAL: Only extract "
      "action items that are EXPLICITLY stated in the transcript. NEVER invent or fabricate action items. If no "
      "action items are mentioned, say \"No action items found in this transcript.\"" +
      kUser +
      "Extract all action items and tasks from this transcript.\n\nOutput format (MUST follow):\n- Return ONLY a "
      "Markdown bullet list using \"- \" at the start of each item (one item per line).\n- Do NOT include a title, "
      "preamble, or notes.\n- Do NOT use Unicode bullets like \"\xE2\x80\xA2\".\n- If an owner or deadline is "
      "explicitly stated, include it in parentheses at the end of the item.\n- If no action items are mentioned, "
      "output exactly: No action items found in this transcript.\n\nTranscript:\nBob will send the deck" +
      kAssistant;
  EXPECT_EQ(action_items_prompt("Bob will send the deck"), expected);
}

TEST(Prompts, CatchUpPromptIsByteExactAndKeepsTheTranscriptWhole) {
  const std::string transcript(40000, 'x');  // not cut: the caller sends only the recent text
  const std::string expected =
      kHead +
      "You are a helpful meeting assistant. Give a quick, focused catch-up on what was just discussed.\n\nCRITICAL "
      "RULES:\n- ONLY summarize what is EXPLICITLY stated in the transcript below\n- NEVER invent, assume, or "
      "fabricate any content not in the transcript\n- If the transcript contains minimal or no substantive "
      "discussion, say \"Not enough content to summarize yet\"\n- If it's just greetings or test audio, say so "
      "honestly\n- Output EXACTLY 3 short bullet points\n- Keep each bullet to one sentence\n- No intro, no outro, "
      "no headings, no paragraphs" +
      kUser +
      "I need a quick catch-up on the last 5 minutes of this meeting.\n\nReturn EXACTLY these 3 bullets, based ONLY "
      "on the transcript below:\n- Current topic\n- Key points\n- Decisions or action items\n\nIf the transcript is "
      "too brief or lacks real content, still return 3 short bullets and say there is not enough substantive "
      "content yet.\n\nRecent transcript:\n" +
      transcript + kAssistant;
  EXPECT_EQ(catch_up_prompt(5, transcript), expected);
  // Zero minutes is neither refused nor reworded here: the number goes into the sentence as it is.
  EXPECT_NE(catch_up_prompt(0, "t").find("the last 0 minutes"), std::string::npos);
}

TEST(Prompts, SummaryStyleInstructions) {
  const std::string bullets = "Summarize the key points in 3-5 concise bullet points.";
  // Three names choose a fixed instruction. Other text is itself the instruction, trimmed: "  two
  // words\t" gives "two words". With no style, or one that is blank once trimmed, the bullets are
  // used. Names are case-sensitive, so "Detailed" is passed on as custom text.
  const struct {
    std::optional<std::string> style;
    std::string instruction;
  } cases[] = {
      {std::nullopt, bullets},
      {"bullets", bullets},
      {"detailed", "Provide a comprehensive summary with key decisions, action items, and important quotes."},
      {"paragraph", "Write a brief 2-3 sentence summary of the main discussion."},
      {"  two words\t", "two words"},
      {"   ", bullets},
      {" detailed", "detailed"},  // names are compared before trimming
      {"Detailed", "Detailed"},
      {"quick", "quick"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary_style_instruction(c.style), c.instruction) << c.style.value_or("<none>");
}

TEST(Prompts, SummaryPromptTakesTheTranscriptsTail) {
  // 35001 bytes: the line of 'a' with its line feed takes 5001, the line of 'b' 30000. The tail
  // has to begin inside or at the start of the second line.
  const std::string transcript = std::string(5000, 'a') + "\n" + std::string(30000, 'b');
  const auto prompt = summary_prompt(transcript, std::nullopt);
  // Looking for 29900 of the 30000 'b' right after the label leaves room for a tail up to 100
  // bytes shorter, but for nothing else in front of it.
  EXPECT_NE(prompt.find("Transcript:\n" + std::string(29900, 'b')), std::string::npos);
  // Ten in a row, because the prompt's own sentences contain single 'a' letters.
  EXPECT_EQ(prompt.find(std::string(10, 'a')), std::string::npos);
}

TEST(PlainTextPrompt, FrameBecomesLabelledText) {
  // A known role's header becomes its label and one line feed, and the frame's own two line feeds
  // stay, which makes three before "S". The end-of-turn marker becomes a line feed. The result is
  // trimmed, so nothing follows "Assistant:".
  EXPECT_EQ(llama3_prompt_to_plain_text(llama3_frame("S", "U")), "System:\n\n\nS\nUser:\n\n\nU\nAssistant:");
  // Begin and end-of-text markers vanish, while a header with an unknown role, such as "tool",
  // stays as it was written.
  const struct {
    std::string in, out;
  } cases[] = {
      {"  no markers here \n", "no markers here"},
      {"<|begin_of_text|>", ""},
      {"a<|end_of_text|>b<|eot_id|>c", "ab\nc"},
      {"<|start_header_id|>tool<|end_header_id|>x", "<|start_header_id|>tool<|end_header_id|>x"},
      {"<|start_header_id|>user<|end_header_id|>hi", "User:\nhi"},
  };
  for (const auto& c : cases) EXPECT_EQ(llama3_prompt_to_plain_text(c.in), c.out) << c.in;
}

TEST(TakeTextTail, EdgeCases) {
  // Both texts are 350 bytes, so a limit of 300 cuts off the 50 'p' and the tail starts at the
  // first 'x'. The line feed is then at offset 199 or 200 of the tail, the two sides of the bound
  // within which a line start is looked for.
  const std::string lf_at_199 = std::string(50, 'p') + std::string(199, 'x') + "\n" + std::string(100, 'y');
  const std::string lf_at_200 = std::string(50, 'p') + std::string(200, 'x') + "\n" + std::string(99, 'y');
  // After the cut the tail moves up to just past a near line feed, or else past a near space. In
  // the case with a space at 5, the line feed at 200 is too far, so 6 bytes are dropped and 294 of
  // the 300 remain. With neither near enough, the tail stays as cut.
  const struct {
    const char* what;
    std::string text;
    std::size_t max;
    std::string tail;
  } cases[] = {
      {"exactly max", "abcd", 4, "abcd"},
      {"one over, tail starts with a line feed", "a\nbcd", 4, "bcd"},
      // The cut lands on the second byte of "é" (C3 A9): the tail starts at
      // the next character and is one byte shorter.
      {"multi-byte cut", "xx\xC3\xA9" + std::string(120, 'z'), 121, std::string(120, 'z')},
      {"line feed at 199 counts", lf_at_199, 300, std::string(100, 'y')},
      {"line feed at 200 is too far; no space either", lf_at_200, 300, lf_at_200.substr(50)},
      {"line feed at 200, space at 5", std::string(50, 'p') + "xxxxx " + std::string(194, 'x') + "\n" + std::string(99, 'y'),
       300, std::string(194, 'x') + "\n" + std::string(99, 'y')},
      {"space at 100 is too far", std::string(10, 'p') + std::string(100, 'x') + " " + std::string(99, 'y'), 200,
       std::string(100, 'x') + " " + std::string(99, 'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto tail = take_text_tail(c.text, c.max);
    EXPECT_EQ(tail, c.tail);
    // The limit is in bytes, and moving the start forward can only shorten the tail.
    EXPECT_LE(tail.size(), c.max);
    // A view into the text: nothing copied.
    EXPECT_TRUE(tail.empty() || (tail.data() >= c.text.data() && tail.data() + tail.size() <= c.text.data() + c.text.size()));
  }
}

// Lines are gathered into a chunk as long as they fit, counting the line feed that joins them:
// "aa\nbb" is exactly 5 bytes and fits a bound of 5, and "cc" starts the next chunk. A line longer
// than the bound is first cut into pieces, which are then gathered like lines.
TEST(SplitTranscriptIntoChunks, EdgeCases) {
  using Chunks = std::vector<std::string>;
  const std::string long_line(25000, 'L');
  // Empty text gives one empty chunk, but text of line feeds alone gives none, so a caller must be
  // ready for an empty list. In "aaaa bbbb" with a bound of 4, the space at offset 4 ends the
  // piece and is dropped. Each "é" takes 2 bytes, so a bound of 3 holds one of them.
  const struct {
    const char* what;
    std::string text;
    std::size_t max;
    Chunks chunks;
  } cases[] = {
      {"short text is one chunk, carriage return kept", "a\r\nb", 10, {"a\r\nb"}},
      {"CRLF lines", "a\r\nb", 2, {"a", "b"}},
      {"empty text", "", 5, {""}},
      {"only line feeds", "\n\n\n\n", 2, {}},
      {"empty lines at a chunk's start are dropped", "\n\nx", 2, {"x"}},
      {"a 25000-byte line without spaces is cut at the bound", long_line, 10000,
       {long_line.substr(0, 10000), long_line.substr(0, 10000), long_line.substr(0, 5000)}},
      {"a long line is cut at its last space within the bound", "aaa bbb ccc ddd", 8, {"aaa bbb", "ccc ddd"}},
      {"a space exactly past the bound still ends the piece", "aaaa bbbb", 4, {"aaaa", "bbbb"}},
      {"a cut never splits a character", "\u00e9\u00e9\u00e9", 3, {"\u00e9", "\u00e9", "\u00e9"}},
      {"the pieces of a long line fill chunks with the lines around it", "ab\ncc dd ee\nf", 5,
       {"ab", "cc dd", "ee\nf"}},
      {"lines join with one line feed", "aa\nbb\ncc\ndd", 5, {"aa\nbb", "cc\ndd"}},
      {"an empty line inside a chunk stays; a chunk may end with one", "ab\n\ncd\n\n", 4, {"ab\n", "cd\n"}},
      {"the last line keeps its carriage return", "abcdef\nxy\r", 6, {"abcdef", "xy\r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(split_transcript_into_chunks(c.text, c.max), c.chunks);
  }
  // The arrow has to be there whole: "->" does not count as "-->".
  EXPECT_TRUE(contains_text("a --> b", "-->"));
  EXPECT_FALSE(contains_text("a -> b", "-->"));
}

}  // namespace
}  // namespace ql::llm
