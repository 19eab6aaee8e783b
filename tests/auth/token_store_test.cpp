// The token store: the stored record's form, the sealed token file and its
// plain fallback, the credential-store mirror and file-only mode, clearing,
// and the reads that decide which copy counts.

#include "auth/token_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cloud/access_token_subject.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_identity_provider.hpp"
#include "support/temp_dir.hpp"

namespace ql::auth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Op = platform::SimCredentialStore::Op;
using CredentialKind = platform::CredentialError::Kind;
using E = cloud::QuilloryEnvironment;

// The token text lives under this service and account. The key that seals the file is a separate
// entry, kTokenSealKeyAccount, in the same service.
constexpr std::string_view kService = "com.quillory.recorder";
constexpr std::string_view kAccount = "auth_tokens";

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the calling test.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Plants a file directly, past the store and its sealing. The unnamed stream closes at the end of
// the statement, so the bytes are on disk before a store reads them.
void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Returns the permission bits without the file type. If the stat fails, the test is marked as
// failed and the zeroed struct gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// A JWT-shaped token whose payload is `payload` (Base64url, no padding).
std::string token_with_payload(std::string_view payload) {
  // The first and last pieces are fixed fillers and nothing is signed; tests vary the payload
  // alone.
  return "eyJhbGciOiJub25lIn0." + ql::test::base64url(payload) + ".sig";
}

// Gives a test its own folder, simulated credential store and clock, plus one store built on them.
// Further stores from make_store share these but start with empty memory, so they stand for a
// later run of the program and must read from the file or the keyring.
class TokenStoreTest : public ::testing::Test {
 protected:
  TokenStore make_store() {
    // The folder is handed over as a callback that reads the member when called, so a test can
    // move or unset it under a store that already exists.
    return TokenStore({credentials, clock, [this] { return folder; }});
  }
  // Needs a folder to be set; do not call it after folder.reset().
  fs::path file() const { return *folder / ".auth_tokens"; }
  // Adds up the four kinds of keyring access, so an unchanged sum proves the keyring was left
  // alone.
  std::size_t store_calls() const {
    return credentials->calls(Op::Open) + credentials->calls(Op::Read) + credentials->calls(Op::Write) +
           credentials->calls(Op::Remove);
  }

  // The order of these members matters: they are initialised from top to bottom, and store comes
  // last because make_store uses the credentials and the clock.
  ql::test::TempDir dir;
  std::optional<fs::path> folder = dir.path() / "com.quillory.recorder";
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  TokenStore store = make_store();
};

