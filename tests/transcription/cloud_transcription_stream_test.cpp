// The Quillory cloud's live transcription socket against a loopback fake
// serving wss under a test CA for the real API host: the connect (address,
// query, credentials, refusals), the writers, and the reader's hand-over to
// dictation and its events.

#include <gtest/gtest.h>

#include <thread>

#include "core/nlohmann.hpp"
#include "net/endpoint.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/credits.hpp"
#include "cloud/http_clients.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"
#include "support/log_capture.hpp"
#include "support/transcription_services.hpp"
#include "transcription/cloud_transcription_stream.hpp"
#include "transcription/deepgram_messages.hpp"
#include "transcription/dictation_stream_registry.hpp"

namespace ql::transcription {
namespace {

using namespace std::chrono_literals;

// Member order matters here: fake refers into cloud, clients and the services are built from
// cloud, real and service, so each must be declared after what it uses. The same service object is
// held here and handed to speech, which lets a test or the constructor body change it after speech
// exists.
class CloudStreamTest : public ::testing::Test {
 protected:
  // Runs after the members are built but before a test connects. The trust has to be in place by
  // then, since the fake's certificate comes from a test CA that the default roots would not
  // accept.
  CloudStreamTest() {
    service->trust = cloud.trust();
    cloud.accept_any_token();
  }
  // Waits on a condition instead of a fixed sleep, so a test goes on as soon as the condition
  // holds. A timeout shows up as false, so callers assert the result.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return ql::test::pump_runtime_until(*real.runtime, done, limit);
  }
  cloud::CloudResult<CloudTranscriptionStream> connect(std::optional<std::string> language = std::nullopt,
                                                       std::optional<std::string> model = std::nullopt) {
    // The connect runs as a task while this thread pumps the runtime, and join then hands over a
    // finished result. The check inside is EXPECT_TRUE because a fatal gtest assertion cannot be
    // used in a function that returns a value.
    auto task = spawn<cloud::CloudResult<CloudTranscriptionStream>>(
        real.runtime->executor(), connect_transcription_stream(speech, false, std::move(language), std::move(model)));
    EXPECT_TRUE(pump_until([&] { return task.is_finished(); }));
    return real.runtime->block_on(task.join());
  }

  // Retires `stream` and waits until its socket has gone.
  void retire(CloudTranscriptionStream stream) {
    // The transport handle is copied out first because the move below gives the stream away, and
    // the reader's end can then be watched through the copy.
    const auto reader = stream.transport;
    retire_cloud_transcription_stream(std::move(stream));
    EXPECT_TRUE(pump_until([&] { return reader->reader.is_finished(); }));
  }

  ql::test::FakeCloud cloud;
  // The credits checks go out on the cloud's clients.
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(cloud.trust())};
  ql::test::FakeLiveTranscription& fake = cloud.live();
  ql::test::RealApp real;
  std::shared_ptr<ql::test::FixedAccessTokens> access = ql::test::sign_in(real.app, "tok", "org-7");
  std::shared_ptr<CloudSpeechService> service = std::make_shared<CloudSpeechService>();
  TranscriptionServices speech = ql::test::transcription_services(real.app, service);
  EventRecorder recorded{real.events};
};

// Unset, "auto" and blank values add no parameter, so they give the same address as base.
TEST_F(CloudStreamTest, TheUrlCarriesOnlyWhatIsSetAndEncodesIt) {
  const auto base = "wss://api.quillory.com/v3/rest/recorder/transcribe?sessionId=s";
  EXPECT_EQ(cloud_transcription_url(cloud::QuilloryEnvironment::Production, "s", std::nullopt, std::nullopt), base);
  EXPECT_EQ(cloud_transcription_url(cloud::QuilloryEnvironment::Production, "s", "auto", "  "), base);
  EXPECT_EQ(cloud_transcription_url(cloud::QuilloryEnvironment::Production, "s", "", std::nullopt), base);
  // The reserved characters must be escaped: an unescaped "de&x=1" would end the language at "de"
  // and add a parameter x. A space becomes %20, not a plus sign.
  EXPECT_EQ(cloud_transcription_url(cloud::QuilloryEnvironment::Production, "s", "de&x=1", "m 1"),
            std::string(base) + "&language=de%26x%3D1&model=m%201");
}

