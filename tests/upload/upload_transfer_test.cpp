// The piece-by-piece transfer of a session's bytes and the processing poll,
// against the fake cloud over loopback https.

#include "upload/upload_transfer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "support/cloud_services.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/real_app.hpp"

namespace ql::upload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr std::uint64_t kMiB = 1024 * 1024;
using Outcome = UploadProcessingOutcome;

}  // namespace

// googletest finds this printer by argument-dependent lookup when a comparison of outcomes fails.
// That lookup ignores using-directives, so it would miss the function inside the unnamed
// namespace, which is why that namespace is closed before it and opened again after it.
void PrintTo(const UploadProcessingOutcome& o, std::ostream* os) {
  *os << "{kind " << static_cast<int>(o.kind) << ", id \"" << o.cloud_recording_id << "\", phase \"" << o.phase
      << "\", message \"" << o.message << "\"}";
}

namespace {

// The fake cloud plays the storage server. Its PUT handler notes each Content-Range and lays the
// body into `received` at that offset, so a test can compare what arrived with the file. The
// handler works under `mutex`; the tests read the results without it, and so only after transfer()
// has returned. `cloud` is built from `fake` and must stay declared after it.
class UploadTransferTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  ::ql::test::FakeCloud fake;
  ::ql::test::FakeCloudServices cloud{app, fake, "token-1"};
  EventRecorder events{app.events};
  ::ql::test::TempDir dir;
  std::mutex mutex;
  // Grows to the furthest byte written and is not cleared between transfers. After a transfer from
  // an offset, the bytes before that offset are NUL filler, so only the tail can be compared.
  std::string received;  // the session's bytes, by Content-Range
  std::vector<std::string> ranges;
  // Read at the moment of each answer, so a test changes it between transfers without registering
  // a new handler.
  std::uint16_t put_status = 200;

  UploadTransferTest() {
    fake.server().on("PUT", "/bytes/u1", [this](const net::ServerRequest& r) {
      std::lock_guard lock(mutex);
      const std::string range(r.headers.get("Content-Range").value_or(""));
      ranges.push_back(range);
      std::uint64_t first = 0;
      // A header that does not parse is still listed in `ranges`, but its body is not stored.
      if (std::sscanf(range.c_str(), "bytes %lu-", &first) == 1) {
        // The string must grow first, because replace() throws when its start lies past the end.
        // For a first piece at 10 MiB, `received` goes from 0 to 26 MiB and the body then fills 10
        // MiB to 26 MiB.
        if (received.size() < first + r.body.size()) received.resize(first + r.body.size());
        received.replace(first, r.body.size(), r.body);
      }
      return ::ql::test::FakeReply{.status = put_status};
    });
  }

  // A file of `size` bytes whose byte i is i * 7 mod 251.
  fs::path payload(std::uint64_t size) {
    // The name is the same on each call, so a second payload overwrites the first, and a path kept
    // from the earlier call then leads to the new contents.
    const auto path = dir.path() / "payload.m4a";
    std::string bytes(size, '\0');
    // The pattern repeats each 251 bytes, and 251 divides no power of two. Bytes put a whole
    // number of 16 MiB pieces away from their place therefore don't match the file, except at
    // shifts that are multiples of 251 pieces.
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) % 251);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  ChunkUpload upload(const fs::path& path, std::uint64_t total, std::uint64_t offset) {
    // `total` is what the test declares and is not read from the file, so a test can claim more
    // bytes than the file holds.
    return ChunkUpload{"rec-1", fake.server().url("/bytes/u1"), path, "audio/mp4", total, offset, {}};
  }
  // Runs a task to its end on two clocks. Each round gives loopback requests up to 20 s of real
  // time, then moves the manual clock by `step`. Rounds run while the manual time spent is at most
  // `limit`: 60 s in steps of 5 s allows 13 rounds, and a limit of 0 allows one. Returns nullopt
  // when the last round ends without a result.
  template <class T>
  std::optional<T> drive(Task<T> task, Duration limit, Duration step = 1s) {
    // Shared with the detached task, which may outlive this call when the limit runs out and must
    // still have a place to write its result.
    auto out = std::make_shared<std::optional<T>>();
    spawn_detached(
        runtime->executor(), [t = std::move(task), out]() mutable -> Task<void> { out->emplace(co_await std::move(t)); },
        "test");
    for (Duration spent{}; spent <= limit; spent += step) {
      const auto real_limit = std::chrono::steady_clock::now() + 20s;
      // Real time for the loopback requests in flight, then the clock.
      while (!*out && std::chrono::steady_clock::now() < real_limit) {
        runtime->run_until_idle();
        // A timer waiting on the manual clock won't fire by itself, so more real time would be
        // wasted; leave and let advance() move it.
        if (runtime->manual_clock()->pending() > 0) break;
        std::this_thread::sleep_for(1ms);
      }
      runtime->run_until_idle();
      // Checked before the clock moves, so a finished task adds no extra step to the manual time a
      // test measures.
      if (*out) return std::move(**out);
      runtime->advance(step);
    }
    return std::nullopt;
  }
  Result<void> transfer(ChunkUpload u) {
    // With a limit of 0 there is a single round, so the transfer has to end within 20 s of real
    // time.
    auto done = drive(upload_file_chunks(*cloud, cloud->cloud_client(cloud::QuilloryEnvironment::Production), std::move(u)), 0s);
    // EXPECT and not ASSERT, whose bare return does not compile in a function returning a value.
    // The error below then makes the caller's own check fail too.
    EXPECT_TRUE(done) << "the transfer did not end";
    return done ? *done : fail("not ended");
  }
};

