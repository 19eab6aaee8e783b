// What the runner prints becomes what the user reads: UTF-8 decoded across
// reads, special tokens and role labels taken out, words kept whole.

#include <gtest/gtest.h>

#include "llm/runner_output.hpp"

namespace ql::llm {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(CleanLlamaOutput, RemovesSpecialTokensAndRoleLabelsOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\x1b[0mHello[0m", "Hello"},
      {"<|start_header_id|>assistant<|end_header_id|>\n\nHi there<|eot_id|>", "\n\nHi there"},
      {"Hi</s>", "Hi"},
      {"<|im_start|>assistant\nOK<|im_end|>", "\nOK"},
      {"The username is the user's name", "The username is the user's name"},
      {"user\nhello", "\nhello"},
      {"first\nsystem:\nrules", "first\n\nrules"},
      {"assistant", ""},
      {"User:\nKept, capitalised", "User:\nKept, capitalised"},
      {"assistants\nare kept", "assistants\nare kept"},
      // A removal may join a later pattern (removed too), never an earlier one.
      {"<|eot<|end|>_id|>", "<|eot_id|>"},
      {"<|begin_of_text|></<|end|>s>x", "</s>x"},
      {"a<|im_<|eot_id|>end|>b", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_llama_output(c.in), c.out) << c.in;
  // A piece ending in a word may continue in the next piece: kept.
  EXPECT_EQ(clean_llama_piece("user", true), "user");
  EXPECT_EQ(clean_llama_piece("user\n", true), "\n");
  EXPECT_EQ(clean_llama_piece("user\n", false), "user\n");
}

TEST(DecodeUtf8Incremental, KeepsCharactersWholeAcrossReads) {
  std::string pending;
  // "é" (C3 A9) and "€" (E2 82 AC) split over three reads.
  EXPECT_EQ(decode_utf8_incremental("caf\xC3", pending), "caf");
  EXPECT_EQ(pending, "\xC3");
  EXPECT_EQ(decode_utf8_incremental("\xA9 \xE2\x82", pending), "\xC3\xA9 ");
  EXPECT_EQ(decode_utf8_incremental("\xAC!", pending), "\xE2\x82\xAC!");
  EXPECT_TRUE(pending.empty());
  // A stray byte is U+FFFD; so is the valid start of a broken sequence.
  EXPECT_EQ(decode_utf8_incremental("a\xFF" "b\xE2\x82" "c", pending), "a" + kFffd + "b" + kFffd + "c");
  // An incomplete character left at the end of the output.
  EXPECT_EQ(decode_utf8_incremental("z\xF0\x9F", pending), "z");
  EXPECT_EQ(flush_utf8_pending(pending), kFffd);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(flush_utf8_pending(pending), "");
}

TEST(RunnerFailureText, IsOneSentenceWithoutTheRunnersOwnLines) {
  struct Case {
    const char* status;
    const char* error_output;
    const char* text;
  };
  const Case cases[] = {
      {"exit code: 1", "", "Local AI failed (llama-run exit code: 1); the log has the details."},
      {"signal: 6 (SIGABRT)", "GGML_ASSERT(n_layer > 0) failed\n/build/llama.cpp/src/llama-model.cpp:99\n",
       "Local AI stopped unexpectedly (llama-run signal: 6 (SIGABRT)); the log has the details."},
      {"exit code: 1", "main: error: Failed To Load Model '/m.gguf'\n",
       "Local AI could not load the model file; download it again or choose another model (llama-run exit code: "
       "1); the log has the details."},
      {"signal: 6 (SIGABRT)", "terminate called after throwing an instance of 'std::bad_alloc'\n",
       "Local AI ran out of memory; close other programs or choose a smaller model (llama-run signal: 6 (SIGABRT)); "
       "the log has the details."},
  };
  for (const auto& c : cases) {
    const auto text = runner_failure_text(c.status, c.error_output);
    EXPECT_EQ(text, c.text) << c.error_output;
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace ql::llm
