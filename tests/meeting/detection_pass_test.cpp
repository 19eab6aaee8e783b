// One detection pass on scripted processes, UDP lines and a simulated
// desktop: the ladder of signals and confidences, probes that hang or are
// slow, and passes that never overlap.

#include "meeting/detection_pass.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_state.hpp"
#include "dazize_desktop/sdk_presence.hpp"
#include "meeting/detection_control.hpp"
#include "meeting/detector.hpp"
#include "meeting/loop_neighbours.hpp"
#include "platform/sim/sim_desktop_windows.hpp"
#include "platform/sim/sim_meeting_probes.hpp"
#include "support/log_capture.hpp"
#include "support/program_services.hpp"
#include "support/real_app.hpp"
#include "support/temp_dir.hpp"

namespace ql::meeting {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const Lines kZoomUdp{"  UDP    0.0.0.0:3478           *:*"};

class DetectionPassTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  DetectionPassTest() {
    services->probes = probes;
    services->desktop_windows = desktop;
  }
  ~DetectionPassTest() override { probes->release(); }

  MeetingInfo pass(DetectionMode mode, bool recording_active) {
    auto info = runtime->block_on(detect_meeting_with_mode(*services, mode, recording_active));
    EXPECT_TRUE(info);
    return info.value_or(MeetingInfo{});
  }
  std::string pass_json(DetectionMode mode, bool recording_active) {
    return meeting_detection_info_to_json(pass(mode, recording_active)).value();
  }
  void front(const char* program) {
    desktop->add_window(9, {900, std::string("Some page"), true, true});
    desktop->set_foreground(9);
    desktop->set_process_image(900, std::filesystem::path("/usr/bin") / program);
  }

  std::shared_ptr<platform::SimMeetingProbes> probes = std::make_shared<platform::SimMeetingProbes>();
  std::shared_ptr<platform::SimDesktopWindows> desktop = std::make_shared<platform::SimDesktopWindows>();
  std::shared_ptr<MeetingServices> services = std::make_shared<MeetingServices>(ql::test::meeting_services(app));
};

TEST_F(DetectionPassTest, ZoomWithItsUdpPortAndNoRecordingIsANetworkAndMicMeeting) {
  probes->set_process_names(Lines{"zoom", "bash"});
  probes->set_udp_lines(kZoomUdp);
  EXPECT_EQ(pass_json(DetectionMode::Basic, false),
            R"({"is_active":true,"app_name":"Zoom","confidence":0.9,"meeting_url":null,"detection_method":"network+mic"})");
  // During a recording the application's presence does not count, and the
  // debug log says so.
  ::ql::test::LoggerStateScope restore_logger;
  ::ql::test::ScopedEnv env;
  env.set("QL_RECORDER_LOG_LEVEL", "debug");
  log::install_logger();
  log::set_debug_logging(false);
  ::ql::test::LogMark mark;
  EXPECT_EQ(pass_json(DetectionMode::Basic, true),
            R"({"is_active":true,"app_name":"Zoom","confidence":0.6,"meeting_url":null,"detection_method":"network_only"})");
  std::vector<std::string> wanted{
      "[MeetingDetect] Starting detection (mode: Basic)",
      "[MeetingDetect] Suppressing global mic activity while recorder is actively recording",
      "[MeetingDetect] Network: Found Zoom UDP traffic on port 3478 (active call)",
      "[MeetingDetect] mic=false cam=false candidate=Some(\"Zoom\") frontmost=None"};
  auto lines = mark.lines_since();
  for (const auto& text : wanted) {
    bool seen = false;
    for (const auto& line : lines) seen = seen || line.find(text) != std::string::npos;
    EXPECT_TRUE(seen) << text;
  }
}

