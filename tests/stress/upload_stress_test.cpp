// The direct upload's races: eight tasks claiming one recording's link row
// at once (the database alone decides), and many threads going through the
// upload recovery store, which lets one credential operation run at a time.

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "db/cloud_link_queries.hpp"
#include "db/database.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "stress_support.hpp"
#include "support/temp_dir.hpp"
#include "db/recording_queries.hpp"
#include "support/fixed_access_tokens.hpp"
#include "support/net/fake_cloud.hpp"
#include "upload/upload_command.hpp"
#include "upload/upload_progress.hpp"
#include "upload/upload_recovery_store.hpp"

namespace ql::stress {
namespace {

class UploadLinkClaimStress : public StressTest {};

TEST_F(UploadLinkClaimStress, EightClaimsOfOneRecordingChangeExactlyOneRow) {
  test::TempDir library;
  auto opened = rt.block_on(db::open_database_in(rt, library.path()), kHangLimit);
  ASSERT_TRUE(opened) << opened.error().message;
  db::Database& database = *opened;
  for (int round = 0; round < 25; ++round) {
    // A new recording id each round gives the eight tasks a link that no earlier round has
    // claimed.
    const db::LinkKey key{fmt::format("rec-{}", round), "ws", "production"};
    std::atomic<int> claimed{0};
    std::atomic<int> failed{0};
    std::vector<JoinHandle<void>> tasks;
    for (int t = 0; t < 8; ++t) {
      tasks.push_back(spawn(rt.executor(), [&, key]() -> Task<void> {
        // There are three outcomes: an error, true for the task that won the row, and false for
        // one that lost. Losing is expected, so false is not counted; eight tasks should give one
        // true and seven false.
        auto won = co_await db::claim_upload_link(database, key);
        if (!won) {
          ++failed;
        } else if (*won) {
          ++claimed;
        }
      }));
    }
    // The tasks hold references to this round's counters, so all must end before the counters are
    // read or go out of scope.
    for (auto& task : tasks) rt.block_on(task.join(), kHangLimit);
    ASSERT_EQ(failed.load(), 0) << "round " << round;
    ASSERT_EQ(claimed.load(), 1) << "round " << round;
  }
}

// Counts how many credential operations run at once.
class OverlapCountingStore final : public platform::CredentialStore {
 public:
  explicit OverlapCountingStore(std::shared_ptr<platform::CredentialStore> inner) : inner_(std::move(inner)) {}
  platform::CredentialResult<std::unique_ptr<platform::CredentialEntry>> open(std::string_view service,
                                                                              std::string_view account) override {
    // Lives until the return, so the inner open is counted as running for its whole length.
    Inside inside(*this);
    auto entry = inner_->open(service, account);
    if (!entry) return std::unexpected(entry.error());
    // The entry is wrapped too, so later reads, writes and removals are counted along with opens.
    // It keeps a reference to this store, which must therefore outlive it.
    return std::unique_ptr<platform::CredentialEntry>(std::make_unique<Entry>(*this, std::move(*entry)));
  }
  int most_at_once() const { return most_.load(); }

 private:
  // Marks one operation as running from construction to destruction, so the count drops on every
  // way out of the calling method.
  struct Inside {
    explicit Inside(OverlapCountingStore& s) : store(s) {
      const int now = ++store.running_;
      int seen = store.most_.load();
      // Raises the maximum without a lock. A failed exchange reloads seen, so with now = 3 and
      // seen = 1, another thread storing 2 causes a retry, while one storing 3 ends the loop.
      while (now > seen && !store.most_.compare_exchange_weak(seen, now)) {
      }
      // Stretches each operation while it is counted, so two that are not kept apart are likely to
      // overlap and show in the maximum.
      pause_thread_for(20us);
    }
    ~Inside() { --store.running_; }
    OverlapCountingStore& store;
  };
  class Entry final : public platform::CredentialEntry {
   public:
    Entry(OverlapCountingStore& store, std::unique_ptr<platform::CredentialEntry> inner)
        : store_(store), inner_(std::move(inner)) {}
    platform::CredentialResult<std::string> read() override {
      Inside inside(store_);
      return inner_->read();
    }
    platform::CredentialResult<void> write(std::string_view secret) override {
      Inside inside(store_);
      return inner_->write(secret);
    }
    platform::CredentialResult<void> remove() override {
      Inside inside(store_);
      return inner_->remove();
    }

