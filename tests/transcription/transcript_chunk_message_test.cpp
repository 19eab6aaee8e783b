// The local transcription server's transcript message, read from its text.

#include <gtest/gtest.h>

#include "transcription/transcript_chunk_message.hpp"

namespace ql::transcription {
namespace {

// Absent fields keep their defaults, an array fills the fields by position, and an unknown key is
// skipped along with its nested value. Spaces inside the text are kept.
TEST(TranscriptChunkMessage, DefaultsRepeatsAndTypes) {
  EXPECT_EQ(*json::read<TranscriptChunkMessage>("{}"), (TranscriptChunkMessage{"", false}));
  EXPECT_EQ(*json::read<TranscriptChunkMessage>(R"({"is_final":true})"), (TranscriptChunkMessage{"", true}));
  EXPECT_EQ(*json::read<TranscriptChunkMessage>(R"(["hi", true])"), (TranscriptChunkMessage{"hi", true}));
  EXPECT_EQ(*json::read<TranscriptChunkMessage>(R"({"text":" a ","x":{"y":[1]}} )"), (TranscriptChunkMessage{" a ", false}));
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1 and point at the last character read. In the first case the second "text"
  // key fills columns 13 to 18, so 18 is its closing quote; in the last case 14 is the brace that
  // starts the extra value.
  for (const auto& c : std::vector<Case>{
           {R"({"text":"a","text":"b"})", "duplicate field `text` at line 1 column 18"},
           {R"({"text":null})", "invalid type: null, expected a string at line 1 column 12"},
           {R"({"is_final":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 18"},
           {R"({"text":"a"} {})", "trailing characters at line 1 column 14"},
       }) {
    auto r = json::read<TranscriptChunkMessage>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

}  // namespace
}  // namespace ql::transcription
