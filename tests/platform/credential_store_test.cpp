// The credential store: the simulated one's fault injection, and the
// libsecret backend against gnome-keyring's Secret Service on a private bus
// (skipped, saying why, where the daemon cannot start).

#include <gtest/gtest.h>

#include "platform/linux/libsecret_credential_store.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "support/log_capture.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::platform {
namespace {

using Kind = CredentialError::Kind;
using Op = SimCredentialStore::Op;

// Opens an entry that has to exist for the test to go on. A refused open becomes an exception,
// which GoogleTest reports as a failure of the running test, so callers may dereference the result
// unchecked. Tests that expect the refusal itself call store.open() directly.
std::unique_ptr<CredentialEntry> open_entry(CredentialStore& store, std::string_view service,
                                            std::string_view account) {
  auto entry = store.open(service, account);
  if (!entry) throw std::runtime_error("open failed: " + entry.error().message);
  // The entry is moved out because a unique_ptr cannot be copied; the emptied result dies with
  // this call.
  return std::move(*entry);
}

TEST(SimCredentialStore, InjectedFaultsHitTheirOperationForTheirCountAndWritesCanBeGarbled) {
  SimCredentialStore store;
  auto entry = open_entry(store, "svc", "acct");
  EXPECT_EQ(entry->read().error().kind, Kind::NoEntry);
  EXPECT_EQ(entry->remove().error().kind, Kind::NoEntry);

  const CredentialError broken{Kind::Failed, "broken"};
  // A count limits the fault: with 2, the next two writes fail and the third goes through. Without
  // a count, as for Op::Read below, the fault stays until clear_faults().
  store.fail(Op::Write, broken, 2);
  EXPECT_EQ(entry->write("a").error(), broken);
  EXPECT_EQ(entry->write("a").error(), broken);
  ASSERT_TRUE(entry->write("a"));
  EXPECT_EQ(entry->read().value(), "a");

  // Until cleared; an entry opened earlier sees it.
  store.fail(Op::Read, broken);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(entry->read().error(), broken);
  // Faults are kept per operation: this one is used up by a single open while the read fault still
  // stands, and neither disturbs the other.
  store.fail(Op::Open, {Kind::Unavailable, "gone"}, 1);
  EXPECT_EQ(store.open("svc", "acct").error().kind, Kind::Unavailable);
  EXPECT_TRUE(store.open("svc", "acct"));
  store.clear_faults();
  // The failing reads left the stored secret alone, so the value written before them is back.
  EXPECT_EQ(entry->read().value(), "a");

  // A garbled write still reports success; the damage shows only in what is stored, here "b" kept
  // as "b~". That lets a caller's read-back check be exercised.
  store.garble_writes(true);
  ASSERT_TRUE(entry->write("b"));
  EXPECT_EQ(store.secret("svc", "acct"), "b~");
  // Calls that a fault refused are counted too: two failed writes plus "a" and "b" make 4, and one
  // refused open between two good ones makes 3. The counts are taken before the open_entry calls
  // below, which would raise the second.
  EXPECT_EQ(store.calls(Op::Write), 4u);
  EXPECT_EQ(store.calls(Op::Open), 3u);

  // Entries are per service and account.
  store.put("svc", "other", "c");
  EXPECT_EQ(open_entry(store, "svc2", "acct")->read().error().kind, Kind::NoEntry);
  EXPECT_EQ(open_entry(store, "svc", "other")->read().value(), "c");
  // The two are svc/acct and svc/other. Opening svc2/acct and reading it in vain created nothing.
  EXPECT_EQ(store.entry_count(), 2u);
  ASSERT_TRUE(entry->remove());
  EXPECT_EQ(store.secret("svc", "acct"), std::nullopt);
}

// Gives each test a bus and keyring of its own, so secrets from one test cannot satisfy another.
// GTEST_SKIP in SetUp keeps the test body from running, which means a body may take the service as
// started.
class LibsecretCredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto started = bus.start_keyring(); !started)
      GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  }
  // Every store made here talks to the same bus, so two of them in one test share the keyring's
  // contents.
  LibsecretCredentialStore store_on_bus() { return LibsecretCredentialStore({bus.address()}); }

  test::SecretServiceBus bus;
};

