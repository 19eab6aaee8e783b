// The canonical live-transcript follower against the fake cloud's event
// streams: channels, revisions, resumption, back-off, the bot stream's
// single runner, the subscriptions' registry, and the transcript it keeps
// for a local recording.
#include "capture_coordination/canonical_follower.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/process_signals.hpp"
#include "capture_stream_fixture.hpp"
#include "core/nlohmann.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "support/temp_dir.hpp"

namespace ql::capture_coordination {
namespace {

using namespace std::chrono_literals;
using ::ql::test::FakeFault;
using ::ql::test::FakeStreamRevision;

// Runs the transcript follower against scripted event streams and checks the events it emits, the
// requests it makes and the transcript it stores. The follower filters scripted revisions by
// channel and revision number, emits those it takes and, given a database and a local recording,
// keeps the final ones in a file. The pump helpers let pending work run and `advance` makes delays
// run out, so work must settle before time is moved. Raising a shared generation counter ends bot
// streams; subscriptions end when their id is stopped.
FakeStreamRevision revision(std::string id, std::string key, std::uint64_t number, std::string text, bool is_final,
                            std::string recording = "rec-pub") {
  nlohmann::ordered_json event{{"recordingId", recording}, {"utteranceKey", key}, {"revision", number},
                               {"text", text}, {"isFinal", is_final}};
  // The stream id and the revision number are separate: the first is what a reconnection resumes
  // from, the second orders the versions of one utterance.
  return {std::move(id), event.dump()};
}

TEST(TranscriptStreamChannelTest, TheRequestNamesAChannelItCanFollow) {
  struct Case {
    BotTranscriptStreamRequest request;
    std::string error;  // empty: read
  } cases[] = {
      {{.recording_public_id = " rec-1 ", .local_recording_id = "l"}, ""},
      {{.recording_public_id = "rec-1", .local_recording_id = "l", .channel = "recording"}, ""},
      {{.local_recording_id = "l", .channel = "claim", .claim_id = " c "}, ""},
      {{.recording_public_id = "  ", .local_recording_id = "l"},
       "API error: Canonical and local recording IDs are required."},
      {{.recording_public_id = "rec-1", .local_recording_id = "l", .channel = "Recording"},
       "API error: Unsupported transcript stream channel: Recording"},
      {{.local_recording_id = "l", .channel = "claim", .claim_id = " "},
       "API error: A claim ID is required for the claim transcript channel."},
  };
  // The ids are expected trimmed, so " rec-1 " gives "rec-1" and " c " gives "c". A request
  // without a channel follows the recording, and channel names match by case, which is why
  // "Recording" is refused.
  for (const auto& c : cases) {
    auto channel = read_transcript_stream_channel(c.request);
    if (c.error.empty()) {
      ASSERT_TRUE(channel) << channel.error().message();
      EXPECT_EQ(channel->id, c.request.channel == "claim" ? "c" : "rec-1");
    } else {
      ASSERT_FALSE(channel);
      EXPECT_EQ(channel.error().message(), c.error);
    }
  }
}

TEST(TranscriptStreamChannelTest, EventsBelongToTheirChannel) {
  const TranscriptStreamChannel claim{TranscriptStreamChannel::Kind::Claim, "c1"};
  const TranscriptStreamChannel recording{TranscriptStreamChannel::Kind::Recording, "r1"};
  cloud::BotTranscriptStreamEvent event{.utterance_key = "u", .revision = 1, .text = "t"};
  // The two kinds differ on an event that names no channel: a claim stream takes it, a recording
  // stream does not.
  EXPECT_TRUE(transcript_event_on_channel(event, claim));
  EXPECT_FALSE(transcript_event_on_channel(event, recording)) << "a recording's events must name it";
  event.claim_id = "c2";
  event.recording_id = "r1";
  // With both ids set, each kind looks at its own: "c2" is not "c1", while "r1" matches.
  EXPECT_FALSE(transcript_event_on_channel(event, claim));
  EXPECT_TRUE(transcript_event_on_channel(event, recording));
}

TEST(TranscriptStreamChannelTest, ThePayloadKeepsItsKeyOrderAndLeavesAbsentValuesOut) {
  cloud::BotTranscriptStreamEvent event{
      .utterance_key = "u1", .revision = 3, .text = "hello", .speaker_email = "a@b.c", .start_seconds = 1.5, .is_final = true};
  const TranscriptStreamChannel claim{TranscriptStreamChannel::Kind::Claim, "c1"};
  // `recording_id` carries the local id, and the claim id goes out as `cloud_recording_id`. The
  // speaker name and the end time were not set, so their keys are left out instead of being null.
  EXPECT_EQ(canonical_transcript_event_payload(event, claim, "local-1").dump(),
            R"({"text":"hello","speaker_email":"a@b.c","start":1.5,"is_final":true,"source":"quillory_team",)"
            R"("recording_id":"local-1","utterance_key":"u1","revision":3,"cloud_recording_id":"c1"})");
}

class CanonicalFollowerTest : public test::CaptureStreamTest {
 protected:
  ~CanonicalFollowerTest() override {
    // Every follower a case started ends before the fake and the app go.
    app::bot_transcript_stream_generation().fetch_add(1);
    // A follower that is reading its stream may take up to a second to notice the new generation,
    // so time moves a little further than that.
    advance(1100ms, 100ms);
    // A case may stop a subscription and return at once; this wait lets its follower leave the
    // registry.
    advance_until([&] { return streams.state->subscriptions.size() == 0; });
  }
  std::size_t stream_gets(std::string_view tail = "rec-pub/live-transcript") { return capture_requests(tail).size(); }
  // The stream runs as a task of its own, so a case can start a second one while the first is
  // still open.
  JoinHandle<cloud::CloudResult<void>> start_bot_stream(BotTranscriptStreamRequest request) {
    return spawn(runtime->executor(), stream_bot_transcript(streams, std::move(request), nullptr));
  }
  // False means that the follower was still running when the two seconds were up.
  bool ended(const JoinHandle<cloud::CloudResult<void>>& follower) {
    return pump_until([&] { return follower.is_finished(); }, 2s);
  }
};

TEST_F(CanonicalFollowerTest, ASubscriptionTakesTheNewestRevisionsAndResumesAfterTheLastEvent) {
  // For "u", revision 2 is taken twice because the second copy turns it final. Interim 3 is then
  // dropped, since a final text is not replaced by an interim one, but final 3 is taken. The other
  // recording's event, the malformed one and the blank text emit nothing, which leaves four.
  endpoints().script_revisions({revision("1", "u", 1, "one", false), revision("2", "u", 2, "two", false),
                                revision("3", "u", 2, "two final", true), revision("4", "u", 3, "three", false),
                                revision("5", "u", 3, "three final", true),
                                revision("6", "v", 1, "elsewhere", true, "rec-other"),
                                {"7", "not json"}, revision("42", "w", 1, "  ", true)});
  ASSERT_TRUE(subscribe_cloud_transcript(streams, "rec-pub", "view-1"));
  ASSERT_TRUE(pump_until([&] { return events.count("cloud-live-transcript") == 4; }));
  std::vector<std::string> texts;
  for (const auto& payload : events.payloads_of("cloud-live-transcript")) texts.push_back(payload["text"].get<std::string>());
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "two final", "three final"}));
  // A subscription's events carry the viewer's id as `recording_id`; the followed recording is in
  // `cloud_recording_id`.
  EXPECT_EQ(events.payload_texts_of("cloud-live-transcript").at(0),
            R"({"text":"one","is_final":false,"source":"quillory_bot","recording_id":"view-1","utterance_key":"u",)"
            R"("revision":1,"cloud_recording_id":"rec-pub"})");
  // The malformed event is logged and does not end the stream: the one after it still sets the id
  // used for resumption.
  EXPECT_TRUE(pump_until([&] { return logs.contains("[CaptureCoordination] invalid bot transcript event:"); }));

  const auto activation = capture_requests("rec-pub/live-transcript-activation").at(0);
  EXPECT_EQ(activation.method, "PUT");
  EXPECT_EQ(activation.target, "/v3/rest/recorder/captures/rec-pub/live-transcript-activation?viewerId=view-1");
  auto first = capture_requests("rec-pub/live-transcript").at(0);
  EXPECT_EQ(first.target, "/v3/rest/recorder/captures/rec-pub/live-transcript?viewerId=view-1");
  EXPECT_EQ(first.headers.get("Accept"), "text/event-stream");
  EXPECT_EQ(first.headers.get("Authorization"), "Bearer token-1");
  // Nothing has arrived before the first connection, so there is no id to resume from.
  EXPECT_FALSE(first.headers.contains("Last-Event-ID"));

  // The body ended: after half a second the stream is asked again from the
  // last id that came, and the taken revisions are not taken twice.
  pump_for(100ms);
  advance(500ms);
  ASSERT_TRUE(wait_for_requests("rec-pub/live-transcript", 2));
  // Id 42 belonged to the event with blank text, so events that are not shown move the resumption
  // point too.
  EXPECT_EQ(capture_requests("rec-pub/live-transcript").at(1).headers.get("Last-Event-ID"), "42");
  pump_for(100ms);
  EXPECT_EQ(events.count("cloud-live-transcript"), 4u);

  streams.state->subscriptions.stop("view-1");
  ASSERT_TRUE(advance_until([&] { return streams.state->subscriptions.size() == 0; }));
  // Being stopped is not a failure, so no error event follows.
  EXPECT_EQ(events.count("cloud-live-transcript-error"), 0u);
}

