// Capture claims between two installations of the real program, each with
// its own home and installation id, signed in to one fake cloud program and
// recording the same meeting: the first to resolve owns the capture and
// the other observes it; the owner dies by SIGKILL, its heartbeats stop, and
// once its lease lapsed on the fake's clock the observer's next resolve
// makes it the owner; the first instance, started again, settles the claim
// it left behind (forgotten once another owns the meeting, released when
// nobody took over yet); and the user of that now-observing instance
// chooses to record locally, which releases its link to the shared
// recording.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cloud_road_sign_in.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "db/capture_claims.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/database.hpp"
#include "fake_cloud_process.hpp"
#include "program_pair.hpp"

namespace ql::program::test {
// Its own namespace: a unity build compiles this file with the other cloud
// road checks, whose helpers have the same names.
namespace capture_claims_road {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kMeeting = "https://meet.google.com/abc-defg-hij";
constexpr const char* kCapturesPath = "/v3/rest/recorder/captures";

struct CloudRoadCaptureClaimsTest : ::testing::Test {
  ql::test::FakeCloudProcess cloud{{"--sign-in-at-once"}};
  ql::test::ProgramPair pair;
  Runtime runtime{RuntimeOptions{1, 1}};

  void SetUp() override {
    ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
    for (auto* instance : pair.both()) {
      if (auto started = instance->start_keyring(); !started)
        GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
      ASSERT_TRUE(instance->write_settings({{"local_api_base", cloud.address()}, {"use_local_ql", true}}));
      ASSERT_NO_FATAL_FAILURE(instance->start());
      ASSERT_TRUE(sign_in(*instance)) << instance->output();
    }
  }

  ::testing::AssertionResult sign_in(ql::test::ProgramInstance& instance) {
    return ql::test::sign_in_through_fake(instance.caller(), instance.bridge(), instance.process(), cloud);
  }
  // The front end's resolve when `instance` records the meeting as
  // `recording`: {"ok", "value"} or {"ok", "error"}.
  static json resolve(ql::test::ProgramInstance& instance, const std::string& request_id,
                      const std::string& recording) {
    return instance.invoke("resolve_quillory_capture",
                           {{"request",
                             {{"requestId", request_id},
                              {"localRecordingId", recording},
                              {"meetingUrl", kMeeting},
                              {"captureMode", "video"}}}});
  }
  // The requests the fake took whose path ends with `tail`.
  std::vector<json> taken(const std::string& tail) {
    std::vector<json> out;
    for (const auto& request : cloud.requests())
      if (request["path"].get<std::string>().ends_with(tail)) out.push_back(request);
    return out;
  }
  // Who the fake says captures the meeting.
  json meeting() {
    auto [status, body] = cloud.send("GET", "/__fake/captures/meetings");
    auto meetings = json::parse(body, nullptr, false);
    return status == 200 && meetings.is_array() && meetings.size() == 1 ? meetings[0] : json(body);
  }
  // The recording the meeting's current claim records into.
  std::string canonical_recording() {
    const auto m = meeting();
    return m.is_object() ? m.value("canonicalRecordingPublicId", std::string()) : std::string();
  }
  std::string installation_of(ql::test::ProgramInstance& instance) {
    std::ifstream in(instance.app_data() / "settings.json");
    auto settings = json::parse(in, nullptr, false);
    return settings.is_object() ? settings.value("capture_installation_id", std::string()) : std::string();
  }

