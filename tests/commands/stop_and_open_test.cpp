// stop_and_open_latest on the recording session as the front end meets it:
// a manual clock, a real library and recordings root, and the session
// set-up and neighbours faked (tests/recording_flows/session_fixture.hpp).

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/bodies/stop_and_open.hpp"
#include "core/fs_util.hpp"
#include "recording_flows/session_fixture.hpp"

namespace ql::commands::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recording_flows::test::SessionTest;

class StopAndOpenTest : public SessionTest {
 protected:
  // Sends the command and runs it until the stop flow is done (its last
  // step refreshes the windows): the command then waits on its first timer.
  OneShotReceiver<platform::Reply> stop_and_open() {
    const auto refreshed = recorded.count("force-status-update");
    auto rx = send("stop_and_open_latest");
    settle_until([&] { return recorded.count("force-status-update") > refreshed; });
    settle();
    return rx;
  }
  std::size_t announced() { return recorded.count("recording-finished") + recorded.count("open-recording"); }
};

TEST_F(StopAndOpenTest, AnnouncesTheStoppedRecordingAfterItSettles) {
  const std::string id = start_ok();
  ASSERT_TRUE(write_file_atomically(root / id / "audio.wav", "RIFF"));
  auto rx = stop_and_open();
  EXPECT_EQ(current_id(), std::nullopt);  // stopped before the wait
  EXPECT_EQ(announced(), 0u);
  advance(bodies::kStopAndOpenSettle - 1ms);
  EXPECT_EQ(announced(), 0u);
  advance(1ms);
  settle_until([&] { return announced() == 2; });
  auto names = recorded.names();
  std::vector<std::string> announcements;
  for (const auto& n : names)
    if (n == "recording-finished" || n == "open-recording") announcements.push_back(n);
  EXPECT_EQ(announcements, (std::vector<std::string>{"recording-finished", "open-recording"}));
  const auto finished = recorded.payloads_of("recording-finished");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], nlohmann::json({{"id", id}, {"path", (root / id).string()}}));  // the folder, not the file
  EXPECT_EQ(recorded.payloads_of("open-recording"), std::vector<nlohmann::json>{id});
  auto reply = reply_of(std::move(rx));
  ASSERT_TRUE(reply && reply->success) << (reply ? reply->body : "no reply");
  EXPECT_EQ(value_of(*reply), id);
}

TEST_F(StopAndOpenTest, WaitsOnceMoreWhenAudioWavIsNotThereYet) {
  const std::string id = start_ok();
  ASSERT_TRUE(write_file_atomically(root / id / "mixed_audio.wav", "RIFF"));
  ::ql::test::LogCapture logs;
  auto rx = stop_and_open();
  advance(bodies::kStopAndOpenSettle);
  // The folder is looked at on the blocking pool; then the second wait.
  settle_until([&] { return logs.contains("[STOP_AND_OPEN] Audio file not yet saved, waiting..."); });
  advance(bodies::kStopAndOpenAudioWait - 1ms);
  EXPECT_EQ(announced(), 0u);
  advance(1ms);
  settle_until([&] { return announced() == 2; });
  EXPECT_EQ(announced(), 2u);
  EXPECT_EQ(logs.lines_with("[STOP_AND_OPEN] Audio file not yet saved, waiting...").size(), 1u);
  auto reply = reply_of(std::move(rx));
  ASSERT_TRUE(reply && reply->success);
}

TEST_F(StopAndOpenTest, WithoutARecordingNothingIsStoppedOrAnnounced) {
  // No stop runs, so there is no refresh to wait for: the reply comes at once.
  auto reply = reply_of(send("stop_and_open_latest"));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  EXPECT_EQ(value_of(*reply), "No active recording to stop");
  EXPECT_EQ(announced(), 0u);
}

TEST_F(StopAndOpenTest, ARemovedFolderStillStopsButAnnouncesNothing) {
  const std::string id = start_ok();
  fs::remove_all(root / id);
  auto rx = stop_and_open();
  advance(bodies::kStopAndOpenSettle);
  auto reply = reply_of(std::move(rx));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  EXPECT_EQ(value_of(*reply), "Recording " + id + " not found");
  EXPECT_EQ(current_id(), std::nullopt);
  EXPECT_EQ(announced(), 0u);
}

}  // namespace
}  // namespace ql::commands::test