TEST_F(CanonicalFollowerTest, ReconnectionsBackOffUntilAnEventIsTaken) {
  ASSERT_TRUE(subscribe_cloud_transcript(streams, "rec-pub", "view-1"));
  ASSERT_TRUE(wait_for_requests("rec-pub/live-transcript", 1));
  // Each delay: nothing just before it runs out, the next request once it
  // has. Each request is answered in full before the check goes on, so
  // that the revision scripted below reaches the fourth request, not a
  // third whose answer was still being made.
  std::size_t expected = 1;
  auto reconnects_after = [&](std::chrono::milliseconds delay) {
    // Lets the follower reach its delay before time moves; otherwise the advance could pass before
    // the wait had begun.
    pump_for(100ms);
    // For a delay of 500 ms this moves 400 ms, the count must not have changed, and the last 100
    // ms bring the request.
    advance(delay - 100ms, 100ms);
    EXPECT_EQ(stream_gets(), expected) << "before " << delay.count() << " ms";
    advance(100ms);
    ++expected;
    EXPECT_TRUE(wait_for_answers("rec-pub/live-transcript", expected)) << "after " << delay.count() << " ms";
  };
  // The waits double from half a second: 500 ms, 1 s, 2 s, then 4 s.
  reconnects_after(500ms);
  reconnects_after(1s);
  endpoints().script_revisions({revision("1", "u", 1, "one", true)});
  reconnects_after(2s);
  // Taking an event does not shorten the wait that comes next: 4 s still has to pass, and the
  // return to 500 ms shows in the one after.
  ASSERT_TRUE(pump_until([&] { return events.count("cloud-live-transcript") == 1; }));
  reconnects_after(4s);  // the delay that was due
  reconnects_after(500ms);  // and then back at the start
  streams.state->subscriptions.stop("view-1");
}