TEST_F(CloudStreamTest, ConnectsAsTheSignedInUserAndHandsTranscriptsToARegisteredDictation) {
  auto stream = connect("en", "gpt-transcribe");
  ASSERT_TRUE(stream) << stream.error().message();
  EXPECT_EQ(access->asked, 1);
  // The client can finish connecting before the fake has noted the connection, so connection(0) is
  // read after this wait.
  ASSERT_TRUE(pump_until([&] { return fake.connection_count() == 1; }));
  const auto request = fake.connection(0);
  // The session id differs from one connect to the next, so the target is compared by what stands
  // before and after it.
  EXPECT_TRUE(request.target.starts_with("/v3/rest/recorder/transcribe?sessionId="));
  EXPECT_TRUE(request.target.ends_with("&language=en&model=gpt-transcribe"));
  EXPECT_EQ(request.headers.get("Host"), std::optional<std::string_view>("api.quillory.com"));  // production
  EXPECT_EQ(request.headers.get("Authorization"), std::optional<std::string_view>("Bearer tok"));
  EXPECT_EQ(request.headers.get("x-quillory-organization-key"), std::optional<std::string_view>("org-7"));

  // Not registered: out as a transcript event stamped with the stream id.
  ASSERT_TRUE(fake.send_text(0, ql::test::FakeLiveTranscription::transcript("hello", true)));
  // The blank transcript is sent after "hello" and must not become an event. That is settled
  // further down, where the count is still 1 after a later message has been handled.
  ASSERT_TRUE(fake.send_text(0, R"({"type":"transcript","text":"   "})"));
  ASSERT_TRUE(pump_until([&] { return recorded.count(kDeepgramTranscriptEvent) == 1; }));
  auto result = read_transcript_result(recorded.payloads_of(kDeepgramTranscriptEvent).front());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stream_id, stream->sequence);
  EXPECT_EQ(result->text, "hello");
  EXPECT_TRUE(result->is_final);

  // Registered: only the dictation gets it, as received.
  auto [tx, rx] = make_channel<DictationTranscriptMessage>(0);
  // The stream's sequence, the same number stamped on its events, is the key that routes
  // transcripts to the channel. The sending end moves into the registry and the test keeps the
  // receiver.
  register_cloud_dictation_stream(stream->sequence, std::move(tx));
  ASSERT_TRUE(fake.send_text(0, R"({"type":"transcript","text":" there "})"));
  ASSERT_TRUE(pump_until([&] { return rx.size() == 1; }));
  // The spaces around the text survive, and a message that carries no final flag arrives as not
  // final.
  EXPECT_EQ(rx.try_recv(), (DictationTranscriptMessage{" there ", false}));
  EXPECT_EQ(recorded.count(kDeepgramTranscriptEvent), 1u);
  // Registration goes through free functions and is not tied to the fixture, so the test undoes it
  // itself.
  unregister_cloud_dictation_stream(stream->sequence);

  // Audio, the close message, then the socket close: the service's answer
  // is no failure.
  ASSERT_TRUE(real.runtime->block_on(send_ws_message(*stream, {1, 2, 3})));
  // This is a text message of the service's own protocol. The WebSocket close comes separately
  // from the retire below, so the two are checked apart, as text_count and client_closed.
  ASSERT_TRUE(real.runtime->block_on(send_stream_close_message(*stream)));
  // The test keeps its own handle, because first_error and bytes_sent are still read after the
  // stream has been retired.
  retire_cloud_transcription_stream(*stream);
  ASSERT_TRUE(pump_until([&] { return fake.connection(0).ended; }));
  // The earlier copy in request was taken before the audio and the close, so the record is fetched
  // again once the connection has ended.
  const auto seen = fake.connection(0);
  EXPECT_EQ(seen.binary_count(), 1u);
  EXPECT_EQ(seen.text_count(R"({"type":"close"})"), 1u);
  EXPECT_TRUE(seen.client_closed);
  ASSERT_TRUE(pump_until([&] { return recorded.count(kDeepgramClosedEvent) == 1; }));
  EXPECT_FALSE(stream->first_error->copy());
  // The count covers audio payload: {1, 2, 3} gives 3, and the 16 characters of the close message
  // add nothing.
  EXPECT_EQ(*real.runtime->block_on(stream->bytes_sent->lock()), 3u);
}