   private:
    OverlapCountingStore& store_;
    std::unique_ptr<platform::CredentialEntry> inner_;
  };
  std::shared_ptr<platform::CredentialStore> inner_;
  std::atomic<int> running_{0};
  std::atomic<int> most_{0};
};

class UploadRecoveryGateStress : public StressTest {};

TEST_F(UploadRecoveryGateStress, OneCredentialOperationRunsAtATimeAndEveryAnswerIsWhole) {
  test::TempDir data;
  auto sim = std::make_shared<platform::SimCredentialStore>();
  auto counting = std::make_shared<OverlapCountingStore>(sim);
  // The recovery store gets the counting wrapper, not the simulated store, so its credential
  // operations pass through the counter.
  upload::UploadRecoveryStore store{{counting, rt.clock_ptr(), [&] { return std::optional(data.path()); }}};
  std::atomic<int> odd{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        // Eight threads share five ids, so keys collide: threads 0 and 5 use the same key at every
        // step.
        const upload::UploadRecoveryKey key{"production", "ws", fmt::format("up-{}", (t + i) % 5)};
        // The URL follows from the key alone, so any thread's save of a key writes the same value,
        // and a load can be checked without knowing who saved last.
        const std::string url = fmt::format("https://up/{}", key.upload_id);
        // As t * 3 is a multiple of three, i alone picks the operation: each thread saves, loads
        // and clears in turn. Three operations and five ids pair up in 15 steps, so 60 steps cover
        // each pairing four times per thread.
        switch ((t * 3 + i) % 3) {
          case 0:
            if (!store.save(key, url)) ++odd;
            break;
          case 1:
            // Only this key's own URL, or nothing, is ever read back.
            if (auto got = store.load(key); !got || (*got && **got != url)) ++odd;
            break;
          default:
            store.clear(key);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(odd.load(), 0);
  // Exactly one, not merely at most one: zero would mean that nothing had passed through the
  // counter.
  EXPECT_EQ(counting->most_at_once(), 1);
}

// The progress board heard on the emitting threads while command bodies
// begin, read and end on others: a reader sees only its recording's
// progress, each payload whole, and nothing stays once every command ended.
TEST(UploadProgressBoardStress, ThreadsHearingReadingAndEndingSeeOnlyWholeOwnProgress) {
  upload::UploadProgressBoard board;
  std::atomic<int> odd{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      // Two threads share each recording, such as 1 and 4 on rec-1, so one can end its command
      // while the other is still between begin and end.
      const std::string own = fmt::format("rec-{}", t % 3);
      for (int i = 0; i < kRounds; ++i) {
        board.begin(own);
        const auto percent = static_cast<float>(i % 100);
        // The total is always the chunk plus one, such as 7 and 8, so a payload mixed from two
        // reports would most likely break that relation.
        board.heard({{"localRecordingId", own}, {"progress", percent}, {"chunk", i}, {"total_chunks", i + 1}});
        const auto got = board.latest(own);
        // An empty answer is accepted here; only progress of another recording or a mismatched
        // pair is odd.
        if (got && (got->local_recording_id != own || got->chunk + 1 != got->total_chunks)) ++odd;
        board.end(own);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(odd.load(), 0);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(board.latest(fmt::format("rec-{}", r)), std::nullopt) << "every command ended";
}

class UploadCommandStress : public StressTest {};

// Four upload commands of one recording at once, through the whole command
// against the fake's upload server: the claim lets one open a session; the
// others are refused as already uploading or answer the synced link.
TEST_F(UploadCommandStress, FourUploadsOfOneRecordingOpenOneSession) {
  test::TempDir library;
  auto opened = rt.block_on(db::open_database_in(rt, library.path()), kHangLimit);
  ASSERT_TRUE(opened) << opened.error().message;
  db::Database& database = *opened;
  test::FakeCloud fake;
  fake.accept_any_token();
  fake.serve_uploads().set_processing_polls(0);
  EventBus events;
  SettingsStores settings;
  auto http = std::make_shared<cloud::CloudHttpClients>(fake.trust());
  cloud::ScopedCloudHttpClients scope(http);
  auto cloud = cloud::make_cloud_services(
      rt, events, settings, http,
      std::make_shared<ServiceSlot<cloud::AccessTokens>>(std::make_shared<test::FixedAccessTokens>("token-1")));
  auto recovery = std::make_shared<upload::UploadRecoveryStore>(upload::UploadRecoveryStoreOptions{
      std::make_shared<platform::SimCredentialStore>(), rt.clock_ptr(),
      [&library] { return std::optional(library.path()); }});

  for (int round = 0; round < 4; ++round) {
    const auto id = fmt::format("rec-{}", round);
    const auto folder = library.path() / id;
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of this statement, so the audio is fully
    // written before any upload opens it.
    std::ofstream(folder / "mixed_audio.m4a", std::ios::binary) << fmt::format("audio of round {}", round);
    db::Recording r;
    r.id = id;
    r.created_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    r.title = "Race";
    r.storage_dir = folder.string();
    r.audio_path = (folder / "mixed_audio.m4a").string();
    r.record_end = r.created_at;
    // The recording is in the database before the commands that name it start.
    ASSERT_TRUE(rt.block_on(db::insert_recording(database, r), kHangLimit));

    // The fake keeps the sessions of earlier rounds, so the check below looks for growth by one.
    const auto sessions_before = fake.uploads().all().size();
    std::mutex mutex;
    std::vector<Result<std::string>> replies;
    std::vector<JoinHandle<void>> tasks;
    for (int t = 0; t < 4; ++t) {
      // The id and folder are copied into the task; the rest is captured by reference and stays
      // alive because the round joins every task.
      tasks.push_back(spawn(rt.executor(), [&, id, folder]() -> Task<void> {
        auto reply = co_await upload::upload_recording(
            upload::UploadCommandParts{.cloud = cloud, .db = database, .recovery = recovery,
                                       .converter = nullptr, .temporary_folder = library.path(),
                                       .recording_roots = {library.path()}},
            upload::UploadRequest{.file_path = folder / "mixed_audio.m4a", .workspace_id = "ws",
                                  .local_recording_id = id});
        // Taken only after the upload has been awaited, so the lock is never held across a
        // suspension; it guards the vector that tasks on several workers append to.
        std::lock_guard lock(mutex);
        replies.push_back(std::move(reply));
      }));
    }
    for (auto& task : tasks) rt.block_on(task.join(), kHangLimit);
    ASSERT_EQ(fake.uploads().all().size(), sessions_before + 1) << "round " << round;
    // The session this round opened is the last in the list, and its recording id is what every
    // successful reply must carry.
    const auto cloud_id = fake.uploads().all().back().recording_id;
    int uploaded = 0;
    // No lock is needed here, since all four tasks have been joined.
    for (const auto& reply : replies) {
      if (reply) {
        EXPECT_EQ(*reply, cloud_id) << "round " << round;
        ++uploaded;
      } else {
        EXPECT_TRUE(reply.error().message == upload::kAlreadyUploading ||
                    reply.error().message == upload::kSessionStillProcessing)
            << "round " << round << ": " << reply.error().message;
      }
    }
    // More than one success is allowed: a command that starts after the winner has finished can
    // answer with the same synced id without opening a session.
    EXPECT_GE(uploaded, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace ql::stress
