// The capture coordination in the real program, signed in to the fake cloud
// program: the resolve carries an installation id that the settings keep
// across a restart (and a new session id each run), a bot-sent notice with
// a Meet link is taken once, and the local-capture answer comes from the
// program's capture state.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bridge_caller.hpp"
#include "bridged_home.hpp"
#include "cloud_road_sign_in.hpp"
#include "core/temp_file.hpp"
#include "fake_cloud_process.hpp"
#include "json/uuid.hpp"
#include "program_process.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The helpers work on the program, bridge and caller inherited from the base fixture, so a test
// has to start the bridged program before it calls sign_in or resolve.
struct CloudRoadCaptureTest : ql::test::BridgedHomeTest {
  // A fatal assertion in a helper returns from the helper only, so the test wraps this call in
  // ASSERT_NO_FATAL_FAILURE to stop there as well.
  void sign_in(ql::test::FakeCloudProcess& cloud) {
    ASSERT_TRUE(ql::test::sign_in_through_fake(caller, bridge, *program, cloud)) << ql::test::printed_output(*program);
  }
  // The resolve's outcome, {"ok", "value"} or {"ok", "error"}.
  json resolve(const std::string& request_id) {
    // This control action only starts the resolve and answers ok with null; the outcome is fetched
    // by the polling below.
    auto started = caller.control(bridge, {{"action", "capture_resolve"},
                                           {"request",
                                            {{"requestId", request_id},
                                             {"localRecordingId", "rec-1"},
                                             {"meetingUrl", "https://meet.google.com/abc-defg-hij"},
                                             {"captureMode", "video"}}}});
    // Any other reply means there is nothing to poll for, so it goes back to the test as it came.
    if (started != ql::test::ok_reply(nullptr)) return started;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      auto outcome = caller.control(bridge, {{"action", "capture_resolve_reply"}});
      // Two envelopes are nested here: the outer "ok" belongs to the control call, while its
      // "value" is the resolve's own outcome with its own "ok". An outer ok with a null value
      // means the outcome is still pending, and the loop goes round again.
      if (outcome.value("ok", false) && !outcome["value"].is_null()) return outcome["value"];
      if (!outcome.value("ok", false) || std::chrono::steady_clock::now() > give_up) return outcome;
      program->read_for(50ms);
    }
  }
  // The resolve bodies the fake took, in order.
  static std::vector<json> resolve_bodies(ql::test::FakeCloudProcess& cloud) {
    std::vector<json> bodies;
    // The fake records requests on other paths too, such as those of the sign-in, so they are
    // filtered by path. Each body is held as a string and needs a parse of its own.
    for (const auto& request : cloud.requests())
      if (request["path"] == "/v3/rest/recorder/captures/resolve")
        bodies.push_back(json::parse(request["body"].get<std::string>()));
    return bodies;
  }
  json stored_installation_id() {
    std::ifstream in(home.app_data() / "settings.json");
    // With exceptions turned off, a missing or malformed file parses to a discarded value, which
    // is not an object, so the result is null just as when the key is absent.
    auto settings = json::parse(in, nullptr, false);
    return settings.is_object() ? settings.value("capture_installation_id", json()) : json();
  }
};