TEST_F(CloudStreamTest, ServiceErrorsAndAnUnaskedCloseAreReportedAndKept) {
  auto stream = connect();
  ASSERT_TRUE(stream);
  ASSERT_TRUE(pump_until([&] { return fake.connection_count() == 1; }));
  // A known code decides the wording: the service's own "x" is replaced by the fixed credits text.
  // The second error has neither code nor message and falls back to "Transcription error".
  ASSERT_TRUE(fake.send_text(0, R"({"type":"error","code":"credits_exhausted","message":"x"})"));
  ASSERT_TRUE(fake.send_text(0, R"({"type":"error"})"));
  ASSERT_TRUE(pump_until([&] { return recorded.count(kTranscriptionErrorEvent) == 2; }));
  EXPECT_EQ(recorded.payloads_of(kTranscriptionErrorEvent),
            (std::vector<nlohmann::json>{"Quillory transcription credits are unavailable.", "Transcription error"}));
  EXPECT_FALSE(stream->first_error->copy());  // errors do not end the stream
  // The client has not asked for this close, so it counts as a failure. Code 4003 is reported with
  // the credits text, not with the reason "credits" sent along with it.
  ASSERT_TRUE(fake.close(0, 4003, "credits"));
  ASSERT_TRUE(pump_until([&] { return stream->first_error->copy().has_value(); }));
  EXPECT_EQ(stream->first_error->copy(), "Quillory transcription credits are unavailable.");
  // These counts are read without another wait, so the closed event and the close's error report
  // must be out by the time first_error can be seen. Two error messages plus the close make 3.
  EXPECT_EQ(recorded.count(kDeepgramClosedEvent), 1u);
  EXPECT_EQ(recorded.count(kTranscriptionErrorEvent), 3u);
  retire_cloud_transcription_stream(*stream);
}

TEST_F(CloudStreamTest, ConnectFailuresAreCloudErrors) {
  // Without a signed-in user the connect has to fail before the socket is opened, which is why the
  // fake must have seen no connection.
  access->signed_out = true;
  auto signed_out = connect();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().kind(), cloud::CloudError::Kind::NotAuthenticated);
  EXPECT_EQ(fake.connection_count(), 0u);

  access->signed_out = false;
  struct Case {
    std::uint16_t status;
    cloud::CloudError::Kind kind;
  };
  // The order has an effect: after the 402 the account is marked as refused, so the connect of the
  // 500 case makes a credits check before it reaches the socket.
  for (const auto& c : {Case{401, cloud::CloudError::Kind::NotAuthenticated},
                        Case{402, cloud::CloudError::Kind::InsufficientCredits},
                        Case{500, cloud::CloudError::Kind::ApiError}}) {
    fake.refuse(c.status, "no");
    auto refused = connect();
    ASSERT_FALSE(refused) << c.status;
    EXPECT_EQ(refused.error().kind(), c.kind) << c.status;
  }
}

// The session id of an upgrade's target.
std::string session_of(const net::ServerRequest& upgrade) {
  // The 10 is the length of "sessionId=", which the target must contain. In
  // "/v3/rest/recorder/transcribe?sessionId=abc&language=en" the name starts at 29 and the '&' is
  // at 42, so 42 - 29 - 10 = 3 characters are taken from 39. With no '&' after it, find gives
  // npos, the length becomes huge and substr stops at the end of the target.
  const auto at = upgrade.target.find("sessionId=");
  return upgrade.target.substr(at + 10, upgrade.target.find('&', at) - at - 10);
}

