// The local Ollama server's generate request body and reply objects.

#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "llm/ollama_wire.hpp"

namespace ql::llm::test {
namespace {

TEST(OllamaGenerateRequest, AppendsMembersInOrder) {
  // The writer appends to the caller's string, so the prefix must survive; that is also why the
  // string is cleared before the second call.
  std::string out = "prefix:";
  write_ollama_generate_request({"llama3", "Clean \"this\"", std::nullopt, false}, out);
  EXPECT_EQ(out, R"(prefix:{"model":"llama3","prompt":"Clean \"this\"","stream":false})");
  out.clear();
  write_ollama_generate_request({"m", "p", "be brief", true}, out);
  EXPECT_EQ(out, R"({"model":"m","prompt":"p","system":"be brief","stream":true})");
}

TEST(GenerateChunk, ReadFromTheReplyText) {
  // Members that the chunk has no use for are skipped, the nested array included.
  auto chunk = ql::json::read<GenerateChunk>(R"({"model":"m","response":"hi","done":true,"total_duration":12,"context":[1,2]})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(*chunk, (GenerateChunk{"hi", true}));
  struct Case {
    const char* text;
    const char* error;
  };
  // A missing field is reported at the closing brace, column 17 for the 17 characters of the first
  // text. A duplicate is reported where its second key ends, column 35, and a wrong type at the
  // end of the value, column 16.
  for (const auto& c : std::vector<Case>{
           {R"({"response":"hi"})", "missing field `done` at line 1 column 17"},
           {R"({"done":false})", "missing field `response` at line 1 column 14"},
           {R"({"response":"a","done":false,"done":true})", "duplicate field `done` at line 1 column 35"},
           {R"({"response":null,"done":true})", "invalid type: null, expected a string at line 1 column 16"},
       }) {
    auto r = ql::json::read<GenerateChunk>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

}  // namespace
}  // namespace ql::llm::test
