// The upload recovery store over the simulated credential store: what it
// keeps where, and its 60-second back-off after a store failure.

#include "upload/upload_recovery_store.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/sim/sim_credential_store.hpp"
#include "support/temp_dir.hpp"

namespace ql::upload {
namespace {

namespace fs = std::filesystem;
using platform::CredentialError;
using Op = platform::SimCredentialStore::Op;

// The store runs on a simulated keyring and on a clock moved by hand, so the back-off can be
// tested to the second without waiting. Payload paths lie under a temporary directory, and each
// test gets its own store, with no back-off running at the start.
class UploadRecoveryStoreTest : public ::testing::Test {
 protected:
  ::ql::test::TempDir dir;
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // Members are built in the order they are declared. The keyring, the clock and the directory
  // have to stay above the store, whose initialiser uses them.
  UploadRecoveryStore store{{credentials, clock, [this] { return std::optional<fs::path>(dir.path()); }}};
  UploadRecoveryKey key{"production", "ws-1", "up-1"};

  // The sum covers the four operations, so a call that reaches the keyring in any of these ways
  // changes it.
  std::size_t store_calls() const {
    return credentials->calls(Op::Open) + credentials->calls(Op::Read) + credentials->calls(Op::Write) +
           credentials->calls(Op::Remove);
  }
  void advance(Duration d) { clock->set_now(clock->now() + d); }
};

TEST_F(UploadRecoveryStoreTest, SavesUnderTheServiceAndAccountAndKeepsTheLastUrl) {
  auto none = store.load(key);
  ASSERT_TRUE(none) << none.error().message;
  // An entry that does not exist is a success without a value. Callers can tell it from a keyring
  // that failed.
  EXPECT_EQ(*none, std::nullopt);

  ASSERT_TRUE(store.save(key, "https://up/first"));
  ASSERT_TRUE(store.save(key, "https://up/second"));
  EXPECT_EQ(store.load(key).value(), "https://up/second");
  // The account joins environment, workspace and upload id, and the second save has replaced the
  // first address under it.
  EXPECT_EQ(credentials->secret(kUploadRecoveryService, "production:ws-1:recording-upload-up-1"), "https://up/second");

  // Another environment is another entry and another payload.
  const UploadRecoveryKey staging{"staging", "ws-1", "up-1"};
  EXPECT_EQ(store.load(staging).value(), std::nullopt);
  EXPECT_NE(store.location(staging).value(), store.location(key).value());
  // A missing entry started no back-off.
  EXPECT_TRUE(store.save(staging, "https://up/staging"));
}

TEST_F(UploadRecoveryStoreTest, ThePayloadIsNamedBy64HexDigitsWhateverTheIds) {
  // These ids hold path separators, parent steps, a newline and a byte that is not valid UTF-8.
  // None of it may reach the file name or move the payload to another folder.
  const UploadRecoveryKey odd{"local", "../ws:1/..", "up/../\n\xff"};
  for (const auto& k : {key, odd}) {
    auto path = store.location(k);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(path->parent_path(), dir.path() / "com.quillory.recorder.dev" / ".upload_recovery");
    EXPECT_EQ(path->extension(), ".m4a");
    const auto stem = path->stem().string();
    ASSERT_EQ(stem.size(), 64u) << stem;
    for (char c : stem) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << stem;
  }
  // Without a data folder there is no path to give, and the store says so instead of falling back
  // to a relative one.
  UploadRecoveryStore nowhere{{credentials, clock, [] { return std::optional<fs::path>(); }}};
  ASSERT_FALSE(nowhere.location(key));
  EXPECT_EQ(nowhere.location(key).error().message, kRecoveryNotLocated);
}

TEST_F(UploadRecoveryStoreTest, AFailingStoreIsLeftAloneForSixtySeconds) {
  // The count of 1 makes the keyring fail once and work again afterwards, so the refusals below
  // come from the back-off and not from the keyring.
  credentials->fail(Op::Read, {CredentialError::Kind::Failed, "keyring locked"}, 1);
  auto failed = store.load(key);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Could not read secure upload recovery data: keyring locked");

  const auto calls = store_calls();
  advance(std::chrono::seconds(59));
  // Repeated calls at 59 seconds must not lengthen the wait. If they started it anew, the save one
  // second later would still be refused.
  for (int i = 0; i < 3; ++i) {
    auto load = store.load(key);
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error().message, kRecoveryTemporarilyUnavailable);
    auto save = store.save(key, "https://up/1");
    ASSERT_FALSE(save);
    EXPECT_EQ(save.error().message, kRecoveryTemporarilyUnavailable);
  }
  EXPECT_EQ(store_calls(), calls) << "the store was reached during the back-off";