TEST_F(CanonicalFollowerTest, ASubscriptionsFailureReachesTheFrontEndUnlessItWasStopped) {
  // A blank recording id is accepted by the call itself and fails later in the follower, so the
  // front end learns of it through an event that holds the id as given. No request is sent.
  ASSERT_TRUE(subscribe_cloud_transcript(streams, "  ", "view-2"));
  ASSERT_TRUE(pump_until([&] { return events.count("cloud-live-transcript-error") == 1; }));
  EXPECT_EQ(events.payload_texts_of("cloud-live-transcript-error").at(0),
            R"({"recording_id":"view-2","cloud_recording_id":"  "})");
  EXPECT_TRUE(pump_until([&] { return streams.state->subscriptions.size() == 0; }));
  EXPECT_TRUE(fake.requests().empty());
}

TEST(TranscriptSubscriptionRegistryTest, SixteenAtMostEachIdOnceByteForByte) {
  TranscriptSubscriptionRegistry registry;
  // The ids include their outer spaces, so " v3 " and "v3" are different entries.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(registry.insert(fmt::format(" v{} ", i))) << i;
  EXPECT_FALSE(registry.insert("v16")) << "a 17th is refused";
  EXPECT_FALSE(registry.insert(" v3 ")) << "an id runs once";

  // A stop without the id's own spaces stops nothing; with them it does.
  registry.remove("v1");
  EXPECT_EQ(registry.size(), 16u);
  auto flag = registry.insert("v16");
  EXPECT_FALSE(flag);
  // Without the spaces this names no entry and has no effect on " v2 "; the next two calls, with
  // them, stop it and free its place.
  registry.stop("v2");
  registry.stop(" v2 ");
  registry.remove(" v2 ");
  flag = registry.insert("v16");
  ASSERT_TRUE(flag) << "once one has gone, the next is taken";
  // The flag handed out by `insert` starts false, and `stop` on the same id raises it; that is how
  // a running follower can be told to end.
  EXPECT_FALSE(flag->load());
  registry.stop("v16");
  EXPECT_TRUE(flag->load());
}

