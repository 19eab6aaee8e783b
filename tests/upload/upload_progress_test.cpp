// Where each running upload stands: what the board keeps of the
// "upload-progress" it hears, and for how long.

#include "upload/upload_progress.hpp"

#include <gtest/gtest.h>

namespace ql::upload::test {
namespace {

nlohmann::ordered_json said(const nlohmann::ordered_json& id, const nlohmann::ordered_json& progress,
                            std::uint64_t chunk = 1, std::uint64_t total = 3) {
  return {{"localRecordingId", id}, {"progress", progress}, {"chunk", chunk}, {"total_chunks", total}};
}

TEST(UploadProgressBoard, KeepsTheLastProgressOfARunningUploadUntilItsLastCommandEnds) {
  UploadProgressBoard board;
  board.heard(said("rec-1", 20.0f));
  EXPECT_EQ(board.latest("rec-1"), std::nullopt) << "no upload of it runs";

  board.begin("rec-1");
  EXPECT_EQ(board.latest("rec-1"), std::nullopt) << "nothing said yet";
  board.heard(said("rec-1", 33.5f));
  board.heard(said("rec-1", 66.0f, 2));
  EXPECT_EQ(board.latest("rec-1"), (UploadProgress{"rec-1", 66.0f, 2, 3}));
  EXPECT_EQ(board.latest("rec-2"), std::nullopt);

  // A second command of the recording (refused, the first still runs) ends
  // first: the first's progress stays.
  board.begin("rec-1");
  board.end("rec-1");
  EXPECT_EQ(board.latest("rec-1"), (UploadProgress{"rec-1", 66.0f, 2, 3}));
  board.end("rec-1");
  EXPECT_EQ(board.latest("rec-1"), std::nullopt);

  // The next upload starts from nothing, not from the last one's end.
  board.begin("rec-1");
  EXPECT_EQ(board.latest("rec-1"), std::nullopt);
}

TEST(UploadProgressBoard, APayloadWithoutARecordingOrAFiniteProgressIsIgnored) {
  UploadProgressBoard board;
  board.begin("rec-1");
  board.heard(said("rec-1", 10.0f));
  for (const auto& payload : {said(nullptr, 50.0f), said("rec-1", "50"), said("rec-1", nullptr),
                              nlohmann::ordered_json::array(), nlohmann::ordered_json{{"localRecordingId", "rec-1"}}})
    board.heard(payload);
  board.heard(said("rec-1", std::numeric_limits<double>::infinity()));
  EXPECT_EQ(board.latest("rec-1"), (UploadProgress{"rec-1", 10.0f, 1, 3}));
}

}  // namespace
}  // namespace ql::upload::test