TEST_F(UploadTransferTest, FromTenMebibytesOfFortyTwoPiecesGoAndTheServerHoldsTheTail) {
  const auto path = payload(40 * kMiB);
  ASSERT_TRUE(transfer(upload(path, 40 * kMiB, 10 * kMiB)));
  // Both ends of a range are inclusive: 10 MiB is 10485760, and 16 MiB further the last byte is
  // 27262975. The second piece carries the remaining 14 MiB.
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes 10485760-27262975/41943040", "bytes 27262976-41943039/41943040"}));
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  // A plain comparison, so that a mismatch does not print 30 MiB of binary twice.
  EXPECT_TRUE(received.substr(10 * kMiB) == file.substr(10 * kMiB)) << "the server's bytes differ from the file's tail";
  const auto progress = events.payload_texts_of("upload-progress");
  // The total of 3 is 40 MiB in pieces of 16, rounded up, counted over the whole file. Starting at
  // 10 MiB, inside piece 0, only two pieces go, so the last report is chunk 2 of 3 at 100 %.
  ASSERT_EQ(progress.size(), 3u);
  // What the server held as the bytes began to go, then after each answer.
  EXPECT_EQ(progress.front(), R"({"localRecordingId":"rec-1","progress":25.0,"chunk":0,"total_chunks":3})");
  EXPECT_EQ(progress.back(), R"({"localRecordingId":"rec-1","progress":100.0,"chunk":2,"total_chunks":3})");
  for (const auto& r : fake.requests_to("/bytes/u1")) {
    // The bearer token stays off the upload URL; the status poll, by contrast, does send it.
    EXPECT_FALSE(r.headers.contains("Authorization"));
    EXPECT_EQ(r.headers.get("Content-Type"), "audio/mp4");
  }
}

TEST_F(UploadTransferTest, PiecesAreSixteenMebibytesNumberedFromTheOffset) {
  struct Case {
    std::uint64_t total, offset;
    std::vector<std::string> ranges;
    std::vector<int> chunks;
  };
  // `chunks` starts at the offset divided by 16 MiB, rounded down, and gains one per answer: an
  // offset of 20 MiB starts at 1 and two pieces lead to 3. One byte over 16 MiB makes a second
  // piece of a single byte.
  const Case cases[] = {
      {16 * kMiB, 0, {"bytes 0-16777215/16777216"}, {0, 1}},
      {16 * kMiB + 1, 0, {"bytes 0-16777215/16777217", "bytes 16777216-16777216/16777217"}, {0, 1, 2}},
      {40 * kMiB, 20 * kMiB, {"bytes 20971520-37748735/41943040", "bytes 37748736-41943039/41943040"}, {1, 2, 3}},
      {5, 0, {"bytes 0-4/5"}, {0, 1}},
  };
  for (const auto& c : cases) {
    ranges.clear();
    events.clear();
    auto u = upload(payload(c.total), c.total, c.offset);
    // Without a local id the event still goes out, with a JSON null in its place.
    u.local_recording_id.reset();
    ASSERT_TRUE(transfer(u)) << c.total;
    EXPECT_EQ(ranges, c.ranges) << c.total;
    std::vector<int> chunks;
    for (const auto& p : events.payloads_of("upload-progress")) {
      chunks.push_back(p["chunk"].get<int>());
      EXPECT_TRUE(p["localRecordingId"].is_null());
    }
    EXPECT_EQ(chunks, c.chunks) << c.total;
  }
}