TEST_F(CloudRoadCaptureTest, AnInstallationKeepsItsIdAcrossARestartAndTheCaptureStateAnswers) {
  // GTEST_SKIP returns from the test body, so on a machine without the private keyring nothing
  // below runs.
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  std::filesystem::create_directories(home.app_data());
  // The fake's address is known only once it is running, and the settings must name it before the
  // program starts, which fixes the order: fake, settings, program.
  ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                    json{{"local_api_base", cloud.address()}, {"use_local_ql", true}}.dump()));
  ql::test::start_bridged_program(program, bridge, {});
  ASSERT_NO_FATAL_FAILURE(sign_in(cloud));
  ASSERT_TRUE(stored_installation_id().is_null()) << "no identity before the first capture request";

  auto first = resolve("req-1");
  ASSERT_EQ(first.value("ok", false), true) << first.dump() << ql::test::printed_output(*program);
  EXPECT_EQ(first["value"]["role"], "owner");
  EXPECT_EQ(first["value"]["meetingKey"], "https://meet.google.com/abc-defg-hij");
  auto bodies = resolve_bodies(cloud);
  // Fatal, because the next lines index the first body.
  ASSERT_EQ(bodies.size(), 1u);
  const auto installation = bodies[0]["installationId"].get<std::string>();
  // An id equals its canonical form only if it was already written that way, so a valid UUID in
  // upper case would fail here.
  EXPECT_EQ(ql::json::canonical_uuid(installation).value_or(""), installation) << "a new lower-case UUID";
  // Read from the file while the program still runs, so a save made only at exit would not pass.
  EXPECT_EQ(stored_installation_id(), installation) << "saved in the settings at once";
  const auto first_session = bodies[0]["appSessionId"].get<std::string>();

  // The bot-sent mailbox: a Meet link is accepted and taken exactly once.
  const json notice{{"joinUrl", "https://meet.google.com/abc-defg-hij"}, {"localRecordingId", "rec-1"}};
  EXPECT_EQ(caller.invoke(bridge, "notify_quillory_bot_sent", {{"request", notice}}), ql::test::ok_reply(nullptr));
  EXPECT_EQ(caller.invoke(bridge, "take_pending_quillory_bot_sent"), ql::test::ok_reply(notice));
  // The first take emptied the mailbox, so the second finds null rather than the notice again.
  EXPECT_EQ(caller.invoke(bridge, "take_pending_quillory_bot_sent"), ql::test::ok_reply(nullptr));
  auto refused = caller.invoke(bridge, "notify_quillory_bot_sent",
                               {{"request", {{"joinUrl", "http://meet.google.com/x"}, {"localRecordingId", "rec-1"}}}});
  EXPECT_EQ(refused, (json{{"ok", false}, {"error", "Meeting URL must use HTTPS"}}));
  EXPECT_EQ(caller.invoke(bridge, "is_quillory_local_capture_forced", {{"localRecordingId", "rec-1"}}),
            ql::test::ok_reply({{"forced", false}, {"uploadReleased", false}, {"desktop", false}}));
  // This request must fail before anything is sent: the count of two resolve bodies after the
  // restart leaves no room for a third.
  auto unchecked = caller.invoke(bridge, "resolve_quillory_capture", {{"request", {{"requestId", "r"}}}});
  EXPECT_EQ(unchecked, (json{{"ok", false},
                             {"error", "invalid args `request` for command `resolve_quillory_capture`: missing field "
                                       "`captureMode`"}}));

  // A restart: the same installation, a new session, and the fake still
  // knows it as the meeting's owner.
  program->signal(SIGTERM);
  // The old process must be gone before the next one starts on the same home folder.
  ASSERT_TRUE(program->wait_exit(30s));
  program.reset();
  // Neither the settings nor the sign-in is repeated, so the second resolve relies on what the
  // first run left behind.
  ql::test::start_bridged_program(program, bridge, {});
  auto again = resolve("req-2");
  ASSERT_EQ(again.value("ok", false), true) << again.dump() << ql::test::printed_output(*program);
  EXPECT_EQ(again["value"]["role"], "owner");
  // The request id changed from req-1 to req-2, yet the claim is the same one.
  EXPECT_EQ(again["value"]["claimId"], first["value"]["claimId"]);
  // The fake outlived the restart, so its list holds both runs: index 0 is the first resolve and
  // index 1 the second.
  bodies = resolve_bodies(cloud);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1]["installationId"], installation);
  EXPECT_NE(bodies[1]["appSessionId"], first_session);
}

}  // namespace
}  // namespace ql::program::test