TEST_F(CanonicalFollowerTest, SubscriptionIdsAreCheckedAndARefusedOneStartsNothing) {
  // Signed out: each accepted subscription's follower fails at once.
  ::ql::test::FakeCloudServices signed_out{app, fake};
  auto unsigned_streams = ::ql::test::capture_stream_services(app, *signed_out);
  // 200 characters is the longest id accepted; 201 is refused.
  EXPECT_TRUE(subscribe_cloud_transcript(unsigned_streams, "rec-pub", std::string(200, 'x')));
  EXPECT_EQ(subscribe_cloud_transcript(unsigned_streams, "rec-pub", std::string(201, 'x')).error().message(),
            "API error: Invalid transcript subscription ID");
  EXPECT_EQ(subscribe_cloud_transcript(unsigned_streams, "rec-pub", "   ").error().message(),
            "API error: Invalid transcript subscription ID");
  // The single error event comes from the 200-character id, whose follower did start. The refused
  // ids return their error to the caller and emit nothing.
  ASSERT_TRUE(pump_until([&] { return events.count("cloud-live-transcript-error") == 1; }));
  EXPECT_TRUE(pump_until([&] { return unsigned_streams.state->subscriptions.size() == 0; }));
  EXPECT_TRUE(fake.requests().empty());

  // Fills the sixteen places directly, without followers, so they stay taken while the next
  // subscription is tried.
  for (int i = 0; i < 16; ++i) unsigned_streams.state->subscriptions.insert(fmt::format("held-{}", i));
  EXPECT_EQ(subscribe_cloud_transcript(unsigned_streams, "rec-pub", "v17").error().message(),
            "API error: Transcript subscription already active or limit reached");
  for (int i = 0; i < 16; ++i) unsigned_streams.state->subscriptions.remove(fmt::format("held-{}", i));
}

TEST_F(CanonicalFollowerTest, ANewBotStreamEndsTheOldOneWhileItConnects) {
  // The requests stay unanswered, which holds both followers in the connecting state.
  fake.fault("GET", ::ql::test::FakeCaptureStreams::path("*"), FakeFault::hang(), std::nullopt);
  auto first = start_bot_stream({.local_recording_id = "local-1", .channel = "claim", .claim_id = "claim-9"});
  ASSERT_TRUE(wait_for_requests("claims/claim-9/live-transcript", 1));
  // A bot stream on a claim sends no viewer id and no activation request, unlike a subscription.
  EXPECT_TRUE(capture_requests("claims/claim-9/live-transcript").at(0).query.empty());
  EXPECT_TRUE(capture_requests("claim-9/live-transcript-activation").empty());
  auto second = start_bot_stream({.local_recording_id = "local-1", .channel = "claim", .claim_id = "claim-9"});
  advance(100ms);
  ASSERT_TRUE(ended(first));
  // Being replaced counts as a normal end, so the result holds no error.
  EXPECT_TRUE(runtime->block_on(first.join()));
  EXPECT_FALSE(second.is_finished());
  // No third stream replaces the second, so the counter is raised by hand to end it.
  app::bot_transcript_stream_generation().fetch_add(1);
  advance(100ms);
  ASSERT_TRUE(ended(second));
}

TEST_F(CanonicalFollowerTest, ANewBotStreamEndsTheOldOneWithinASecondWhileItReads) {
  // The response head arrives and the body does not, so the follower is past connecting and waits
  // for data.
  fake.fault("GET", ::ql::test::FakeCaptureStreams::path("*"), FakeFault::hang_after_head(), std::nullopt);
  auto first = start_bot_stream({.local_recording_id = "local-1", .channel = "claim", .claim_id = "claim-9"});
  ASSERT_TRUE(wait_for_requests("claims/claim-9/live-transcript", 1));
  // Gives the first follower time to get from the request to reading before it is replaced.
  pump_for(100ms);
  auto second = start_bot_stream({.local_recording_id = "local-1", .channel = "claim", .claim_id = "claim-9"});
  // While connecting, 100 ms were enough; a follower that is reading is allowed the full second.
  advance(1s, 100ms);
  ASSERT_TRUE(ended(first));
  EXPECT_TRUE(runtime->block_on(first.join()));
}

TEST_F(CanonicalFollowerTest, AFailedStreamRequestEndsTheBotStreamWithItsError) {
  endpoints().set_status("stream", 403);
  // A 403 ends this stream with its error instead of leading to a back-off and another request.
  auto follower = start_bot_stream({.recording_public_id = "rec-pub", .local_recording_id = "local-1"});
  ASSERT_TRUE(ended(follower));
  auto result = runtime->block_on(follower.join());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), cloud::CloudError::Kind::PermissionDenied);
  // This fixture fills in no database, so nothing can be stored, yet the follower still goes on to
  // make its request.
  EXPECT_TRUE(logs.contains("[CaptureCoordination] canonical transcript persistence disabled: database state unavailable"));
}

