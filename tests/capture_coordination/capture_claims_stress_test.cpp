// Overlapping heartbeats of one claim and the user's choice to record
// locally, on the runtime's workers with the real clock: whatever the
// interleaving, the user's release of the link stands and no claim of the
// recording is left to replay.
#include <gtest/gtest.h>

#include <vector>

#include "capture_coordination/capture_lease.hpp"
#include "capture_coordination/capture_services.hpp"
#include "capture_coordination/force_local_capture.hpp"
#include "db/capture_claims.hpp"
#include "db/db_fixture.hpp"
#include "platform/app_settings.hpp"
#include "support/cloud_services.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/real_app.hpp"
#include "support/temp_dir.hpp"

namespace ql::capture_coordination {
namespace {

// Races eight heartbeats of an observer claim against one forced local capture on a two-worker
// runtime, then checks what the database and the in-process state agree on. Each round scripts the
// cloud's replies and stores the claim row before it spawns a task, and joins the tasks before it
// reads a result. Rounds share the library and the capture state, so every round takes a recording
// id and claim id of its own.
class CaptureClaimsStress : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  CaptureClaimsStress() : RealApp(RuntimeOptions{.workers = 2}) {
    auto settings = platform::open_app_settings_file(app, "settings.json");
    if (!settings) throw std::runtime_error(settings.error().message);
    (*settings)->set("selected_workspace", "ws-1");
    fake.accept_any_token();
    db::test::seed_library(library.path());
    auto opened = runtime->block_on(db::open_database_in(*runtime, library.path()));
    if (!opened) throw std::runtime_error(opened.error().message);
    database.emplace(std::move(*opened));
  }
  ::ql::test::FakeCloud fake;
  ::ql::test::FakeCloudServices cloud{app, fake, "token-1"};
  ::ql::test::TempDir library;
  // Optional because the constructor body fills it: the library must be seeded first, and opening
  // needs the runtime. Declared after `library`, so it closes before the temporary directory goes.
  std::optional<db::Database> database;
  CaptureServices capture = make_capture_services(cloud.record());
};

TEST_F(CaptureClaimsStress, HeartbeatsRacingAForcedLocalCaptureLeaveTheLinkReleased) {
  constexpr int kRounds = 3;
  constexpr int kHeartbeats = 8;
  for (int round = 0; round < kRounds; ++round) {
    const std::string id = "rec-" + std::to_string(round);
    // One reply per heartbeat, queued before the race. Even ones name cloud-1 as observer, odd
    // ones pub-1 as bot_canonical, so competing link writes carry different references.
    for (int i = 0; i < kHeartbeats; ++i)
      fake.captures().script_heartbeat(::ql::test::FakeReply::json(
          200, i % 2 ? R"({"role":"bot_canonical","state":"capturing","canonicalRecordingPublicId":"pub-1"})"
                     : R"({"role":"observer","state":"capturing","canonicalRecordingId":"cloud-1"})"));
    runtime->block_on(db::create_capture_claim_context(
        [] { return Result<db::ClaimPersistenceScope>(db::ClaimPersistenceScope{"ws-1", "production"}); },
        *database, std::nullopt, id, "{}",
        db::CaptureClaimContextChange{db::CaptureClaimContextChange::Persist{"c-" + id, "observer", {}, {}, {}}}));

    // The lambda captures locals by reference, which holds because block_on keeps this frame alive
    // until the coroutine ends.
    auto forced = runtime->block_on([&]() -> Task<Result<bool>> {
      auto ex = co_await boost::asio::this_coro::executor;
      std::vector<JoinHandle<Result<CaptureLeaseResponse>>> beats;
      for (int i = 0; i < kHeartbeats / 2; ++i)
        beats.push_back(spawn(ex, heartbeat_capture_claim(capture, *database, {"c-" + id, "t"}, id)));
      // Spawned between the fourth and the fifth heartbeat, so the choice has heartbeats queued on
      // both sides of it. With two workers the spawn order does not fix the order of the database
      // steps.
      auto choice = spawn(ex, force_local_capture(capture, *database, id, false));
      for (int i = kHeartbeats / 2; i < kHeartbeats; ++i)
        beats.push_back(spawn(ex, heartbeat_capture_claim(capture, *database, {"c-" + id, "t"}, id)));
      // Each heartbeat answers the cloud's reply whatever its local steps did.
      for (auto& beat : beats) EXPECT_TRUE(co_await beat.join());
      // Joined after the heartbeats, so no task of this round is still writing when the rows are
      // read.
      co_return co_await choice.join();
    });
    ASSERT_TRUE(forced) << forced.error().message;
    EXPECT_TRUE(*forced) << "a released link refuses every canonical write, so none is left shared";
    auto rows = runtime->block_on(database->run([id](db::Connection& c) -> Result<std::vector<db::Row>> {
      auto st = QL_TRY(c.prepare("SELECT source, user_released_at FROM cloud_recording_links WHERE "
                                 "local_recording_id = ?1"));
      st.bind_all(id);
      return st.query_all();
    }));
    ASSERT_TRUE(rows);
    // No link row was seeded, so the single row comes from the race itself: the release has to
    // leave a row even where no heartbeat had linked yet.
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].text("source"), "upload");
    EXPECT_TRUE((*rows)[0].text("user_released_at"));
    EXPECT_TRUE(capture.state->local_capture_upload_released(id));
    auto claims = runtime->block_on(db::get_capture_claim(*database, "ws-1", "production", "c-" + id));
    ASSERT_TRUE(claims);
    EXPECT_FALSE(*claims) << "no claim of the recording is left to replay";
  }
}

}  // namespace
}  // namespace ql::capture_coordination