TEST_F(DetectionPassTest, TheLadderTakesTheFirstRowThatHolds) {
  struct Case {
    Lines processes;
    Lines udp;
    const char* front_program;
    bool recording;
    DetectionMode mode;
    const char* json;
  };
  const Case cases[] = {
      {{"zoom"}, {}, nullptr, false, DetectionMode::Basic,
       R"({"is_active":true,"app_name":"Zoom","confidence":0.55,"meeting_url":null,"detection_method":"app+mic"})"},
      {{}, {}, "chrome", false, DetectionMode::Basic,
       R"({"is_active":true,"app_name":"chrome","confidence":0.5,"meeting_url":null,"detection_method":"frontmost_only"})"},
      {{"slack"}, {}, nullptr, true, DetectionMode::Basic,
       R"({"is_active":false,"app_name":"Slack","confidence":0.3,"meeting_url":null,"detection_method":"background_only"})"},
      {{}, {}, nullptr, false, DetectionMode::Basic,
       R"({"is_active":false,"app_name":null,"confidence":0.0,"meeting_url":null,"detection_method":null})"},
      {{"ms-teams.exe"}, {"  UDP    0.0.0.0:3480   *:*"}, nullptr, false, DetectionMode::Calendar,
       R"({"is_active":true,"app_name":"Microsoft Teams","confidence":0.9,"meeting_url":null,"detection_method":"network+mic"})"},
      {{}, {"  TCP    0.0.0.0:8801   *:*", "  UDP    0.0.0.0:34781   *:*"}, nullptr, false, DetectionMode::Basic,
       R"({"is_active":false,"app_name":null,"confidence":0.0,"meeting_url":null,"detection_method":null})"},
  };
  for (const auto& c : cases) {
    probes->set_process_names(c.processes);
    probes->set_udp_lines(c.udp);
    desktop->remove_window(9);
    desktop->set_foreground(std::nullopt);
    if (c.front_program) front(c.front_program);
    EXPECT_EQ(pass_json(c.mode, c.recording), c.json);
  }
}

TEST_F(DetectionPassTest, CalendarModeGivesWhatBasicModeGives) {
  probes->set_process_names(Lines{"Discord"});
  front("firefox");
  EXPECT_EQ(pass(DetectionMode::Calendar, false), pass(DetectionMode::Basic, false));
  probes->set_udp_lines(Lines{"  UDP    0.0.0.0:22466   *:*"});
  EXPECT_EQ(pass(DetectionMode::Calendar, true), pass(DetectionMode::Basic, true));
}

TEST_F(DetectionPassTest, InAdvancedModeAMeetingWindowTitleWins) {
  desktop->add_window(3, {300, std::string("Zoom Webinar - Topic"), true, true});
  EXPECT_EQ(pass_json(DetectionMode::Advanced, false),
            R"({"is_active":false,"app_name":"Zoom","confidence":0.25,"meeting_url":null,"detection_method":"window_title"})");
  // Basic mode does not look at titles.
  EXPECT_EQ(pass(DetectionMode::Basic, false), MeetingInfo{});
  const std::pair<Lines, Lines> rows[] = {
      {{"zoom"}, kZoomUdp}, {{"zoom"}, {}}, {{}, kZoomUdp}};
  const float confidences[] = {0.96f, 0.92f, 0.8f};
  for (int i = 0; i < 3; ++i) {
    probes->set_process_names(rows[i].first);
    probes->set_udp_lines(rows[i].second);
    auto info = pass(DetectionMode::Advanced, false);
    EXPECT_TRUE(info.is_active);
    EXPECT_EQ(info.confidence, confidences[i]);
    EXPECT_EQ(info.detection_method, "window_title");
    EXPECT_EQ(info.app_name, "Zoom");
  }
}

TEST_F(DetectionPassTest, ProbesThatCannotReadCountAsAbsent) {
  probes->set_process_names(fail("no /proc"));
  probes->set_udp_lines(fail("no table"));
  EXPECT_EQ(pass(DetectionMode::Advanced, false), MeetingInfo{});
  state.clear();  // no desktop, and this machine's probes are not wanted
  state.manage(std::static_pointer_cast<platform::MeetingProbes>(probes));
  probes->set_process_names(Lines{"zoom"});
  EXPECT_EQ(pass(DetectionMode::Advanced, false).detection_method, "app+mic");
}

TEST_F(DetectionPassTest, AHungProbeCountsAsAbsentAfterItsDeadline) {
  ::ql::test::LogCapture log;
  probes->set_process_names(Lines{"zoom"});
  probes->set_udp_lines(kZoomUdp);
  front("chrome");
  probes->hold();
  auto wait_for_held = [&](int n) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (probes->held_calls() < n && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(probes->held_calls(), n);
  };
  auto task = spawn(runtime->executor(), detect_meeting_with_mode(*services, DetectionMode::Basic, false));
  runtime->run_until_idle();
  wait_for_held(1);
  runtime->advance(kMeetingProbeDeadline);  // the process probe gives up
  wait_for_held(2);
  runtime->advance(kMeetingProbeDeadline);  // the network probe gives up
  // The front window answers from its own thread.
  auto info = runtime->block_on(task.join());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->detection_method, "frontmost_only");
  EXPECT_EQ(log.lines_with("probe gave no answer within 2s; counting it as absent").size(), 2u);

  // The next pass does not wait for the stuck probes at all.
  info = runtime->block_on(detect_meeting_with_mode(*services, DetectionMode::Basic, false));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->detection_method, "frontmost_only");
  EXPECT_EQ(probes->held_calls(), 2);

  // Released, the probes answer again.
  probes->release();
  auto pass_state = services->detection_pass;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while ((pass_state->process_probe.busy() || pass_state->network_probe.busy()) &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(pass(DetectionMode::Basic, false).detection_method, "network+mic");
}