TEST_F(CloudStreamTest, AFirst401IsRefreshedOnceAndRetriedWithTheSameSession) {
  access->rotate_on_refresh("tok-2");
  // One refusal is queued, so the retry with the refreshed token gets through.
  fake.refuse_next(401, R"({"message":"Unauthorized"})");
  ql::test::LogCapture log;
  auto stream = connect("en");
  ASSERT_TRUE(stream) << stream.error().message();
  const auto upgrades = fake.upgrades();
  // Refused handshakes are listed too: one with the old token, one with the new.
  ASSERT_EQ(upgrades.size(), 2u);
  EXPECT_EQ(upgrades[0].headers.get("Authorization"), std::optional<std::string_view>("Bearer tok"));
  EXPECT_EQ(upgrades[1].headers.get("Authorization"), std::optional<std::string_view>("Bearer tok-2"));
  EXPECT_EQ(session_of(upgrades[0]), session_of(upgrades[1]));
  EXPECT_EQ(session_of(upgrades[0]).size(), 36u);
  EXPECT_EQ(access->refreshed.load(), 1);
  EXPECT_TRUE(log.contains("[DIRirireduzorev] WS auth rejected; refreshed token and retrying"));
  retire(*stream);

  // Refused twice: NotAuthenticated after exactly two handshakes.
  fake.refuse_next(401, "", 2);
  auto refused = connect();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), cloud::CloudError::not_authenticated());
  // Counts run on through the test: 2 upgrades from the first connect plus 2 here make 4, and the
  // refreshes go from 1 to 2.
  EXPECT_EQ(fake.upgrades().size(), 4u);
  EXPECT_EQ(access->refreshed.load(), 2);
  // The session id is kept across a retry but made anew for a new connect.
  EXPECT_NE(session_of(fake.upgrades()[2]), session_of(upgrades[0]));

  // A refresh that fails ends the connect with the first refusal.
  access->refresh_fails = true;
  fake.refuse_next(401, "");
  EXPECT_EQ(connect().error(), cloud::CloudError::not_authenticated());
  // One more than the 4 before: with no new token there is no second handshake.
  EXPECT_EQ(fake.upgrades().size(), 5u);
  EXPECT_TRUE(log.contains("[DIRirireduzorev] token refresh after WS auth rejection failed: "));
}

TEST_F(CloudStreamTest, A402IsRecordedAndTheNextConnectsShareOneCreditsCheck) {
  // The key must match the organization signed in by the fixture and the production environment,
  // or the test would watch another account's state.
  auto state = cloud::credit_state_for_account(*speech.cloud, {"org-7", "production"});
  fake.refuse_next(402, R"({"message":"Insufficient credits"})");
  EXPECT_EQ(connect().error(), cloud::CloudError::insufficient_credits());
  EXPECT_EQ(state->rejection_generation.load(), 1u);
  EXPECT_EQ(recorded.payload_texts_of(cloud::kCreditsExhaustedEvent),
            std::vector<std::string>{
                R"({"service":"transcription","message":"Quillory transcription credits exhausted."})"});
  // The refusal itself asks for nothing. The credits check is left to the next connect.
  EXPECT_TRUE(cloud.requests_to(ql::test::FakeCloud::rest_path("recorder/credits")).empty());

  // Two connects together: one credits request between them, then both
  // stream.
  cloud.fault("GET", ql::test::FakeCloud::rest_path("recorder/credits"), ql::test::FakeFault::delayed(200ms));
  // The 200 ms delay keeps the credits request open while the second connect arrives, so the two
  // overlap. Both are spawned by hand because the fixture's connect() waits for its own task and
  // would run them one after the other.
  auto first = spawn<cloud::CloudResult<CloudTranscriptionStream>>(
      real.runtime->executor(), connect_transcription_stream(speech, false, std::nullopt, std::nullopt));
  auto second = spawn<cloud::CloudResult<CloudTranscriptionStream>>(
      real.runtime->executor(), connect_transcription_stream(speech, false, std::nullopt, std::nullopt));
  ASSERT_TRUE(pump_until([&] { return first.is_finished() && second.is_finished(); }));
  auto a = real.runtime->block_on(first.join());
  auto b = real.runtime->block_on(second.join());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(cloud.requests_to(ql::test::FakeCloud::rest_path("recorder/credits")).size(), 1u);
  // The confirmed generation has caught up with rejection 1, which shows that the shared check
  // answered that refusal.
  EXPECT_EQ(state->confirmed_generation.load(), 1u);
  retire(*a);
  retire(*b);
}

