// The chat message of the language-model chat commands' "history", read
// from the value tree.

#include "providers/chat_message.hpp"

#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "support/record_outcomes.hpp"

namespace ql::providers {
namespace {

TEST(ChatMessageRecord, ObjectAndArrayForms) {
  auto history = *json::from_value<std::vector<ChatMessage>>(
      *json::parse(R"([{"role":"user","content":" hi ","timestamp":"t"},["assistant","yes"]])"));
  EXPECT_EQ(history, (std::vector<ChatMessage>{{"user", " hi "}, {"assistant", "yes"}}));
  ql::test::expect_record_outcomes<ChatMessage>({
      {R"(["user","a","t"])", "invalid length 3, expected fewer elements in array"},
      {R"({"content":"c"})", "missing field `role`"},
      {"7", "invalid type: integer `7`, expected struct ChatMessage"},
  });
}

}  // namespace
}  // namespace ql::providers