  // The library of `instance`, opened beside the running program as a
  // second connection.
  std::optional<db::Database> library(ql::test::ProgramInstance& instance) {
    auto opened = runtime.block_on(db::open_database_in(runtime, instance.app_data()), 30s);
    if (!opened) return std::nullopt;
    return std::move(*opened);
  }
  std::optional<db::CloudRecordingLink> link_of(ql::test::ProgramInstance& instance, const std::string& recording) {
    auto db = library(instance);
    if (!db) return std::nullopt;
    auto link = runtime.block_on(db::latest_cloud_link(*db, {recording, "analytical-engines", "local"}), 30s);
    return link ? *link : std::nullopt;
  }
  bool claim_stored(ql::test::ProgramInstance& instance, const std::string& claim) {
    auto db = library(instance);
    if (!db) return false;
    auto row = runtime.block_on(db::get_capture_claim(*db, "analytical-engines", "local", claim), 30s);
    return row && row->has_value();
  }
};

TEST_F(CloudRoadCaptureClaimsTest, TheObserverTakesOverALapsedLeaseAndTheRestartedOwnerSettlesItsClaim) {
  auto& first = pair.first();
  auto& second = pair.second();

  // The first to resolve owns the capture; the second is told who does.
  const auto owned = resolve(first, "first-1", "rec-first");
  ASSERT_EQ(owned.value("ok", false), true) << owned.dump() << pair.output();
  ASSERT_EQ(owned["value"]["role"], "owner");
  const auto claim = owned["value"]["claimId"].get<std::string>();
  const auto token = owned["value"]["claimToken"].get<std::string>();
  const auto observed = resolve(second, "second-1", "rec-second");
  ASSERT_EQ(observed.value("ok", false), true) << observed.dump() << pair.output();
  EXPECT_EQ(observed["value"]["role"], "observer");
  EXPECT_EQ(observed["value"]["claimId"], claim);
  // The claim records into a recording of the workspace, which the observer is told of.
  const std::string first_recording = canonical_recording();
  EXPECT_FALSE(first_recording.empty()) << meeting().dump();
  EXPECT_EQ(observed["value"]["canonicalRecordingPublicId"], first_recording);
  const auto first_installation = installation_of(first);
  const auto second_installation = installation_of(second);
  ASSERT_FALSE(first_installation.empty());
  ASSERT_NE(first_installation, second_installation) << "each home is an installation of its own";
  EXPECT_EQ(meeting()["ownerInstallationId"], first_installation);
  EXPECT_TRUE(claim_stored(first, claim)) << "the owner's claim survives a restart";
  EXPECT_EQ(second.invoke("is_quillory_local_capture_forced", {{"localRecordingId", "rec-second"}}),
            ql::test::ok_reply({{"forced", false}, {"uploadReleased", false}, {"desktop", false}}));

  // The owner renews its lease while it lives.
  auto renewed = first.invoke("heartbeat_quillory_capture",
                              {{"request", {{"claimId", claim}, {"claimToken", token}}}, {"localRecordingId", "rec-first"}});
  ASSERT_EQ(renewed.value("ok", false), true) << renewed.dump() << pair.output();
  EXPECT_EQ(renewed["value"]["role"], "owner");
  const auto heartbeat = std::string("/") + claim + "/heartbeat";
  ASSERT_EQ(taken(heartbeat).size(), 1u);

  // A crash: nothing of the owner's exit runs, no release goes out.
  ASSERT_EQ(first.kill(), 128 + SIGKILL);
  // Within the lease nobody takes over.
  auto within = resolve(second, "second-2", "rec-second");
  ASSERT_EQ(within.value("ok", false), true) << within.dump();
  EXPECT_EQ(within["value"]["role"], "observer");

  // The lease lapses (30 s of the fake's clock, moved at once).
  auto [moved, clock] = cloud.send("POST", "/__fake/captures/clock", json{{"advance_s", 31}}.dump());
  ASSERT_EQ(moved, 200) << clock;
  EXPECT_EQ(taken(heartbeat).size(), 1u) << "a dead owner renews nothing";
  EXPECT_TRUE(taken(std::string("/") + claim + "/release").empty());
  const auto taken_over = resolve(second, "second-3", "rec-second");
  ASSERT_EQ(taken_over.value("ok", false), true) << taken_over.dump() << pair.output();
  ASSERT_EQ(taken_over["value"]["role"], "owner");
  const auto new_claim = taken_over["value"]["claimId"].get<std::string>();
  EXPECT_NE(new_claim, claim);
  EXPECT_EQ(meeting()["ownerInstallationId"], second_installation);
  EXPECT_TRUE(claim_stored(second, new_claim));

  // The first instance starts again, signed in from its own keyring. Its
  // stored resolve, replayed under its own installation id, now makes it an
  // observer of the new claim: its recording is linked to the canonical one
  // and the old claim is forgotten, with no release of someone else's lease.
  ASSERT_NO_FATAL_FAILURE(first.start());
  const auto resolves_before = taken(std::string(kCapturesPath) + "/resolve").size();
  auto settled = first.invoke("reconcile_persisted_capture_claims");
  ASSERT_EQ(settled, ql::test::ok_reply(1)) << pair.output();
  const auto resolves = taken(std::string(kCapturesPath) + "/resolve");
  ASSERT_EQ(resolves.size(), resolves_before + 1);
  const auto replayed = json::parse(resolves.back()["body"].get<std::string>());
  EXPECT_EQ(replayed["requestId"], "first-1");
  EXPECT_EQ(replayed["installationId"], first_installation);
  EXPECT_FALSE(claim_stored(first, claim));
  EXPECT_TRUE(taken("/release").empty());
  EXPECT_EQ(meeting()["ownerInstallationId"], second_installation) << "the new owner keeps its lease";
  auto linked = link_of(first, "rec-first");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->source, "canonical_capture");
  const std::string new_recording = canonical_recording();
  EXPECT_EQ(new_recording, first_recording) << "the new claim records into the meeting's one canonical recording";
  EXPECT_EQ(linked->cloud_recording_id, new_recording);