TEST_F(CloudStreamTest, TheServicesCreditsRefusalIsOneEventAndEachErrorOnce) {
  auto stream = connect();
  ASSERT_TRUE(stream);
  ASSERT_TRUE(pump_until([&] { return fake.connection_count() == 1; }));
  // Drops what the connect itself sent out, so the counts below belong to the refusal.
  recorded.clear();
  ASSERT_TRUE(fake.exhaust_credits(0));
  ASSERT_TRUE(pump_until([&] { return recorded.count(kDeepgramClosedEvent) == 1; }));
  // The refusal is seen twice, as an error message and as a close, yet it is announced once and
  // raises the rejection generation once.
  EXPECT_EQ(recorded.count(cloud::kCreditsExhaustedEvent), 1u);
  EXPECT_EQ(recorded.payloads_of(kDeepgramErrorEvent),
            std::vector<nlohmann::json>{"Quillory transcription credits are unavailable."});
  // The error message, then the close's own report.
  EXPECT_EQ(recorded.payloads_of(kTranscriptionErrorEvent),
            std::vector<nlohmann::json>(2, "Quillory transcription credits are unavailable."));
  EXPECT_EQ(cloud::credit_state_for_account(*speech.cloud, {"org-7", "production"})->rejection_generation.load(), 1u);
  retire(*stream);
}

TEST_F(CloudStreamTest, WarningsGoOutAsReceivedAndLowCreditsAlsoAsATranscriptionWarning) {
  auto stream = connect();
  ASSERT_TRUE(stream);
  ASSERT_TRUE(pump_until([&] { return fake.connection_count() == 1; }));
  // Without a message of its own, a low_credits warning is shown as "Low credits remaining". The
  // next one brings its own text, which is kept.
  ASSERT_TRUE(fake.send_text(0, R"({"type":"warning","code":"low_credits"})"));
  ASSERT_TRUE(fake.send_text(0, R"({"type":"warning","code":"low_credits","message":"5 minutes left"})"));
  ASSERT_TRUE(fake.send_text(0, R"({"type":"warning","code":"slow","message":"x"})"));
  ASSERT_TRUE(pump_until([&] { return recorded.count("deepgram-warning") == 3; }));
  EXPECT_EQ(recorded.payload_texts_of("deepgram-warning")[2], R"({"type":"warning","code":"slow","message":"x"})");
  // The "slow" warning is missing here on purpose: it goes out as a deepgram-warning and not as a
  // transcription warning.
  EXPECT_EQ(recorded.payloads_of(kTranscriptionWarningEvent),
            (std::vector<nlohmann::json>{"Low credits remaining", "5 minutes left"}));
  retire(*stream);
}

TEST_F(CloudStreamTest, TheServicesPingsAreAnsweredAndShownAsTheStreamsHeartbeat) {
  auto stream = connect();
  ASSERT_TRUE(stream);
  ASSERT_TRUE(pump_until([&] { return fake.connection_count() == 1; }));
  ASSERT_TRUE(fake.send_text(0, R"({"type":"ready"})"));
  ASSERT_TRUE(fake.send_ping(0));
  ASSERT_TRUE(fake.send_ping(0));
  // Events and pongs are seen at opposite ends of the socket, so both are waited for. The ready
  // message and two pings make 3 metadata events, against 2 pongs.
  ASSERT_TRUE(pump_until([&] { return recorded.count(kDeepgramMetadataEvent) == 3 && fake.pongs(0) == 2; }));
  EXPECT_EQ(recorded.payloads_of(kDeepgramMetadataEvent),
            (std::vector<nlohmann::json>{
                {{"type", "Connected"}, {"message", "Quillory transcription streaming active"}},
                {{"type", "Ping"}},
                {{"type", "Ping"}}}));
  // A ping is no message: the stream goes on and still takes transcripts.
  ASSERT_TRUE(fake.send_text(0, ql::test::FakeLiveTranscription::transcript("after the ping", true)));
  ASSERT_TRUE(pump_until([&] { return recorded.count(kDeepgramTranscriptEvent) == 1; }));
  EXPECT_FALSE(stream->first_error->copy());
  retire(*stream);
}

}  // namespace
}  // namespace ql::transcription
