// The event-stream reader, the revision rule and the back-off of the
// canonical live-transcript follower.
#include "capture_coordination/transcript_event_stream.hpp"

#include <gtest/gtest.h>

namespace ql::capture_coordination {
namespace {

using namespace std::chrono_literals;
using Dispatch = ServerSentEventReader::Dispatch;

std::vector<Dispatch> feed_all(ServerSentEventReader& reader, std::vector<std::string_view> chunks) {
  std::vector<Dispatch> out;
  for (auto chunk : chunks)
    for (auto& d : reader.feed(chunk)) out.push_back(std::move(d));
  return out;
}

TEST(ServerSentEventReaderTest, DataLinesOfOneEventAreJoinedWithALineFeed) {
  ServerSentEventReader reader;
  auto out = feed_all(reader, {"data: {\"text\":\n", "data:  \"hi\"}\n\n"});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data, "{\"text\":\n\"hi\"}");
  EXPECT_EQ(out[0].id, std::nullopt);
}

TEST(ServerSentEventReaderTest, PartLinesWaitForTheirLineFeedAndCarriageReturnsAreDropped) {
  ServerSentEventReader reader;
  EXPECT_TRUE(reader.feed("id: 4").empty());
  EXPECT_TRUE(reader.feed("2\r\nda").empty());
  auto out = feed_all(reader, {"ta: x\r\n", "\r\n"});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data, "x");
  EXPECT_EQ(out[0].id, "42");
}

TEST(ServerSentEventReaderTest, IdsCommentsAndOtherFields) {
  struct Case {
    std::string stream;
    std::optional<std::string> data;
    std::optional<std::string> id;
  } cases[] = {
      {"id: 42\n\n", std::nullopt, "42"},         // an id without data still becomes the resume id
      {"id:\ndata: a\n\n", "a", ""},              // an empty id is the empty text
      {": comment\nevent: x\nretry: 5\ndata: b\n\n", "b", std::nullopt},
      {"\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ServerSentEventReader reader;
    auto out = reader.feed(c.stream);
    ASSERT_EQ(out.size(), 1u) << c.stream;
    EXPECT_EQ(out[0].data, c.data) << c.stream;
    EXPECT_EQ(out[0].id, c.id) << c.stream;
  }
}

TEST(ServerSentEventReaderTest, TheIdOfADispatchedEventDoesNotCarryIntoTheNext) {
  ServerSentEventReader reader;
  auto out = reader.feed("id: 7\ndata: a\n\ndata: b\n\n");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, "7");
  EXPECT_EQ(out[1].id, std::nullopt);
}

TEST(TranscriptRevisionTableTest, OnlyNewerRevisionsOrTheFinalOfTheSameRevisionAreTaken) {
  TranscriptRevisionTable table;
  // 1 interim, 2 interim, 2 final, 3 interim, 3 final: all but the fourth.
  EXPECT_TRUE(table.accept("u", 1, false));
  EXPECT_TRUE(table.accept("u", 2, false));
  EXPECT_TRUE(table.accept("u", 2, true));
  EXPECT_FALSE(table.accept("u", 3, false));
  EXPECT_TRUE(table.accept("u", 3, true));
  // A final revision is replaced only by a greater final one.
  EXPECT_FALSE(table.accept("u", 3, true));
  EXPECT_TRUE(table.accept("u", 4, true));
  // Each key on its own; revision 0 and blank keys never.
  EXPECT_TRUE(table.accept("v", 1, false));
  EXPECT_FALSE(table.accept("v", 1, false));
  EXPECT_FALSE(table.accept("w", 0, true));
  EXPECT_FALSE(table.accept("  ", 5, true));
}

TEST(StreamBackoffTest, DoublesToTenSecondsAndFallsBackAfterAnAcceptedEvent) {
  std::vector<std::chrono::milliseconds> delays;
  auto delay = std::chrono::milliseconds(kStreamBackoffStart);
  for (int i = 0; i < 7; ++i) {
    delays.push_back(delay);
    delay = next_stream_backoff(delay, false);
  }
  EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{500ms, 1s, 2s, 4s, 8s, 10s, 10s}));
  EXPECT_EQ(next_stream_backoff(8s, true), 500ms);
}

}  // namespace
}  // namespace ql::capture_coordination