TEST_F(UploadTransferTest, NothingOfAPieceIsSaidUntilTheServerAnswersIt) {
  // Every byte of the piece has left the client while the server holds it
  // unanswered: the server may still lose them, so the progress stays where
  // the answered pieces left it (here none: the 0 said as the piece began),
  // however long the hold and the clock run, and the answer alone says 100.
  std::atomic<bool> held{false};
  // Takes the place of the fixture's handler, so `ranges` and `received` stay empty in this test.
  fake.server().on("PUT", "/bytes/u1", [&held](const net::ServerRequest&) {
    held = true;
    return ::ql::test::FakeReply{.status = 200, .delay = 3s};
  });
  // The transfer is spawned by hand here, since drive() would return only at the end and the test
  // has to look at the events while the piece is still held.
  auto done = std::make_shared<std::optional<Result<void>>>();
  spawn_detached(
      runtime->executor(),
      [this, done, u = upload(payload(5 * kMiB), 5 * kMiB, 0)]() mutable -> Task<void> {
        done->emplace(co_await upload_file_chunks(*cloud, cloud->cloud_client(cloud::QuilloryEnvironment::Production),
                                                  std::move(u)));
      },
      "test");
  // Spends real time only and leaves the manual clock alone. Gives up after 20 s and returns
  // whether the condition holds at the end.
  const auto run_until = [&](const std::function<bool()>& met) {
    for (const auto limit = std::chrono::steady_clock::now() + 20s; !met() && std::chrono::steady_clock::now() < limit;) {
      runtime->run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    runtime->run_until_idle();
    return met();
  };
  ASSERT_TRUE(run_until([&] { return held.load(); })) << "the piece never reached the server";
  const std::string kBegun = R"({"localRecordingId":"rec-1","progress":0.0,"chunk":0,"total_chunks":1})";
  for (int i = 0; i < 10 && !*done; ++i) {
    runtime->advance(1s);
    (void)run_until([&] { return done->has_value(); });
    if (!*done)
      EXPECT_EQ(events.payload_texts_of("upload-progress"), std::vector<std::string>{kBegun}) << "said before the answer";
  }
  ASSERT_TRUE(run_until([&] { return done->has_value(); })) << "the transfer did not end";
  ASSERT_TRUE(**done);
  EXPECT_EQ(events.payload_texts_of("upload-progress"),
            (std::vector<std::string>{
                kBegun, R"({"localRecordingId":"rec-1","progress":100.0,"chunk":1,"total_chunks":1})"}));
}

TEST_F(UploadTransferTest, OnlyTheLastPiecesAnswerSaysAHundred) {
  // Single precision rounds 16 MiB of 16 MiB + 1 byte up to 100 %, which a
  // page reads as "Upload complete" while the last byte is still unanswered.
  struct Case {
    std::uint64_t total, offset;
    std::vector<double> said;
  };
  // A float cannot hold 16 MiB + 1 and rounds it to 16 MiB, making the share exactly 100; the
  // expected value is the largest float below it. In the second case 32 MiB + 2 rounds to 32 MiB,
  // so the first answer gives 50 and the second is held just under 100. The third, 26 of 40 MiB,
  // is about 65 and needs no cap.
  const Case cases[] = {
      {16 * kMiB + 1, 0, {0.0, static_cast<double>(std::nextafter(100.0f, 0.0f)), 100.0}},
      {32 * kMiB + 2, 0, {0.0, static_cast<float>(16 * kMiB) / static_cast<float>(32 * kMiB + 2) * 100.0f,
                          static_cast<double>(std::nextafter(100.0f, 0.0f)), 100.0}},
      {40 * kMiB, 10 * kMiB, {25.0, static_cast<float>(26 * kMiB) / static_cast<float>(40 * kMiB) * 100.0f, 100.0}},
  };
  for (const auto& c : cases) {
    events.clear();
    ASSERT_TRUE(transfer(upload(payload(c.total), c.total, c.offset))) << c.total;
    // As the page reads them: JSON numbers, written in full.
    std::vector<std::string> said, meant;
    for (const auto& p : events.payloads_of("upload-progress")) said.push_back(p["progress"].dump());
    for (const double d : c.said) meant.push_back(nlohmann::json(d).dump());
    EXPECT_EQ(said, meant) << c.total;
  }
}

TEST_F(UploadTransferTest, APieceLeftUnansweredKeepsTheProgressOfThoseAnswered) {
  // The server answers the first piece, takes the second and never answers
  // it: the transfer fails within the idle bound, having said nothing past
  // the first piece's share.
  std::atomic<int> puts{0};
  fake.server().on("PUT", "/bytes/u1", [&puts](const net::ServerRequest&) {
    return ++puts == 1 ? ::ql::test::FakeReply{.status = 308} : ::ql::test::FakeReply{.hang = true};
  });
  auto u = upload(payload(17 * kMiB), 17 * kMiB, 0);
  // Has to stay well below the 20 s of drive()'s single round, or the transfer would be reported
  // as not ended instead of failed.
  u.idle_limit = 3s;
  auto done = transfer(u);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Chunk 2 upload request failed");
  // About 94.12, computed in single precision like the reported value so that the printed digits
  // agree.
  const auto share = static_cast<float>(16 * kMiB) / static_cast<float>(17 * kMiB) * 100.0f;
  EXPECT_EQ(events.payload_texts_of("upload-progress"),
            (std::vector<std::string>{
                R"({"localRecordingId":"rec-1","progress":0.0,"chunk":0,"total_chunks":2})",
                fmt::format(R"({{"localRecordingId":"rec-1","progress":{},"chunk":1,"total_chunks":2}})",
                            nlohmann::ordered_json(share).dump())}));
}

TEST_F(UploadTransferTest, AcceptsA308AndStopsAtTheFirstRefusedOrBrokenPiece) {
  const auto path = payload(17 * kMiB);
  put_status = 308;
  ASSERT_TRUE(transfer(upload(path, 17 * kMiB, 0)));
  EXPECT_EQ(ranges.size(), 2u);

  put_status = 500;
  ranges.clear();
  auto refused = transfer(upload(path, 17 * kMiB, 0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Chunk 1 upload failed with status 500 Internal Server Error");
  EXPECT_EQ(ranges.size(), 1u);

  put_status = 200;
  // Error texts count pieces from 1 and from the start of the file: this transfer begins at 16
  // MiB, so the first piece it sends is already chunk 2.
  auto nobody = upload(path, 17 * kMiB, 16 * kMiB);
  nobody.upload_url = "https://127.0.0.1:1/bytes/u1";  // nothing listens there
  auto dropped = transfer(nobody);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().message, "Chunk 2 upload request failed");

  // The file shrank after its size was taken.
  auto shrunk = transfer(upload(payload(16 * kMiB + 10), 17 * kMiB, 0));
  // The first 16 MiB can be read in full; the second piece expects 1 MiB and finds 10 bytes.
  ASSERT_FALSE(shrunk);
  EXPECT_EQ(shrunk.error().message, "Failed to read file chunk 2: unexpected end of file");
  auto missing = transfer(upload(dir.path() / "nothing.m4a", 5, 0));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Failed to open file: ")) << missing.error().message;

  // A guard that refuses ends the transfer with its text, before any piece.
  ranges.clear();
  // `path` now names the shortened file, as payload() reused its name. That doesn't matter here,
  // because the guard stops the transfer before a piece is sent.
  auto guarded = upload(path, 17 * kMiB, 0);
  guarded.guard = []() -> Task<Result<void>> { co_return fail("superseded"); };
  auto stopped = transfer(guarded);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "superseded");
  EXPECT_TRUE(ranges.empty());
}

TEST_F(UploadTransferTest, ACutPieceFailsAtOnceAndASilentOneWithinTheIdleBound) {
  // The server keeps part of the piece and then hangs up, or never answers
  // at all: the piece fails as one that got no response, never holds the
  // upload for the session's hour.
  struct Case {
    const char* what;
    ::ql::test::FakeReply reply;
  };
  const Case cases[] = {
      {"hung up at once", {.hang_up = true}},
      {"hung up after a while", {.delay = 1500ms, .hang_up = true}},
      {"never answers", {.hang = true}},
  };
  const auto path = payload(406419);
  for (const auto& c : cases) {
    // A piece that went through first leaves a pooled connection, which a
    // client would quietly use again for the same piece once it was closed.
    fake.server().on("PUT", "/bytes/u1", ::ql::test::FakeReply{.status = 200});
    ASSERT_TRUE(transfer(upload(path, 406419, 0))) << c.what;
    // Requests add up over the cases, so the check below compares against this count. Exactly one
    // more must arrive: a silent resend on a fresh connection would make it two.
    const auto before = fake.requests_to("/bytes/u1").size();
    fake.server().on("PUT", "/bytes/u1", c.reply);
    auto u = upload(path, 406419, 0);
    u.idle_limit = 3s;
    const auto started = std::chrono::steady_clock::now();
    auto done = transfer(u);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error().message, "Chunk 1 upload request failed") << c.what;
    EXPECT_LT(took, 15s) << c.what;
    EXPECT_EQ(fake.requests_to("/bytes/u1").size(), before + 1) << c.what << ": the piece went twice";
  }
}