class CanonicalTranscriptFileTest : public CanonicalFollowerTest {
 protected:
  CanonicalTranscriptFileTest() {
    auto opened = runtime->block_on(db::open_database_in(*runtime, library.path()));
    // GoogleTest's fatal assertions cannot be used in a constructor, so a failed setup throws
    // instead.
    if (!opened) throw std::runtime_error(opened.error().message);
    database = std::make_shared<db::Database>(std::move(*opened));
    // Hands the database to the stream services before a case starts a follower; without it,
    // persistence is disabled.
    streams.database->fill(database);
    db::Recording recording;
    recording.id = "local-1";
    recording.title = "Standup";
    recording.storage_dir = (folders.path() / "local-1").string();
    // The lines that count are a, b, c, d and e: the empty line and the one of two spaces do not.
    recording.transcript = "a\nb\n\nc\r\nd\n  \ne\n";  // five lines with text
    auto inserted = runtime->block_on(db::insert_recording(*database, recording));
    if (!inserted) throw std::runtime_error(inserted.error().message);
  }
  // A file that does not exist yet reads as an empty string.
  std::string file() {
    std::ifstream in(folders.path() / "local-1" / "transcript.canonical.txt");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::optional<std::string> stored() {
    return runtime->block_on(db::get_recording(*database, "local-1")).value().value().transcript;
  }
  ::ql::test::TempDir library;
  ::ql::test::TempDir folders;
  std::shared_ptr<db::Database> database;
};

TEST_F(CanonicalTranscriptFileTest, TheFileKeepsFinalLinesAndTheLibraryTakesItOnlyWithMoreLines) {
  std::vector<FakeStreamRevision> five;
  const char* speakers[] = {"Ann", "", "Bo", "Cy", "Di"};
  for (int i = 0; i < 5; ++i) {
    nlohmann::ordered_json event{{"recordingId", "rec-pub"}, {"utteranceKey", fmt::format("k{}", i)},
                                 {"revision", 1}, {"text", fmt::format(" line {} ", i)}, {"isFinal", true}};
    // The second entry gets no name, just a padded email, so its label has to come from the
    // trimmed address.
    if (*speakers[i]) event["speakerName"] = speakers[i];
    if (i == 1) event["speakerEmail"] = " mail@x.y ";
    five.push_back({std::to_string(i + 1), event.dump()});
  }
  // An interim revision is emitted but not written, which is why six events go with five lines in
  // the file.
  five.push_back(revision("6", "k9", 1, "interim only", false));
  endpoints().script_revisions(five);
  auto follower = start_bot_stream({.recording_public_id = "rec-pub", .local_recording_id = "local-1"});
  ASSERT_TRUE(pump_until([&] { return events.count("transcript") == 6; }));
  pump_for(100ms);
  EXPECT_EQ(file(), "[Ann] line 0\n[mail@x.y] line 1\n[Bo] line 2\n[Cy] line 3\n[Di] line 4\n");
  EXPECT_EQ(stored(), "a\nb\n\nc\r\nd\n  \ne\n") << "five lines do not replace five";

  // A later final revision replaces its line in place; a sixth line makes
  // the file the stored transcript.
  five.push_back(revision("7", "k0", 2, "line 0 again", true));
  five.push_back(revision("8", "k5", 1, "line 5", true));
  // The whole script is set again with two revisions added. The six already taken are not emitted
  // a second time, so the count goes from six to eight.
  endpoints().script_revisions(five);
  advance(500ms, 100ms);
  ASSERT_TRUE(pump_until([&] { return events.count("transcript") == 8; }));
  pump_for(100ms);
  // The new revision of "k0" names no speaker, so "[Ann]" becomes "[Speaker]": the label is
  // replaced along with the text, while the line keeps its first place.
  const std::string six = "[Speaker] line 0 again\n[mail@x.y] line 1\n[Bo] line 2\n[Cy] line 3\n[Di] line 4\n[Speaker] line 5\n";
  EXPECT_EQ(file(), six);
  // Six lines are more than the stored five, so the library now takes the file's text.
  ASSERT_TRUE(pump_until([&] { return stored() == six; }));
  app::bot_transcript_stream_generation().fetch_add(1);
  advance(200ms, 100ms);
  ASSERT_TRUE(ended(follower));
}

}  // namespace
}  // namespace ql::capture_coordination
