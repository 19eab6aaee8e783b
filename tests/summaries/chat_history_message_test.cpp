// A message of a recording's stored chat ("messages" of save_chat_history),
// read from the value tree.

#include "summaries/chat_history_message.hpp"

#include <gtest/gtest.h>

#include "support/record_outcomes.hpp"

namespace ql::summaries {
namespace {

TEST(ChatHistoryMessageRecord, TimestampIsRequired) {
  ql::test::expect_record_outcomes<ChatHistoryMessage>({
      {R"({"role":"user","content":"c"})", "missing field `timestamp`"},
      {R"(["user","c"])", "invalid length 2, expected struct ChatMessage with 3 elements"},
      {R"(["user","c","2024"])", "ok"},
  });
}

}  // namespace
}  // namespace ql::summaries