// Adds a scripted status endpoint to the transfer fixture; the poll's waits run on the manual
// clock, so half an hour passes quickly.
class UploadPollTest : public UploadTransferTest {
 protected:
  // Must hold at least one reply before poll() is called, since the handler takes the last index
  // as size minus one.
  std::vector<::ql::test::FakeReply> script;  // answered in order, the last again and again
  std::size_t asked = 0;

  UploadPollTest() {
    fake.on_rest("GET", "recordings/cloud-1/uploads/u1", [this](const net::ServerRequest&) {
      std::lock_guard lock(mutex);
      // With three replies, requests 0, 1, 2 and 3 get replies 0, 1, 2 and 2.
      const auto& reply = script[std::min(asked, script.size() - 1)];
      ++asked;
      return reply;
    }, /*require_token=*/false);
  }
  // `code` goes into the body as raw JSON: the default is a real null, and a string has to bring
  // its own quotes.
  static ::ql::test::FakeReply status(const std::string& phase, const std::string& id = "cloud-1",
                                      const std::string& code = "null") {
    return ::ql::test::FakeReply{
        .status = 200,
        .body = fmt::format(R"({{"phase":"{}","recordingId":"{}","errorCode":{}}})", phase, id, code)};
  }
  // Steps of 5 s match the poll's interval, so each step lets one request go. An empty result
  // means the poll was still running at the limit, and it equals no outcome.
  std::optional<Outcome> poll(Duration limit) {
    ProcessingPoll p{cloud::QuilloryEnvironment::Production, "ws-1", "cloud-1", "u1", {}};
    return drive(poll_upload_processing(*cloud, cloud->cloud_client(cloud::QuilloryEnvironment::Production), p), limit,
                 5s);
  }
};