  // The first instance's user records locally instead: the link is
  // released and the local copy may upload on its own.
  EXPECT_EQ(first.invoke("force_local_capture", {{"localRecordingId", "rec-first"}}), ql::test::ok_reply(true))
      << pair.output();
  EXPECT_EQ(first.invoke("is_quillory_local_capture_forced", {{"localRecordingId", "rec-first"}}),
            ql::test::ok_reply({{"forced", true}, {"uploadReleased", true}, {"desktop", false}}));
  linked = link_of(first, "rec-first");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->source, "upload");
  EXPECT_EQ(linked->cloud_recording_id, std::nullopt);
  EXPECT_EQ(linked->last_error, "Recording locally instead of the shared Quillory capture, at the user's request");

  // The new owner ends its capture.
  auto released = second.invoke(
      "release_quillory_capture",
      {{"request", {{"claimId", new_claim}, {"claimToken", taken_over["value"]["claimToken"]}, {"reason", "stopped"}}}});
  ASSERT_EQ(released.value("ok", false), true) << released.dump() << pair.output();
  EXPECT_EQ(released["value"]["released"], true);
  EXPECT_FALSE(claim_stored(second, new_claim));
  EXPECT_EQ(meeting()["released"], true);
}

TEST_F(CloudRoadCaptureClaimsTest, AnOwnerRestartedBeforeAnyTakeOverReleasesItsClaimForTheObserver) {
  auto& first = pair.first();
  auto& second = pair.second();
  const auto owned = resolve(first, "first-1", "rec-first");
  ASSERT_EQ(owned.value("ok", false), true) << owned.dump() << pair.output();
  ASSERT_EQ(owned["value"]["role"], "owner");
  const auto claim = owned["value"]["claimId"].get<std::string>();
  ASSERT_EQ(resolve(second, "second-1", "rec-second")["value"]["role"], "observer");

  // Killed and started again with nothing recording: the claim it left is
  // an orphan, released in the name of the application's exit with the
  // token of the replayed resolve (none was kept in the library).
  ASSERT_EQ(first.kill(), 128 + SIGKILL);
  ASSERT_NO_FATAL_FAILURE(first.start());
  EXPECT_EQ(first.invoke("reconcile_persisted_capture_claims"), ql::test::ok_reply(1)) << pair.output();
  const auto releases = taken(std::string("/") + claim + "/release");
  ASSERT_EQ(releases.size(), 1u);
  const auto body = json::parse(releases[0]["body"].get<std::string>());
  EXPECT_EQ(body["reason"], "application_exit");
  EXPECT_EQ(body["claimToken"], owned["value"]["claimToken"]);
  EXPECT_FALSE(claim_stored(first, claim));
  EXPECT_EQ(meeting()["released"], true);

  // The observer's next resolve takes over at once, with no lease to wait out.
  const auto taken_over = resolve(second, "second-2", "rec-second");
  ASSERT_EQ(taken_over.value("ok", false), true) << taken_over.dump();
  EXPECT_EQ(taken_over["value"]["role"], "owner");
  EXPECT_NE(taken_over["value"]["claimId"], claim);
}