  // The wait ends at exactly 60 seconds, not after them.
  advance(std::chrono::seconds(1));
  EXPECT_TRUE(store.save(key, "https://up/1"));
  EXPECT_GT(store_calls(), calls);
  EXPECT_EQ(store.load(key).value(), "https://up/1");
}

TEST_F(UploadRecoveryStoreTest, EachStoreFailureHasItsOwnText) {
  // A store's own words are kept, except the bus's words for a session
  // without any keyring: the user is told what is missing instead.
  struct Case {
    Op op;
    CredentialError::Kind kind;
    bool save;
    std::string text;
  };
  const std::string no_keyring = kRecoveryNoKeyring;
  // The first half of each text names the step that failed: access for opening, read for loading,
  // save for writing. The second half is the keyring's own message for Failed and the fixed
  // no-keyring text for Unavailable.
  const Case cases[] = {
      {Op::Open, CredentialError::Kind::Unavailable, false, "Could not access secure upload recovery storage: " + no_keyring},
      {Op::Open, CredentialError::Kind::Unavailable, true, "Could not access secure upload recovery storage: " + no_keyring},
      {Op::Write, CredentialError::Kind::Unavailable, true, "Could not save secure upload recovery data: " + no_keyring},
      {Op::Read, CredentialError::Kind::Failed, false, "Could not read secure upload recovery data: no bus"},
      {Op::Write, CredentialError::Kind::Failed, true, "Could not save secure upload recovery data: no bus"},
  };
  for (const auto& c : cases) {
    credentials->fail(c.op, {c.kind, "no bus"}, 1);
    // It stays empty when the call succeeds, so a fault that was not reported also fails the
    // comparison.
    std::string error;
    if (c.save) {
      auto saved = store.save(key, "u");
      if (!saved) error = saved.error().message;
    } else if (auto loaded = store.load(key); !loaded) {
      error = loaded.error().message;
    }
    EXPECT_EQ(error, c.text);
    // Each case leaves a back-off behind. Without this step the next one would get the
    // temporarily-unavailable text instead of its own.
    advance(kRecoveryBackOff);
  }
}

TEST_F(UploadRecoveryStoreTest, ClearingRemovesTheFilesEvenDuringABackOffAndTheEntryOtherwise) {
  const auto payload = store.location(key).value();
  const auto write = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "bytes";
  };
  // A payload has two companions beside it with the same stem, and clearing has to take them
  // along.
  const fs::path files[] = {payload, recording_core::with_replaced_extension(payload, "aac-part"),
                            recording_core::with_replaced_extension(payload, "aac-session")};
  ASSERT_TRUE(store.save(key, "https://up/1"));

  // Nothing there at all: silent.
  store.clear({"production", "ws-1", "never"});

  credentials->fail(Op::Read, {CredentialError::Kind::Failed, "locked"}, 1);
  ASSERT_FALSE(store.load(key));  // starts a back-off
  for (const auto& f : files) write(f);
  // Removing files needs no keyring, so it goes ahead during the back-off. The entry stays, which
  // is why a second clear is needed once the wait is over.
  store.clear(key);
  for (const auto& f : files) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(credentials->secret(kUploadRecoveryService, upload_recovery_account(key))) << "cleared in a back-off";

  advance(kRecoveryBackOff);
  store.clear(key);
  EXPECT_FALSE(credentials->secret(kUploadRecoveryService, upload_recovery_account(key)));
  // The clean-up's check sees nothing left.
  EXPECT_EQ(recording_core::verify_upload_recovery_cleared(store, key).value(), true);
}

}  // namespace
}  // namespace ql::upload