TEST_F(UploadPollTest, ReadyCompletesWithTheTrimmedIdAndTerminalPhasesFail) {
  // A "ready" without an id does not complete the poll; it asks again until an id comes.
  script = {status("processing"), status("ready", ""), status("ready", "  abc ")};
  const auto started = runtime->manual_clock()->now();
  EXPECT_EQ(poll(60s), Outcome::completed("abc"));
  EXPECT_EQ(asked, 3u);
  // The first request goes at once, so three requests have two waits between them.
  EXPECT_EQ(runtime->manual_clock()->now() - started, 10s) << "5 s between requests";
  const auto sent = fake.requests_to("/v3/rest/recordings/cloud-1/uploads/u1");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].headers.get("Authorization"), "Bearer token-1");
  EXPECT_EQ(sent[0].headers.get("x-quillory-organization-key"), "ws-1");

  struct Case {
    ::ql::test::FakeReply reply;
    Outcome outcome;
  };
  // The error code is trimmed only to see whether it is blank: " E42 " keeps its spaces in the
  // message, while three spaces count as no code and leave the phase alone in the text.
  const Case cases[] = {
      {status("failed", "cloud-1", R"(" E42 ")"), Outcome::phase_failed("failed", "Upload failed:  E42 ")},
      {status("errored", "cloud-1", R"("   ")"), Outcome::phase_failed("errored", "Upload errored")},
      {status("cancelled"), Outcome::phase_failed("cancelled", "Upload cancelled")},
      {::ql::test::FakeReply{.status = 404, .body = "{}"}, Outcome::failed("Upload status failed with status 404 Not Found")},
      {::ql::test::FakeReply{.status = 200, .body = "{"},
       Outcome::failed("Failed to parse upload status at line 1, column 1")},
  };
  for (const auto& c : cases) {
    script = {c.reply};
    asked = 0;
    EXPECT_EQ(poll(1s), c.outcome) << c.reply.body;
    // Terminal phases, a 404 and an unparsable body each end the poll at the first answer, without
    // another try.
    EXPECT_EQ(asked, 1u);
  }
}

TEST_F(UploadPollTest, ACapitalisedPhaseKeepsPollingUntilThirtyMinutes) {
  // Phases are matched by exact case, so neither "Ready" nor "Failed" ends the poll, and the
  // second is repeated until the time runs out.
  script = {status("Ready"), status("Failed")};
  const auto started = runtime->manual_clock()->now();
  // The limit lies beyond the poll's own 1800 s, so that the poll gives up by itself and not
  // drive().
  auto outcome = poll(1900s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, Outcome::failed(kStillProcessing));
  EXPECT_GE(runtime->manual_clock()->now() - started, 1800s);
  // Leaves room for two steps of 5 s past the half hour.
  EXPECT_LE(runtime->manual_clock()->now() - started, 1810s);
}

}  // namespace
}  // namespace ql::upload