TEST_F(CloudRoadCaptureClaimsTest, OneMeetingKeepsOneCanonicalRecordingThroughRestartsTeammatesAndStandby) {
  // The meeting is reported by one program, which stops and starts again
  // and reports it anew, then by the other, whose claim follows the lapse
  // of the first one's lease; in between, standby probes ask about it while
  // nothing records. The workspace holds one recording of the meeting all
  // along, the one every claim records into.
  auto& first = pair.first();
  auto& second = pair.second();
  const auto resolve_titled = [](ql::test::ProgramInstance& instance, const std::string& request_id,
                                 const std::optional<std::string>& recording) {
    json request{{"requestId", request_id},
                 {"meetingUrl", kMeeting},
                 {"meetingTitle", "Harbour budget"},
                 {"captureMode", "video"}};
    request["localRecordingId"] = recording ? json(*recording) : json(nullptr);
    return instance.invoke("resolve_quillory_capture", {{"request", request}});
  };
  // The workspace's recordings of the meeting, as a teammate's list finds them.
  const auto meeting_recordings = [&](ql::test::ProgramInstance& instance) {
    const auto listed = instance.invoke("list_quillory_recordings", {{"request",
                                                                      {{"context", ql::test::seeded_workspace()},
                                                                       {"page", 1},
                                                                       {"pageSize", 50},
                                                                       {"filter", {{"search", "Harbour budget"}}}}}});
    std::vector<std::string> ids;
    if (listed.value("ok", false))
      for (const auto& card : listed["value"].value("recordings", json::array())) ids.push_back(card.dump());
    EXPECT_EQ(listed.value("ok", false), true) << listed.dump();
    return ids;
  };

  // Nobody records yet: a standby probe is told to wait and makes nothing.
  const auto probed = resolve_titled(second, "second-probe-1", std::nullopt);
  ASSERT_EQ(probed.value("ok", false), true) << probed.dump() << pair.output();
  EXPECT_EQ(probed["value"]["role"], "waiting") << probed.dump();
  EXPECT_TRUE(meeting_recordings(second).empty()) << "a probe made a recording";

  const auto owned = resolve_titled(first, "first-1", "rec-first-1");
  ASSERT_EQ(owned.value("ok", false), true) << owned.dump() << pair.output();
  ASSERT_EQ(owned["value"]["role"], "owner");
  const std::string canonical = canonical_recording();
  ASSERT_FALSE(canonical.empty()) << meeting().dump();
  EXPECT_EQ(meeting_recordings(second).size(), 1u);

  // The first program ends its capture, quits and starts again; the
  // meeting, reported again for a new recording, gets a claim of its own
  // that records into the same recording.
  auto released = first.invoke("release_quillory_capture",
                                {{"request",
                                  {{"claimId", owned["value"]["claimId"]},
                                   {"claimToken", owned["value"]["claimToken"]},
                                   {"reason", "stopped"}}}});
  ASSERT_EQ(released.value("ok", false), true) << released.dump() << pair.output();
  ASSERT_EQ(first.stop(), 0) << first.output();
  ASSERT_NO_FATAL_FAILURE(first.start());
  EXPECT_EQ(first.invoke("reconcile_persisted_capture_claims").value("ok", false), true) << pair.output();
  const auto reported = resolve_titled(first, "first-2", "rec-first-2");
  ASSERT_EQ(reported.value("ok", false), true) << reported.dump() << pair.output();
  ASSERT_EQ(reported["value"]["role"], "owner");
  EXPECT_NE(reported["value"]["claimId"], owned["value"]["claimId"]);
  EXPECT_EQ(canonical_recording(), canonical);

  // A probe while it records only learns who does.
  const auto watched = resolve_titled(second, "second-probe-2", std::nullopt);
  ASSERT_EQ(watched.value("ok", false), true) << watched.dump();
  EXPECT_EQ(watched["value"]["role"], "observer") << watched.dump();
  EXPECT_EQ(watched["value"]["canonicalRecordingPublicId"], canonical);

  // The first program dies; once its lease lapsed the teammate's recording
  // takes the meeting over, into the same recording.
  ASSERT_EQ(first.kill(), 128 + SIGKILL);
  auto [moved, clock] = cloud.send("POST", "/__fake/captures/clock", json{{"advance_s", 31}}.dump());
  ASSERT_EQ(moved, 200) << clock;
  const auto taken_over = resolve_titled(second, "second-1", "rec-second");
  ASSERT_EQ(taken_over.value("ok", false), true) << taken_over.dump() << pair.output();
  ASSERT_EQ(taken_over["value"]["role"], "owner");
  EXPECT_EQ(canonical_recording(), canonical);

  // The first program starts again: its leftover claim is settled, and
  // still nothing new is made.
  ASSERT_NO_FATAL_FAILURE(first.start());
  EXPECT_EQ(first.invoke("reconcile_persisted_capture_claims").value("ok", false), true) << pair.output();
  EXPECT_EQ(canonical_recording(), canonical);
  const auto found = meeting_recordings(second);
  EXPECT_EQ(found.size(), 1u) << "the workspace holds more than one recording of the meeting";
  EXPECT_EQ(meeting_recordings(first), found);
}

}  // namespace capture_claims_road
}  // namespace ql::program::test