TEST(StoredTokensRecord, IsWrittenCompactInItsKeyOrderWithAnExpiryInUtcPlusZero) {
  const auto at = SystemTime(std::chrono::seconds(1'741'944'413)) + 589'793us;
  // A lifetime of zero makes the expiry the given instant itself, so the text can be compared in
  // full.
  auto tokens = make_stored_tokens("A", "R", at, 0s, E::Staging);
  EXPECT_EQ(write_stored_tokens(tokens),
            R"({"access_token":"A","refresh_token":"R","expiry":"2025-03-14T09:26:53.589793+00:00",)"
            R"("use_staging":true,"environment":"staging","lifetime_secs":0})");
  // The fraction is written with no digits, three, six or nine, whichever is the shortest that
  // loses nothing: 500 ms gives .500, the microseconds above six digits and 1 ns nine.
  struct Case {
    Duration fraction;
    const char* text;
  };
  for (const auto& c : {Case{0ns, "2025-03-14T09:26:53+00:00"}, Case{500ms, "2025-03-14T09:26:53.500+00:00"},
                        Case{1ns, "2025-03-14T09:26:53.000000001+00:00"}}) {
    EXPECT_EQ(format_token_expiry(SystemTime(std::chrono::seconds(1'741'944'413)) +
                                  std::chrono::duration_cast<SystemTime::duration>(c.fraction)),
              c.text);
  }
  // Unset fields are written as null, not left out, so the record keeps its six keys. The staging
  // flag is a field of its own and stays true without an environment name.
  tokens.refresh_token.reset();
  tokens.lifetime_secs.reset();
  tokens.environment.reset();
  EXPECT_EQ(write_stored_tokens(tokens),
            R"({"access_token":"A","refresh_token":null,"expiry":"2025-03-14T09:26:53.589793+00:00",)"
            R"("use_staging":true,"environment":null,"lifetime_secs":null})");
}

TEST(StoredTokensRecord, ReadingRulesAndTheEffectiveEnvironment) {
  ql::test::LogCapture log;
  struct Case {
    const char* text;
    std::optional<E> environment;  // none: the read fails
  };
  // A known environment name wins over use_staging. A missing, null or unknown name falls back to
  // the flag, and a missing flag means production. Extra keys are ignored and the expiry is not
  // parsed, which is why "x" passes; a repeated or missing access_token, a lifetime given as text
  // and empty input fail the read.
  for (const auto& c : {
           Case{R"({"access_token":"a","expiry":"2025-01-01T00:00:00Z"})", E::Production},
           Case{R"({"access_token":"a","expiry":"x","use_staging":true})", E::Staging},
           Case{R"({"access_token":"a","expiry":"x","use_staging":true,"environment":"local"})", E::Local},
           Case{R"({"access_token":"a","expiry":"x","use_staging":true,"environment":null,"other":[1]})", E::Staging},
           Case{R"({"access_token":"a","expiry":"x","use_staging":false,"environment":"qa"})", E::Production},
           Case{R"({"access_token":"a","expiry":"x","use_staging":true,"environment":"qa"})", E::Staging},
           Case{R"({"access_token":"a","access_token":"b","expiry":"x"})", std::nullopt},
           Case{R"({"expiry":"x"})", std::nullopt},
           Case{R"({"access_token":"a","expiry":"x","lifetime_secs":"60"})", std::nullopt},
           Case{"", std::nullopt},
       }) {
    auto tokens = read_stored_tokens(c.text);
    ASSERT_EQ(tokens.has_value(), c.environment.has_value()) << c.text;
    if (tokens) EXPECT_EQ(effective_environment(*tokens), *c.environment) << c.text;
  }
  // The two lines come from the two "qa" rows. A null or missing name falls back without a word.
  EXPECT_EQ(log.lines_with("[TokenStore] Unknown environment in stored tokens; falling back").size(), 2u);
  auto duplicate = read_stored_tokens(R"({"access_token":"a","access_token":"b","expiry":"x"})");
  // Column 34 is the closing quote of the second key: one brace, 14 characters of key, a colon,
  // three of value, a comma and 14 of key again.
  EXPECT_EQ(duplicate.error().message, "duplicate field `access_token` at line 1 column 34");
}

TEST(StoredTokensRecord, SecondsUntilExpiryTruncateTowardZero) {
  const SystemTime now(std::chrono::seconds(1'700'000'000));
  StoredTokens tokens;
  struct Case {
    Duration offset;
    std::optional<std::int64_t> left;
  };
  // Rounding down would turn -900 ms into -1; cutting toward zero gives 0 on both sides of the
  // expiry. Since 0 counts as expired, a token stops being used up to one second early.
  for (const auto& c : {Case{-10s, -10}, Case{900ms, 0}, Case{-900ms, 0}, Case{1801s, 1801}}) {
    tokens.expiry = format_token_expiry(now + std::chrono::duration_cast<SystemTime::duration>(c.offset));
    EXPECT_EQ(seconds_until_token_expiry(tokens, now), c.left) << tokens.expiry;
  }
  tokens.expiry = "2023-11-14T22:13:30+01:00";  // any offset reads
  // 22:13:30 at +01:00 is 21:13:30 in UTC, and now is 22:13:20, so the token ran out 3590 s ago.
  EXPECT_EQ(seconds_until_token_expiry(tokens, now), -3600 + 10);
  tokens.expiry = "not a date";
  EXPECT_EQ(seconds_until_token_expiry(tokens, now), std::nullopt);
}

TEST(AccessTokenSubject, ComesFromTheSecondPieceOfAJwt) {
  struct Case {
    std::string token;
    std::optional<std::string> subject;
  };
  // The subject must be a string with something left after trimming; a number is not converted.
  // Two pieces are enough, as the signature is not looked at. Fifteen Base64url characters hold 90
  // bits for 11 bytes, or 88 bits, so one padding sign or none is accepted and two are not. The
  // two spare bits must be zero: a final 0 has the value 52 and ends in 00, while a final 1 has 53
  // and is refused.
  for (const auto& c : {
           Case{token_with_payload(R"({"sub":"  user-7 ","exp":1})"), "user-7"},
           Case{token_with_payload(R"({"sub":"\u00e9"})"), "\u00e9"},
           Case{token_with_payload(R"({"sub":"   "})"), std::nullopt},
           Case{token_with_payload(R"({"sub":42})"), std::nullopt},
           Case{token_with_payload(R"(["sub"])"), std::nullopt}, Case{"no-points-at-all", std::nullopt},
           Case{"a.!!!", std::nullopt}, Case{"a." + std::string("eyJzdWIiOiJ4In0"), "x"},  // no padding
           Case{"a." + std::string("eyJzdWIiOiJ4In0=") + ".s", "x"},                       // canonical padding
           Case{"a." + std::string("eyJzdWIiOiJ4In0=="), std::nullopt},
           Case{"a.eyJzdWIiOiJ4In1", std::nullopt},  // stray bits in the last character
       }) {
    EXPECT_EQ(cloud::access_token_subject(c.token), c.subject) << c.token;
  }
}

TEST_F(TokenStoreTest, ASaveWritesASealedFileOnlyItsUserReadsAndMirrorsTheTextInTheKeyring) {
  ql::test::LogCapture log;
  ASSERT_TRUE(store.save_tokens("access-1", "refresh-1", 3600, E::Local));
  const auto text = credentials->secret(kService, kAccount);
  ASSERT_TRUE(text);
  auto tokens = read_stored_tokens(*text);
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->access_token, "access-1");
  EXPECT_EQ(tokens->refresh_token, "refresh-1");
  // The manual clock stands still between the save and this line, so the expiry can be compared
  // exactly.
  EXPECT_EQ(tokens->expiry, format_token_expiry(clock->system_now() + 3600s));
  EXPECT_EQ(tokens->environment, "local");
  // The flag can say staging or not staging and nothing more; that this is local is kept in the
  // environment name alone.
  EXPECT_FALSE(tokens->use_staging);
  EXPECT_EQ(tokens->lifetime_secs, 3600);

  const auto on_disk = read_bytes(file());
  // The magic at the start is what tells a sealed file from a plain one.
  EXPECT_TRUE(on_disk.starts_with(kTokenSealMagic));
  EXPECT_EQ(on_disk.find("access-1"), std::string::npos);
  EXPECT_EQ(mode_of(file()), 0600u);
  // The sealing key is kept in the keyring as 64 characters, apart from the file it opens.
  EXPECT_EQ(credentials->secret(kService, kTokenSealKeyAccount)->size(), 64u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(*folder), fs::directory_iterator()), 1);
  for (const char* line :
       {"[TokenStore] === SAVING TOKENS ===", "[TokenStore] Saving tokens to keyring (environment: local)",
        "[TokenStore] Saved tokens to fallback file", "[TokenStore] Keyring save verified",
        "[TokenStore] === TOKENS SAVED SUCCESSFULLY ==="})
    EXPECT_TRUE(log.contains(line)) << line;
  // Goes through the store's own log lines, because a token in a log would outlive the sealing.
  for (const auto& line : log.lines_with("[TokenStore]")) EXPECT_EQ(line.find("access-1"), std::string::npos) << line;

  // Another run of the program opens the sealed file with the keyring's key.
  auto next = make_store();
  // This store has nothing in memory, so a match with the keyring text shows that sealing and
  // opening give back the same bytes.
  EXPECT_EQ(next.read_token_record(), *text);
  EXPECT_TRUE(log.contains("[TokenStore] Found tokens in canonical fallback file"));
  EXPECT_EQ(next.stored_tokens_environment(), "local");
  EXPECT_EQ(next.load_stored_access_token(), "access-1");
}

TEST_F(TokenStoreTest, WithACredentialStoreFailingOnWriteTheFileAloneServesForTheRestOfTheProcess) {
  ql::test::LogCapture log;
  credentials->fail(Op::Write, {CredentialKind::Failed, "write refused"});
  // The save succeeds although the keyring refuses it: the file is the copy that has to be
  // written, the keyring a mirror.
  ASSERT_TRUE(store.save_tokens("access-1", "refresh-1", 3600, E::Production));
  EXPECT_TRUE(store.file_only_mode());
  EXPECT_EQ(mode_of(file()), 0600u);
  // No keyring key to seal it with: the plain text, for this user only.
  EXPECT_TRUE(read_bytes(file()).starts_with(R"({"access_token":"access-1")"));
  EXPECT_TRUE(log.contains("[TokenStore] No keyring key protects the token file"));

  // From here the keyring must not be touched. The count is taken after the first save, which had
  // to try it once to learn that it fails.
  const auto calls = store_calls();
  ASSERT_TRUE(store.save_tokens("access-2", "refresh-2", 3600, E::Production));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(store.load_stored_access_token(), "access-2");
  EXPECT_EQ(store.stored_environment(), E::Production);
  EXPECT_EQ(store_calls(), calls);
  // Two saves and several reads ran in this mode, yet the notice appears once.
  EXPECT_EQ(
      log.lines_with("Native credential storage unavailable; using the file fallback for this app session").size(), 1u);
  EXPECT_EQ(mode_of(file()), 0600u);

  // A clear still goes to the credential store.
  ASSERT_TRUE(store.clear_stored_tokens());
  // File-only mode does not cover clearing. An entry left from an earlier run would otherwise be
  // recovered once the file is gone, and undo the sign-out.
  EXPECT_GT(credentials->calls(Op::Remove), 0u);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(TokenStoreTest, AKeyringThatKeepsAnotherTextIsLeftForTheFile) {
  ql::test::LogCapture log;
  // The sealing key is in place already; only the token entry garbles.
  ASSERT_TRUE(store.save_tokens("access-0", "refresh-0", 60, E::Production));
  credentials->garble_writes(true);
  // The save reads the keyring entry back and compares it. A mismatch does not fail the save, as
  // the file already holds the right text.
  ASSERT_TRUE(store.save_tokens("access-1", "refresh-1", 60, E::Production));
  EXPECT_TRUE(log.contains("[TokenStore] Keyring verification mismatch; canonical file retained"));
  EXPECT_TRUE(store.file_only_mode());
  // A fresh store must pick the file although the keyring holds a garbled entry; the sealing key,
  // saved before the garbling began, still opens it.
  EXPECT_EQ(make_store().load_stored_access_token(), "access-1");
}

TEST_F(TokenStoreTest, TheFileWinsOverTheKeyringWhileItHoldsATokenRecord) {
  write_bytes(file(), R"({"access_token":"from-file","expiry":"2030-01-01T00:00:00Z"})");
  const std::string keyring = R"({"access_token":"from-keyring","expiry":"2030-01-01T00:00:00Z"})";
  credentials->put(kService, kAccount, keyring);
  EXPECT_EQ(store.load_stored_access_token(), "from-file");
  // A plain file needs no key, so the keyring is not read at all.
  EXPECT_EQ(credentials->calls(Op::Read), 0u);

  // A file that holds no token record does not sign the user out: the
  // keyring's tokens are recovered and replace it.
  for (std::string_view planted : {std::string_view(""), std::string_view("{\"access_token\":"),
                                   std::string_view("[]"), std::string_view("{\"expiry\":\"2030-01-01T00:00:00Z\"}")}) {
    // The planted texts are an empty file, cut-off JSON, an array and an object without an access
    // token. The plain write also replaces the sealed file that the round before left behind.
    write_bytes(file(), planted);
    // A new store for each text, since one that has already read tokens could answer from memory
    // and never look at the file.
    auto other = make_store();
    EXPECT_EQ(other.read_token_record(), keyring) << planted;
    EXPECT_EQ(other.load_stored_access_token(), "from-keyring") << planted;
    EXPECT_TRUE(read_bytes(file()).starts_with(kTokenSealMagic)) << planted;
  }

  // With nothing in the keyring either, such a file is no sign-in at all.
  ASSERT_TRUE(credentials->open(kService, kAccount).value()->remove());
  write_bytes(file(), "");
  EXPECT_EQ(make_store().read_token_record().error().message, "Not authenticated");
}

TEST_F(TokenStoreTest, AKeyringOnlyRecordIsCopiedIntoASealedFile) {
  ql::test::LogCapture log;
  const std::string text = R"({"access_token":"k","expiry":"2030-01-01T00:00:00Z","use_staging":true})";
  credentials->put(kService, kAccount, text);
  EXPECT_EQ(store.read_token_record(), text);
  EXPECT_TRUE(log.contains("[TokenStore] Recovered tokens from keyring"));
  EXPECT_TRUE(read_bytes(file()).starts_with(kTokenSealMagic));
  // Puts a text without a token in the keyring, so the reads below can succeed only from the
  // sealed file.
  credentials->put(kService, kAccount, "{}");  // the file is the source from now on
  EXPECT_EQ(make_store().read_token_record(), text);
  EXPECT_EQ(make_store().stored_tokens_environment(), "staging");
}

TEST_F(TokenStoreTest, AnOlderPlainFileIsReadAndTheNextWriteSealsIt) {
  write_bytes(file(), R"({"access_token":"old","expiry":"2030-01-01T00:00:00Z"})");
  EXPECT_EQ(store.load_stored_access_token(), "old");
  // The save finds a plain file in place and replaces it with a sealed one; no separate conversion
  // step is needed.
  ASSERT_TRUE(store.save_tokens("new", "r", 60, E::Production));
  EXPECT_TRUE(read_bytes(file()).starts_with(kTokenSealMagic));
  EXPECT_EQ(make_store().load_stored_access_token(), "new");

  // A sealed file whose key is gone from the keyring opens for nobody.
  ASSERT_TRUE(credentials->open(kService, kTokenSealKeyAccount).value()->remove());
  // The token entry must go as well as the key. With it still there the new store would recover
  // the tokens and the unreadable file would not matter.
  ASSERT_TRUE(credentials->open(kService, kAccount).value()->remove());
  auto stranger = make_store();
  // A file that cannot be opened counts as no sign-in and gets no error of its own.
  EXPECT_EQ(stranger.read_token_record().error().message, "Not authenticated");
}

TEST_F(TokenStoreTest, NothingStoredIsNotAuthenticatedAndAnUnreachableStoreSetsFileOnlyMode) {
  ql::test::LogCapture log;
  EXPECT_EQ(store.read_token_record().error().message, "Not authenticated");
  EXPECT_EQ(store.read_token_record().error().message, "Not authenticated");
  // Signed out is no fault: said once, at info level, however often asked.
  const auto said = log.lines_with("[TokenStore] No stored authentication tokens found");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(" INFO "), std::string::npos) << said[0];
  // An empty keyring that answers is working, so it does not switch the store to file-only mode.
  // Failing to open it does, as shown below.
  EXPECT_FALSE(store.file_only_mode());
  EXPECT_EQ(store.stored_account_subject(), std::nullopt);

  credentials->fail(Op::Open, {CredentialKind::Unavailable, "no Secret Service"});
  // Uses a new store, so the keyring has to be opened afresh and meets the failure.
  auto unreachable = make_store();
  EXPECT_EQ(unreachable.read_token_record().error().message, "Not authenticated");
  EXPECT_TRUE(unreachable.file_only_mode());
}

TEST_F(TokenStoreTest, WriteFailuresLeaveEverythingAsItWas) {
  ASSERT_TRUE(store.save_tokens("kept", "r", 60, E::Production));
  const auto keyring = credentials->secret(kService, kAccount);

  // The new folder is placed below a regular file, so creating the directory must fail. The
  // existing store sees the change through its callback.
  folder = dir.path() / "a-file";
  write_bytes(*folder, "x");
  folder = *folder / "com.quillory.recorder";
  auto written = store.save_tokens("lost", "r", 60, E::Production);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().message.starts_with("Failed to create directory: ")) << written.error().message;
  // The folder now in use holds no token file, so this answer shows that the failed save did not
  // replace the tokens the store already had.
  EXPECT_EQ(store.load_stored_access_token(), "kept");
  // The mirror is not touched when the file cannot be written; otherwise the keyring would hold
  // tokens whose save was reported as failed.
  EXPECT_EQ(credentials->secret(kService, kAccount), keyring);

  // Saving and reading differ without a folder: a save is refused outright and does not settle for
  // the keyring, while a read carries on with the keyring.
  folder.reset();
  EXPECT_EQ(store.save_tokens("lost", "r", 60, E::Production).error().message, "Could not determine data directory");
  auto no_folder = make_store();
  credentials->put(kService, kAccount, R"({"access_token":"k","expiry":"x"})");
  EXPECT_EQ(no_folder.load_stored_access_token(), "k");  // reads skip the file
}

TEST_F(TokenStoreTest, ClearingRemovesTheKeyringEntryTheFileAndTheMemoryCopy) {
  ql::test::LogCapture log;
  ASSERT_TRUE(store.save_tokens("a", "r", 60, E::Production));
  // The generation is what a refresh notes before it starts; a later save or clear makes that
  // number out of date.
  const auto generation = store.cache_generation();
  ASSERT_TRUE(store.clear_stored_tokens());
  EXPECT_EQ(store.cache_generation(), generation + 1);
  EXPECT_FALSE(credentials->secret(kService, kAccount));
  EXPECT_FALSE(fs::exists(file()));
  // The store that did the clearing must forget its memory copy too, not just the stored ones.
  EXPECT_EQ(store.read_token_record().error().message, "Not authenticated");
  for (const char* line : {"[TokenStore] Clearing tokens", "[TokenStore] Tokens deleted from keyring",
                           "[TokenStore] Removed fallback token file"})
    EXPECT_TRUE(log.contains(line)) << line;
  // Nothing left: still a success.
  ASSERT_TRUE(store.clear_stored_tokens());
  EXPECT_TRUE(log.contains("[TokenStore] No tokens in keyring to delete"));

  // A refresh that began before the clear cannot store its tokens, nor one
  // that began before another save.
  EXPECT_EQ(store.save_refreshed_tokens("late", "r", 60, E::Production, generation).error().message,
            "The sign-in changed while the access token was being refreshed");
  EXPECT_EQ(store.read_token_record().error().message, "Not authenticated");
  // Noted before the sign-in, so the save on the next line makes it stale and the late refresh is
  // turned away. The last check reads the generation at the time of the call, so nothing has
  // changed in between and the save is accepted.
  const auto before_sign_in = store.cache_generation();
  ASSERT_TRUE(store.save_tokens("signed-in", "r", 60, E::Production));
  EXPECT_FALSE(store.save_refreshed_tokens("late", "r", 60, E::Production, before_sign_in));
  EXPECT_EQ(store.load_stored_access_token(), "signed-in");
  EXPECT_TRUE(store.save_refreshed_tokens("now", "r", 60, E::Production, store.cache_generation()));
}

TEST_F(TokenStoreTest, ACredentialStoreThatRefusesTheClearKeepsTheTokens) {
  ASSERT_TRUE(store.save_tokens("a", "r", 60, E::Production));
  // The last argument limits the failure to one call. The first clear fails on opening the entry;
  // the second gets past that and fails on removing it.
  credentials->fail(Op::Open, {CredentialKind::Failed, "access denied"}, 1);
  EXPECT_EQ(store.clear_stored_tokens().error().message,
            "Failed to access credentials during logout: Failed to create keyring entry: access denied");
  credentials->fail(Op::Remove, {CredentialKind::Failed, "locked"}, 1);
  EXPECT_EQ(store.clear_stored_tokens().error().message, "Failed to delete credentials during logout: locked");
  // The keyring entry is dealt with first, and the file and the memory copy stay until that has
  // worked. A failed sign-out therefore leaves the user signed in, not half signed out.
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(store.load_stored_access_token(), "a");
}

TEST_F(TokenStoreTest, WithoutAnyCredentialStoreTheClearRemovesTheFile) {
  // The kind matters: Unavailable means there is no keyring that could hold tokens, so the clear
  // goes on and succeeds, while Failed in the test above stops it. Without a count the failure
  // lasts for the whole test.
  credentials->fail(Op::Open, {CredentialKind::Unavailable, "no Secret Service"});
  ASSERT_TRUE(store.save_tokens("a", "r", 60, E::Production));
  ASSERT_TRUE(fs::exists(file()));
  EXPECT_TRUE(store.clear_stored_tokens());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(store.read_token_record().error().message, "Not authenticated");
}

TEST_F(TokenStoreTest, ADirectlySavedTokenLastsAYearWithoutARefreshToken) {
  ql::test::LogCapture log;
  // The flags after the token are staging and local. With both set, local wins and the staging
  // flag is stored as false.
  ASSERT_TRUE(store.save_access_token_directly("typed", true, true));
  auto tokens = read_stored_tokens(*store.read_token_record());
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->environment, "local");
  EXPECT_FALSE(tokens->use_staging);
  EXPECT_EQ(tokens->refresh_token, std::nullopt);
  // 365 days of 86,400 s are 31,536,000 s. A typed token brings no lifetime, so this one is
  // assumed.
  EXPECT_EQ(tokens->lifetime_secs, 31'536'000);
  EXPECT_EQ(tokens->expiry, format_token_expiry(clock->system_now() + 31'536'000s));
  EXPECT_TRUE(log.contains("[TokenStore] Access token saved"));

  // Staging applies when the local flag is unset, and with neither flag the token is stored for
  // production.
  ASSERT_TRUE(store.save_access_token_directly("typed", true, std::nullopt));
  EXPECT_EQ(store.stored_environment(), E::Staging);
  ASSERT_TRUE(store.save_access_token_directly("typed", std::nullopt, std::nullopt));
  EXPECT_EQ(store.stored_environment(), E::Production);
}

TEST_F(TokenStoreTest, TheAccountSubjectComesFromTheStoredAccessToken) {
  ASSERT_TRUE(store.save_tokens(token_with_payload(R"({"sub":" u-1 "})"), "r", 60, E::Staging));
  // The subject is trimmed and paired with the environment, since the same subject in two
  // environments is not the same account.
  EXPECT_EQ(store.stored_account_subject(), (std::pair<std::string, E>{"u-1", E::Staging}));
  ASSERT_TRUE(store.save_tokens("opaque", "r", 60, E::Staging));
  // A token that is no JWT can be stored and used; it just has no subject to report.
  EXPECT_EQ(store.stored_account_subject(), std::nullopt);
}

TEST_F(TokenStoreTest, AHugeLifetimeIsStoredAsTenYears) {
  // Added to the clock as it stands, this lifetime would overflow, so it is cut first to 3650 days
  // of 86,400 s, or 315,360,000 s. The stored lifetime and the expiry both use the cut value.
  ASSERT_TRUE(store.save_tokens("a", "r", std::numeric_limits<std::uint64_t>::max(), E::Production));
  auto tokens = read_stored_tokens(*store.read_token_record());
  EXPECT_EQ(tokens->lifetime_secs, 315'360'000);
  EXPECT_EQ(tokens->expiry, format_token_expiry(clock->system_now() + 315'360'000s));
}

}  // namespace
}  // namespace ql::auth
