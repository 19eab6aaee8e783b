/*
 * Runs the Deepgram connection against a fake service and checks both what goes over the wire and
 * what the app reports. Tests connect through the fixture, send audio or control messages or let
 * the fake speak, then wait for the fake's record or for the app's events before comparing. The
 * connection's shared closing flag and stream error tie the sides together: a close asked for here
 * leaves no error, while one from the service does. The last test swaps the fake for a peer that
 * ignores the close and moves time forward to reach the cut-off.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <thread>

#include "core/nlohmann.hpp"
#include "support/log_capture.hpp"
#include "transcription/deepgram_connection.hpp"
#include "transcription/deepgram_test_support.hpp"

namespace ql::transcription {
namespace {

using test::DeepgramFixture;

// Compared as a whole, so the order of the parameters is fixed as well as their values.
constexpr const char* kDefaultTarget =
    "/v1/listen?model=nova-3&encoding=linear16&sample_rate=16000&interim_results=true&punctuate=true"
    "&smart_format=true&diarize=true&endpointing=300&language=en&utterance_end_ms=1000";

// DeepgramFixture is a base and not a member, so its app exists before events is built from
// real.events.
class DeepgramConnectionTest : public ::testing::Test, public DeepgramFixture {
 protected:
  EventRecorder events{real.events};

  DeepgramResult<DeepgramConnection> connect(std::optional<DeepgramOptions> options = std::nullopt) {
    return rt().block_on(connect_deepgram_stream(speech, std::move(options)));
  }
  // Connects and waits until the fake has taken the connection in.
  DeepgramConnection connected(std::optional<DeepgramOptions> options = std::nullopt) {
    // The count is taken before connecting, so the wait also works for a second or later
    // connection. Meant for connects that must succeed, since the result is unwrapped; tests that
    // expect a refusal call connect().
    const std::size_t before = fake.connection_count();
    auto c = connect(std::move(options));
    EXPECT_TRUE(c) << (c ? "" : c.error().message());
    EXPECT_TRUE(fake.wait_until([&](auto& cs) { return cs.size() > before; }));
    return *c;
  }
  template <class T>
  T run(Task<T> task) {
    return rt().block_on(std::move(task));
  }
};

TEST_F(DeepgramConnectionTest, UpgradeCarriesTheDefaultQueryAndTheKeyThenAnnouncesTheConnection) {
  ql::test::LogCapture log;
  auto c = connected();
  ASSERT_TRUE(fake.wait_until([](auto& cs) { return cs.size() == 1; }));
  const auto seen = fake.connection(0);
  EXPECT_EQ(seen.target, kDefaultTarget);
  // Guards the indexed reads below, which need six headers. Further headers may follow them.
  ASSERT_GE(seen.headers.size(), 6u);
  const std::vector<std::string> order{"Authorization", "Host", "Connection", "Upgrade", "Sec-WebSocket-Version",
                                       "Sec-WebSocket-Key"};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(seen.headers.list()[i].name, order[i]) << i;
  EXPECT_EQ(seen.headers.get("Authorization"), "Token K");
  EXPECT_EQ(seen.headers.get("Sec-WebSocket-Version"), "13");
  // Base64 turns each started group of 3 bytes into 4 characters: 16 bytes make 6 groups, so 24
  // with padding.
  EXPECT_EQ(seen.headers.get("Sec-WebSocket-Key")->size(), 24u);  // 16 random bytes in Base64

  EXPECT_EQ(events.payload_texts_of("deepgram-metadata"),
            std::vector<std::string>{R"({"type":"Connected","message":"WebSocket connection established"})"});
  EXPECT_EQ(c.options, default_deepgram_options());
  EXPECT_FALSE(c.closing->load());
  EXPECT_FALSE(c.stream_error->copy());
  EXPECT_TRUE(log.contains("[Deepgram] Connecting to: " + fake.base_url() + "/v1/listen"));
  // The query and the key must stay out of the log. The two contains checks around these loops
  // make sure that there are lines to look at.
  for (const auto& line : log.lines_with("Connecting to")) EXPECT_EQ(line.find('?'), std::string::npos) << line;
  for (const auto& line : log.lines_with("[Deepgram]")) EXPECT_EQ(line.find("Token K"), std::string::npos) << line;
  EXPECT_TRUE(log.contains("[Deepgram] Connected successfully"));
}

TEST_F(DeepgramConnectionTest, TheConfiguredModelReplacesOnlyTheDefaultModel) {
  // The configured model stands in where the options hold the default, as for a; b asks for
  // "enhanced" and keeps it.
  keys->set("K", "nova-2-meeting");
  DeepgramOptions other;
  other.model = "enhanced";
  other.keywords = {"foo bar", "baz"};
  ql::test::LogCapture log;
  auto a = connected();
  auto b = connected(other);
  ASSERT_TRUE(fake.wait_until([](auto& cs) { return cs.size() == 2; }));
  EXPECT_TRUE(fake.connection(0).target.starts_with("/v1/listen?model=nova-2-meeting&encoding="));
  EXPECT_TRUE(fake.connection(1).target.starts_with("/v1/listen?model=enhanced&encoding="));
  // The keywords travel as one parameter, joined by a comma that is itself escaped as %2C.
  EXPECT_TRUE(fake.connection(1).target.ends_with("&keywords=foo%20bar%2Cbaz"));
  EXPECT_TRUE(log.contains(R"([Deepgram] Using keyterms: ["foo bar", "baz"])"));
  EXPECT_EQ(log.lines_with("Using keyterms").size(), 1u);
  EXPECT_EQ(a.options.model, "nova-3");  // the substitution is not written back
  EXPECT_EQ(b.stream_id, a.stream_id + 1);
}

TEST_F(DeepgramConnectionTest, WithoutAKeyNothingIsOpenedAndTheIdIsStillUsed) {
  keys->set(std::nullopt);
  ql::test::LogCapture log;
  // Taking an id here gives a fixed point to count from. If it is 7, the failed connect uses 8 and
  // the next one gets 9, which is before + 2.
  const std::uint64_t before = take_next_live_stream_id();
  auto missing = connect();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No API key configured");
  EXPECT_TRUE(events.names().empty());
  EXPECT_TRUE(log.lines_with("[Deepgram]").empty());
  keys->set("K");
  auto c = connected();
  EXPECT_EQ(c.stream_id, before + 2);
  EXPECT_EQ(fake.connection_count(), 1u);
}

TEST_F(DeepgramConnectionTest, ARefusedKeyIsOneErrorLineAndAWebSocketError) {
  fake.refuse(401, R"({"err_code":"INVALID_AUTH"})");
  ql::test::LogCapture log;
  auto refused = connect();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), cloud::CloudError::Kind::WebSocketError);
  EXPECT_EQ(refused.error().message(), "WebSocket error: WebSocket upgrade refused: HTTP status 401 Unauthorized");
  // The log line carries the bare cause, while the error's message puts "WebSocket error: " in
  // front of it.
  EXPECT_EQ(log.lines_with("[Deepgram] Connection failed: WebSocket upgrade refused").size(), 1u);
  EXPECT_EQ(events.count("deepgram-metadata"), 0u);
}

TEST_F(DeepgramConnectionTest, AnUnreachableServiceIsAWebSocketError) {
  auto service = std::make_shared<DeepgramService>();
  service->base_url = "ws://127.0.0.1:1";
  // The key is shared with the fixture because the connect must get past the key check; otherwise
  // it would fail with "No API key configured" and not try the address.
  service->keys = keys;
  ql::test::RealApp other;
  auto c = other.runtime->block_on(
      connect_deepgram_stream(ql::test::transcription_services(other.app, service), std::nullopt));
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().message().starts_with("WebSocket error: cannot connect to 127.0.0.1:1")) << c.error().message();
}

TEST_F(DeepgramConnectionTest, AudioCountsSecondsAndControlFramesAreExact) {
  auto c = connected();
  // Audio is 16-bit at 16000 samples a second, so 32000 bytes make a second. Ten chunks of 6400
  // are 64000 bytes, exactly 2.0 seconds.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(run(send_deepgram_audio(c, std::vector<std::uint8_t>(6400, 1))));
  EXPECT_EQ(run(deepgram_audio_seconds_sent(c)), 2.0);
  ASSERT_TRUE(run(send_deepgram_finalize(c)));
  ASSERT_TRUE(run(send_deepgram_keepalive_message(c)));
  EXPECT_EQ(run(deepgram_audio_seconds_sent(c)), 2.0);
  // Ten audio frames and two control frames, kept in the order they were sent, so the control
  // frames sit at 10 and 11.
  ASSERT_TRUE(fake.wait_until([](auto& cs) { return cs.size() == 1 && cs[0].messages.size() == 12; }));
  const auto seen = fake.connection(0);
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(seen.messages[i].binary);
    EXPECT_EQ(seen.messages[i].data, std::string(6400, '\x01'));
  }
  EXPECT_FALSE(seen.messages[10].binary);
  EXPECT_EQ(seen.messages[10].data, R"({"type":"Finalize"})");
  EXPECT_EQ(seen.messages[11].data, R"({"type":"KeepAlive"})");

  ASSERT_TRUE(run(close_deepgram_socket(c)));
  EXPECT_TRUE(c.closing->load());
  ASSERT_TRUE(pump_until([&] { return events.count("deepgram-closed") == 1; }));
  EXPECT_FALSE(c.stream_error->copy());  // an answered close of our own is no failure
  EXPECT_TRUE(fake.wait_until([](auto& cs) { return cs[0].client_closed; }));

  // After the close every write fails and leaves the count alone.
  auto late = run(send_deepgram_audio(c, std::vector<std::uint8_t>(6400, 1)));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().message().starts_with("WebSocket error: ")) << late.error().message();
  EXPECT_EQ(run(deepgram_audio_seconds_sent(c)), 2.0);
  // Control messages and a second close fail just as audio does, and the failed close leaves the
  // closing flag set.
  EXPECT_FALSE(run(send_deepgram_keepalive_message(c)));
  auto again = run(close_deepgram_socket(c));
  EXPECT_FALSE(again);
  EXPECT_TRUE(c.closing->load());
}

TEST_F(DeepgramConnectionTest, ReceiverAnnouncesTheFirstFrameRecordsTheFirstErrorAndEndsOnClose) {
  ql::test::LogCapture log;
  auto c = connected();
  // Removes the event sent by the connect itself, so the metadata event checked below is the
  // receiver's own.
  events.clear();
  ASSERT_TRUE(fake.send_text(0, "not json"));
  ASSERT_TRUE(fake.send_text(0, ql::test::FakeDeepgram::results("hello", true, 1.0, 0.5, 1)));
  // An error without a message is recorded under a fixed text. It stays in place although "later"
  // and the close reason "bye" come after it.
  ASSERT_TRUE(fake.send_text(0, R"({"type":"Error"})"));
  ASSERT_TRUE(fake.send_text(0, R"({"type":"Error","message":"later"})"));
  ASSERT_TRUE(fake.close(0, 1000, "bye"));
  ASSERT_TRUE(pump_until([&] { return events.count("deepgram-closed") == 1; }));
  const std::vector<std::string> names{"deepgram-metadata", "deepgram-transcript", "deepgram-error",
                                       "deepgram-error", "deepgram-closed"};
  EXPECT_EQ(events.names(), names);
  EXPECT_EQ(events.payload_texts_of("deepgram-metadata")[0],
            R"({"type":"Connected","message":"Deepgram streaming active"})");
  const auto transcript = events.payloads_of("deepgram-transcript")[0];
  EXPECT_EQ(transcript["stream_id"], c.stream_id);
  EXPECT_EQ(transcript["speaker"], 1);
  EXPECT_EQ(c.stream_error->copy(), "Deepgram server error");  // the first recorded text wins
  EXPECT_TRUE(log.contains("[Deepgram] Failed to parse message:"));
  // The parse failure is logged without the text that failed, so what the service sent does not
  // end up in the log.
  EXPECT_FALSE(log.contains("not json"));
  EXPECT_TRUE(log.contains(R"([Deepgram] Connection closed: code 1000, reason "bye")"));
}

TEST_F(DeepgramConnectionTest, AServiceCloseRecordsItsReasonEvenWhenEmpty) {
  auto first = connected();
  auto second = connected();
  ASSERT_TRUE(fake.wait_until([](auto& cs) { return cs.size() == 2; }));
  // connected() waits for the fake each time, so index 0 is first and index 1 is second.
  ASSERT_TRUE(fake.close(0, 1011, "overloaded"));
  ASSERT_TRUE(fake.close(1, 1000, ""));
  ASSERT_TRUE(pump_until([&] { return events.count("deepgram-closed") == 2; }));
  // The reason given by the service becomes the stream error. The second stream shows that code
  // 1000 is recorded too when the close was not asked for here.
  EXPECT_EQ(first.stream_error->copy(), "overloaded");
  EXPECT_EQ(second.stream_error->copy(), "");
}

}  // namespace
}  // namespace ql::transcription

namespace ql::transcription {
namespace {

// A WebSocket peer that completes the upgrade and then reads nothing, so a
// close frame sent to it is never answered.
class SilentPeer {
 public:
  // Port 0 lets the system pick a free port, which base_url() reads back. Accepting must not
  // block, or run() could not notice stop_ when no client comes. The thread starts in the body,
  // once the members it uses exist.
  SilentPeer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    acceptor_.non_blocking(true);
    thread_ = std::thread([this] { run(); });
  }
  // The flag has to be set before the join, which waits for run() to see it. Joining here also
  // keeps acceptor_ and stop_ alive for as long as the thread uses them.
  ~SilentPeer() {
    stop_ = true;
    thread_.join();
  }
  std::string base_url() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  void run() {
    boost::asio::ip::tcp::socket socket(io_);
    boost::system::error_code ec;
    while (!stop_) {
      acceptor_.accept(socket, ec);
      if (!ec) break;
      std::this_thread::sleep_for(5ms);
    }
    if (stop_) return;
    // Back to blocking, so that the handshake below completes in one call.
    socket.non_blocking(false);
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
    // Beast answers a close frame while reading, and nothing is read after this. The stream stays
    // in scope during the loop, which keeps the socket open.
    ws.accept(ec);
    while (!stop_) std::this_thread::sleep_for(5ms);
  }
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(DeepgramConnectionTest, ACloseTheServiceNeverAnswersIsCutOffWithItsReceiver) {
  SilentPeer peer;
  service->base_url = peer.base_url();
  // Uses connect() because connected() waits for the fake's count to rise, and this connection
  // goes to the peer.
  auto c = connect();
  ASSERT_TRUE(c);
  // The close cannot finish until it is cut off, so it runs as a task while the test moves time
  // on.
  auto closing = spawn<DeepgramResult<void>>(rt().executor(), close_deepgram_socket(*c));
  pump_for(200ms);
  EXPECT_FALSE(closing.is_finished());
  EXPECT_TRUE(c->closing->load());
  // Stops 100 ms short of the limit, where the receiver must still be running. The later 1500 ms
  // carries the time 1400 ms past it.
  advance(kDeepgramReceiverCloseLimit - 100ms, 500ms);
  pump_for(100ms);
  EXPECT_FALSE(c->transport->receiver.is_finished());
  advance(1500ms, 100ms);
  ASSERT_TRUE(pump_until([&] { return closing.is_finished() && c->transport->receiver.is_finished(); }));
  auto result = rt().block_on(closing.join());
  // The caller of the close learns that it failed, but the stream records no error because closing
  // was already set.
  EXPECT_FALSE(result);
  // Stopped by us: no failure is reported for it.
  EXPECT_EQ(events.count("deepgram-error"), 0u);
  EXPECT_FALSE(c->stream_error->copy());
}

}  // namespace
}  // namespace ql::transcription