TEST_F(DetectionPassTest, StoppingDetectionNeverWaitsForAHungProbe) {
  auto shared = std::make_shared<app::SharedAppState>(app::AppState(app, nullptr, app::AppSettings{}));
  state.manage(shared);
  probes->hold();
  runtime->block_on(start_meeting_detection(*services, shared));
  runtime->run_until_idle();
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (probes->held_calls() < 1 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(probes->held_calls(), 1);  // the loop's first pass is stuck in it
  // The clock does not move: the stop must not wait for the probe's deadline.
  const auto before = runtime->clock().now();
  EXPECT_TRUE(runtime->block_on(stop_meeting_detection(*services, shared), 5000ms));
  EXPECT_EQ(runtime->clock().now(), before);
  auto locked = shared->lock_blocking();
  EXPECT_FALSE(locked->meeting_detection_task.has_value());
}

TEST(SdkWindowHistoryPresence, AMeetingIsPresentWhileOneOfItsWindowsIsOpen) {
  auto store = std::make_shared<dazize_desktop::SdkPresenceStore>();
  SdkWindowHistoryPresence sdk(store);
  const std::string url = "https://us02web.zoom.us/j/1234567?pwd=x";
  auto answer = sdk.sdk_presence_for_meeting(url);
  EXPECT_EQ(answer.presence, MeetingPresence::unknown());
  EXPECT_EQ(answer.reason, "no-sdk-meeting-observed");
  EXPECT_EQ(sdk.sdk_presence_for_meeting("not a url").reason, "invalid-meeting-identity");
  store->write([](auto& p) {
    dazize_desktop::record_sdk_window_history(p, "w1", "zoom:1234567");
    dazize_desktop::record_sdk_window_history(p, "w2", "zoom:1234567");
    dazize_desktop::close_sdk_window(p, "w1");
  });
  answer = sdk.sdk_presence_for_meeting(url);
  EXPECT_EQ(answer.presence, MeetingPresence::present());
  EXPECT_EQ(answer.reason, "sdk-meeting-observed");
  store->write([](auto& p) { dazize_desktop::close_sdk_window(p, "w2"); });
  answer = sdk.sdk_presence_for_meeting("https://zoom.us/wc/1234567/join");
  EXPECT_EQ(answer.presence, MeetingPresence::absent("sdk-meeting-closed"));
  EXPECT_EQ(presence_debug_text(answer.presence), "Absent(\"sdk-meeting-closed\")");
  EXPECT_EQ(answer.reason, "sdk-meeting-closed");
  EXPECT_EQ(sdk.last_sdk_meeting_identity(), std::nullopt);
  EXPECT_EQ(sdk.slack_huddle_closure_evidence(), MeetingPresence::unknown());
}

// Counts the passes inside the network probe at once.
class SlowUdpProbes final : public platform::MeetingProbes {
 public:
  Result<std::vector<std::string>> running_process_names() override { return std::vector<std::string>{"zoom"}; }
  Result<std::vector<std::string>> udp_endpoint_lines() override {
    const int now_inside = ++inside;
    int seen = most.load();
    while (now_inside > seen && !most.compare_exchange_weak(seen, now_inside)) {
    }
    std::this_thread::sleep_for(200ms);
    --inside;
    return kZoomUdp;
  }
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
};

TEST(DetectionPassTiming, TwoConcurrentPassesRunOneAfterTheOther) {
  ::ql::test::RealApp real{RuntimeOptions{.workers = 2}};
  auto slow = std::make_shared<SlowUdpProbes>();
  auto services = ql::test::meeting_services(real.app);
  services.probes = slow;
  const auto started = std::chrono::steady_clock::now();
  auto first = spawn(real.runtime->executor(), detect_meeting_with_mode(services, DetectionMode::Basic, false));
  auto second = spawn(real.runtime->executor(), detect_meeting_with_mode(services, DetectionMode::Basic, false));
  auto a = real.runtime->block_on(first.join());
  auto b = real.runtime->block_on(second.join());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 400ms);
  EXPECT_EQ(slow->most.load(), 1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->detection_method, "network+mic");
  EXPECT_EQ(*a, *b);
  real.state.clear();
}

}  // namespace
}  // namespace ql::meeting