TEST_F(LibsecretCredentialStoreTest, SecretsAreKeptExactlyPerServiceAndAccountAndOutliveTheStore) {
  // Any bytes: a NUL, bytes that are not UTF-8, JSON quotes.
  const std::string secret("{\"api_key\":\"k \xff\xfe\x00 end\"}", 24);
  {
    auto store = store_on_bus();
    auto entry = open_entry(store, "com.quillory.recorder.cloud", "api_key_groq");
    EXPECT_EQ(entry->read().error().kind, Kind::NoEntry);
    ASSERT_TRUE(entry->write(secret)) << entry->write(secret).error().message;
    // std::string compares by length, so a backend that cut the secret at its embedded NUL would
    // fail here.
    EXPECT_EQ(entry->read().value(), secret);
    // Writing to an entry that already holds a secret replaces it.
    ASSERT_TRUE(entry->write("second"));
    EXPECT_EQ(entry->read().value(), "second");
    // Neither another account nor another service sees it.
    EXPECT_EQ(open_entry(store, "com.quillory.recorder.cloud", "api_key_openai")->read().error().kind, Kind::NoEntry);
    // This service name is a prefix of the one written to, so a lookup by prefix would wrongly
    // find the secret.
    EXPECT_EQ(open_entry(store, "com.quillory.recorder", "api_key_groq")->read().error().kind, Kind::NoEntry);
  }
  // A new store (a new run of the program) finds it.
  auto store = store_on_bus();
  // The first store and its entry were destroyed with the scope above, so "second" can only come
  // from the keyring.
  auto entry = open_entry(store, "com.quillory.recorder.cloud", "api_key_groq");
  EXPECT_EQ(entry->read().value(), "second");
  ASSERT_TRUE(entry->remove());
  EXPECT_EQ(entry->read().error().kind, Kind::NoEntry);
  EXPECT_EQ(entry->remove().error().kind, Kind::NoEntry);
}

TEST_F(LibsecretCredentialStoreTest, ALostSecretServiceIsUnavailableAndFoundAgainWhenItReturns) {
  // Set up before the service is lost, since both the loss and the recovery are checked in the
  // log.
  test::LogCapture log;
  auto store = store_on_bus();
  auto entry = open_entry(store, "svc", "acct");
  ASSERT_TRUE(entry->write("kept"));

  // Only the keyring stops. The entry opened before the loss and a fresh open on the same store
  // must both report it.
  bus.stop_keyring();
  auto read = entry->read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, Kind::Unavailable);
  EXPECT_NE(read.error().message.find("no Secret Service is running"), std::string::npos) << read.error().message;
  auto reopened = store.open("svc", "acct");
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().kind, Kind::Unavailable);
  // Said once in the log, however often it is met.
  EXPECT_EQ(log.lines_with("The desktop's credential store cannot be reached").size(), 1u);

  ASSERT_TRUE(bus.start_keyring());
  // The same store object is used again: it has to find the returned service by itself, without
  // being rebuilt.
  auto again = open_entry(store, "svc", "acct");
  EXPECT_EQ(again->read().value(), "kept");
  EXPECT_TRUE(log.contains("can be reached again"));
}

TEST(LibsecretCredentialStore, AKeyringWithoutADefaultKeyringReadsButSaysPlainlyWhyItKeepsNothing) {
  test::SecretServiceBus bus;
  if (auto started = bus.start_keyring_without_login(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  LibsecretCredentialStore store({bus.address()});
  // Opening and reading succeed without a default keyring; only the write needs one, so that is
  // where the failure appears.
  auto entry = open_entry(store, "com.quillory.recorder.upload", "local:ws:recording-upload-1");
  EXPECT_EQ(entry->read().error().kind, Kind::NoEntry) << "reading answers";
  auto written = entry->write("https://example.invalid/upload");
  ASSERT_FALSE(written);
  // Failed rather than Unavailable: the service answers, but has nowhere to keep the secret.
  EXPECT_EQ(written.error().kind, Kind::Failed);
  EXPECT_EQ(written.error().message,
            "the desktop keyring has no default keyring to keep it in, or that keyring is locked");
}

TEST(LibsecretCredentialStore, WithoutASecretServiceOrABusOpeningSaysSoPlainly) {
  test::SecretServiceBus bus;
  if (auto started = bus.start_bus(); !started) GTEST_SKIP() << "no private D-Bus bus: " << started.error().message;
  // Constructing the store reports nothing, even with no service on the bus; the failure comes
  // from open().
  LibsecretCredentialStore no_service({bus.address()});
  auto opened = no_service.open("svc", "acct");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, Kind::Unavailable);
  EXPECT_NE(opened.error().message.find("no Secret Service is running on the D-Bus session bus"), std::string::npos)
      << opened.error().message;

  // The socket path lies in the bus's own folder but names nothing there, so connecting to the bus
  // itself fails. The message then differs from the one for a bus without a service.
  LibsecretCredentialStore no_bus({"unix:path=" + (bus.folder() / "no-such-socket").string()});
  opened = no_bus.open("svc", "acct");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, Kind::Unavailable);
  EXPECT_TRUE(opened.error().message.starts_with("no D-Bus session bus: ")) << opened.error().message;
}

}  // namespace
}  // namespace ql::platform
