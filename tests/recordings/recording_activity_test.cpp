/*
 * Checks how claims mark a recording as busy, using ids "a" and "b" on one shared activity object.
 * `begin` stacks claims freely, while `try_begin` returns either a claim or the kind of work that
 * stands in its way. A recording turns idle when its last claim is released, overwritten or
 * destroyed.
 */
#include <gtest/gtest.h>

#include <variant>

#include "recordings/recording_activity.hpp"

namespace ql::recordings {
namespace {

TEST(RecordingActivity, ARecordingIsBusyWhileAnyOfItsClaimsLives) {
  auto activity = std::make_shared<RecordingActivity>();
  EXPECT_EQ(activity->running("a"), std::nullopt);

  auto upload = activity->begin("a", RecordingWork::upload);
  EXPECT_EQ(activity->running("a"), RecordingWork::upload);
  EXPECT_EQ(activity->running("b"), std::nullopt);
  {
    // These two claims end at the closing brace. The outer upload must survive the end of the
    // second one, so claims of the same kind are counted rather than kept as one flag.
    auto post = activity->begin("a", RecordingWork::post_processing);
    auto second_upload = activity->begin("a", RecordingWork::upload);
    // Several kinds at once: the first in declaration order is named.
    EXPECT_EQ(activity->running("a"), RecordingWork::post_processing);
  }
  EXPECT_EQ(activity->running("a"), RecordingWork::upload);

  // A moved claim ends once, from where it went.
  RecordingActivity::Claim moved = std::move(upload);
  EXPECT_FALSE(upload);
  // Releasing the emptied claim must do nothing, or it would end the work that `moved` now stands
  // for.
  upload.release();
  EXPECT_EQ(activity->running("a"), RecordingWork::upload);
  RecordingActivity::Claim other = activity->begin("b", RecordingWork::retranscription);
  other = std::move(moved);  // ends the claim on "b"
  EXPECT_EQ(activity->running("b"), std::nullopt);
  EXPECT_EQ(activity->running("a"), RecordingWork::upload);
  other.release();
  // A repeated release is harmless: the claim on "a" has already been given up.
  other.release();
  EXPECT_EQ(activity->running("a"), std::nullopt);

  EXPECT_EQ(recording_work_text(RecordingWork::post_processing), "post-processing");
  EXPECT_EQ(recording_work_text(RecordingWork::retranscription), "re-transcription");
  EXPECT_EQ(recording_work_text(RecordingWork::upload), "an upload");
  EXPECT_EQ(recording_work_text(RecordingWork::merge_or_split), "a merge or split");
}

TEST(RecordingActivity, AnExclusiveClaimIsTakenOnlyFromAnIdleRecording) {
  auto activity = std::make_shared<RecordingActivity>();
  auto first = activity->try_begin("a", RecordingWork::merge_or_split);
  ASSERT_TRUE(std::holds_alternative<RecordingActivity::Claim>(first));
  EXPECT_EQ(activity->running("a"), RecordingWork::merge_or_split);

  // A second one names what runs and claims nothing.
  auto second = activity->try_begin("a", RecordingWork::merge_or_split);
  // The variant holds the blocking work instead of a claim, so the caller can say what is running.
  ASSERT_TRUE(std::holds_alternative<RecordingWork>(second));
  EXPECT_EQ(std::get<RecordingWork>(second), RecordingWork::merge_or_split);
  {
    auto upload = activity->begin("b", RecordingWork::upload);
    auto refused = activity->try_begin("b", RecordingWork::merge_or_split);
    ASSERT_TRUE(std::holds_alternative<RecordingWork>(refused));
    EXPECT_EQ(std::get<RecordingWork>(refused), RecordingWork::upload);
  }
  // Only `upload` held "b"; the refused attempt left nothing behind that could keep it busy.
  EXPECT_EQ(activity->running("b"), std::nullopt);

  std::get<RecordingActivity::Claim>(first).release();
  EXPECT_EQ(activity->running("a"), std::nullopt);
  // The returned variant is a temporary that dies at the end of this statement, and its claim goes
  // with it.
  EXPECT_TRUE(std::holds_alternative<RecordingActivity::Claim>(activity->try_begin("a", RecordingWork::upload)));
  EXPECT_EQ(activity->running("a"), std::nullopt) << "the claim ended with its temporary";
}

}  // namespace
}  // namespace ql::recordings
