/*
 * Runs the load, save and append chat commands against a recording's chat_history.json and checks
 * both the replies and what is left on disk. Tests write or read the file directly through the
 * path helper, so the stored form is checked apart from what loading returns. Each test registers
 * the recording it needs first, except where a missing row is the point.
 */
#include <gtest/gtest.h>

#include <string>

#include "summaries/chat_history_file.hpp"
#include "summaries_fixture.hpp"

namespace ql::summaries::test {
namespace {

class ChatHistoryTest : public SummariesTest {
 protected:
  fs::path history_file(const std::string& id) { return folder_of(id) / "chat_history.json"; }
};

TEST_F(ChatHistoryTest, MissingHistoryIsEmptyAndCreatesNothing) {
  add_recording("rec");
  EXPECT_EQ(answer("load_chat_history", {{"recordingId", "rec"}}), nlohmann::json::parse(R"({"messages":[]})"));
  // Holds only if neither registering the recording nor loading its chat creates the folder.
  EXPECT_FALSE(fs::exists(folder_of("rec")));
}

TEST_F(ChatHistoryTest, SaveReplacesAndAppendStampsTheTime) {
  add_recording("rec");
  EXPECT_EQ(answer("save_chat_history", {{"recordingId", "rec"}, {"messages", nlohmann::json::array()}}), nullptr);
  EXPECT_EQ(read_bytes(history_file("rec")), "{\n  \"messages\": []\n}");

  // The timestamp is free text and must come back unchanged, while the unknown key "extra" must be
  // dropped.
  const nlohmann::json saved = {{{"role", "user"}, {"content", "Hi"}, {"timestamp", "yesterday"}, {"extra", 1}}};
  EXPECT_EQ(answer("save_chat_history", {{"recordingId", "rec"}, {"messages", saved}}), nullptr);
  EXPECT_EQ(answer("append_chat_message", {{"recordingId", "rec"}, {"role", "assistant"}, {"content", "Hello"}}),
            nullptr);
  const auto history = answer("load_chat_history", {{"recordingId", "rec"}});
  // One saved message plus one appended makes 2.
  ASSERT_EQ(history.at("messages").size(), 2u);
  EXPECT_EQ(history["messages"][0], nlohmann::json::parse(R"({"role":"user","content":"Hi","timestamp":"yesterday"})"));
  const auto stamp = history["messages"][1].at("timestamp").get<std::string>();
  EXPECT_TRUE(stamp.ends_with("+00:00")) << stamp;
  // A date such as 2024-01-31 fills indexes 0 to 9, so the separator sits at index 10.
  EXPECT_EQ(stamp[10], 'T');
  EXPECT_EQ(read_bytes(history_file("rec")).find("extra"), std::string::npos);
}

TEST_F(ChatHistoryTest, BrokenFileFailsAndAnAppendLeavesItAlone) {
  add_recording("rec");
  write_bytes(history_file("rec"), R"({"messages":[{"role":"user","content":"Hi"}]})");
  const auto error = refusal("load_chat_history", {{"recordingId", "rec"}});
  EXPECT_TRUE(error.starts_with("Failed to parse chat history: missing field `timestamp`")) << error;

  // Append has to parse the stored history before writing, so unreadable content stops it and
  // stays byte for byte.
  write_bytes(history_file("rec"), "not json");
  EXPECT_TRUE(refusal("append_chat_message", {{"recordingId", "rec"}, {"role", "user"}, {"content", "x"}})
                  .starts_with("Failed to parse chat history: "));
  EXPECT_EQ(read_bytes(history_file("rec")), "not json");
}

TEST_F(ChatHistoryTest, IdsThatAreNoFolderNameAreRefused) {
  for (const std::string id : {"", ".", "..", "../x", "a/b"}) {
    auto reply = call("append_chat_message", nlohmann::json{{"recordingId", id}, {"role", "user"}, {"content", "x"}});
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->success) << id;
  }
  // Must run before the next append, which puts a file below this same folder.
  EXPECT_TRUE(files_below(home.app_data() / "recordings").empty());
  // A recording without a row keeps its chat under the data folder.
  EXPECT_EQ(answer("append_chat_message", {{"recordingId", "no-row"}, {"role", "user"}, {"content", "x"}}), nullptr);
  EXPECT_TRUE(fs::exists(home.app_data() / "recordings" / "no-row" / "chat_history.json"));
}

}  // namespace
}  // namespace ql::summaries::test
