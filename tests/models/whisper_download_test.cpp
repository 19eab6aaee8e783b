// Whisper model downloads and their cancellation, through the commands the
// front end sends, against a loopback model host.

#include <cerrno>

#include "model_host_fixture.hpp"
#include "models/download_registry.hpp"
#include "models/model_fetch.hpp"
#include "models/whisper_download.hpp"

namespace ql::models::test {
namespace {

// The tests' entry for this model states 12 MB, from which the size floor and the upper bound
// below are derived.
constexpr const char* kModel = "ggml-base.bin";

// Runs downloads through the real command, with the model host replaced by a loopback server.
class WhisperDownloadTest : public ModelHostTest {
 protected:
  // Taken from the entry's own address, so the reply is registered at the path the command will
  // ask for.
  std::string model_path() const { return path_of(whisper_entry(kModel).url); }
  platform::Reply download(const std::string& name = kModel) {
    return call_json("download_whisper_model", {{"modelName", name}});
  }
  // True if either the temporary file or the finished model exists. It tells something only in
  // tests where no model was installed before.
  bool leftovers() const {
    return fs::exists(models_dir() / (std::string(kModel) + ".download")) || fs::exists(models_dir() / kModel);
  }
};

TEST_F(WhisperDownloadTest, InstallsTheFileWithMonotoneProgress) {
  const std::string body = pattern_bytes(12'000'000);
  host.on("GET", model_path(), ::ql::test::FakeReply::text(200, body));
  EventRecorder events(this->events);
  EXPECT_EQ(download(), ok(Json((models_dir() / kModel).string()).dump()));
  EXPECT_EQ(read_text(models_dir() / kModel), body);
  EXPECT_FALSE(fs::exists(models_dir() / "ggml-base.bin.download"));

  auto progress = events.payloads_of("model-download-progress");
  ASSERT_FALSE(progress.empty());
  std::uint64_t last = 0;
  for (const auto& p : progress) {
    EXPECT_EQ(p.size(), 3u);
    EXPECT_EQ(p["total"], 12'000'000);
    // Strictly greater: an event goes out only when more bytes have arrived, so the front end
    // never sees a step back or a repeat.
    EXPECT_GT(p["downloaded"].get<std::uint64_t>(), last);
    last = p["downloaded"].get<std::uint64_t>();
  }
  // The last event must report the full size, so a progress bar does not stop short of its end.
  EXPECT_EQ(progress.back()["downloaded"], 12'000'000);
  EXPECT_EQ(progress.back()["percent"], 100);
  EXPECT_EQ(events.payload_texts_of("model-download-progress").back(),
            R"({"downloaded":12000000,"percent":100,"total":12000000})");

  // Installed: answered from the folder, with no request and no event.
  events.clear();
  EXPECT_EQ(download(), ok(Json((models_dir() / kModel).string()).dump()));
  // The one request is that of the first download.
  EXPECT_EQ(host.requests().size(), 1u);
  EXPECT_EQ(events.count("model-download-progress"), 0u);
}

TEST_F(WhisperDownloadTest, ExistingFileIsJudgedByTheSizeFloor) {
  host.on("GET", model_path(), ::ql::test::FakeReply::text(200, pattern_bytes(2'500'000)));
  // The floor is the stated size less 10 MB: 12 - 10 = 2, so 2,000,000 bytes. A file of exactly
  // that size is accepted and kept.
  make_file(models_dir() / kModel, 2'000'000);  // exactly the floor
  EXPECT_TRUE(download().success);
  EXPECT_EQ(host.requests().size(), 0u);
  EXPECT_EQ(fs::file_size(models_dir() / kModel), 2'000'000u);

  make_file(models_dir() / kModel, 1'999'999);  // one byte short: replaced
  // The final size of 2,500,000 shows that these 77 old bytes were overwritten and not continued.
  make_file(models_dir() / "ggml-base.bin.download", 77);  // stale partial file
  EXPECT_TRUE(download().success);
  EXPECT_EQ(host.requests().size(), 1u);
  EXPECT_EQ(fs::file_size(models_dir() / kModel), 2'500'000u);
}

// In each case the command must fail, with the right words, and neither the temporary file nor a
// model may remain.
TEST_F(WhisperDownloadTest, BadBodiesNeverBecomeTheModelAndLeaveNothing) {
  struct Case {
    const char* what;
    ::ql::test::FakeReply reply;
    std::string error_contains;
  };
  ::ql::test::FakeReply cut;
  // The two chunks add up to 2,000,000 bytes, which is exactly the size floor. The size check
  // alone would accept them, so the missing rest must be noticed from the announced length.
  cut.chunks = {pattern_bytes(1'000'000), pattern_bytes(1'000'000, 2)};
  cut.stream_length = 12'000'000;
  ::ql::test::FakeReply stall;
  // The head arrives and the body never does, so only a time limit can end this download. The
  // length is set by hand because there is no body to derive it from.
  stall.hang_after_head = true;
  stall.headers.set("content-length", "12000000");
  std::vector<Case> cases{
      {"error page", ::ql::test::FakeReply::text(404, std::string(4096, 'x')), "The download failed: 127.0.0.1 does not have the file asked for (HTTP status 404). Try again later."},
      // The status decides, not the size: a failure of full size is no model either.
      {"error status with a model-sized body", ::ql::test::FakeReply::text(500, pattern_bytes(12'000'000)),
       "The download failed: 127.0.0.1 has a problem of its own (HTTP status 500). Try again later."},
      {"too small", ::ql::test::FakeReply::text(200, std::string(4096, 'x')),
       "Downloaded file too small: 4096 bytes (expected ~12 MB). The download may have failed."},
      {"short 200 page", ::ql::test::FakeReply::text(200, "<html>oops</html>"), "Downloaded file too small: 17 bytes"},
      // The client's own words go to the log; the user is told what
      // happened and what to do.
      {"body cut short", cut, "The download failed: the connection to 127.0.0.1 broke off. Try again."},
      {"host stalls after the head", stall,
       "The download failed: 127.0.0.1 did not answer in time. Check your internet connection, then try again."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.on("GET", model_path(), c.reply);
    auto reply = download();
    EXPECT_FALSE(reply.success);
    // Looks for a part of the reply, since some cases give only the beginning of the message.
    if (!c.error_contains.empty()) EXPECT_NE(reply.body.find(c.error_contains), std::string::npos) << reply.body;
    EXPECT_FALSE(leftovers());
  }
}

// A model that cannot be written says why in the user's words: a full disk
// as such, anything else with the system's reason.
TEST(DownloadFileFailure, AFullDiskSaysSoAndWhatToDo) {
  // A used-up quota counts as a full disk: the user can do the same thing about both.
  for (const int full : {ENOSPC, EDQUOT})
    EXPECT_EQ(download_file_failure_words(full),
              "The download failed: there is not enough free space on the disk for this model. Free some space, then "
              "try again.");
  // The words in brackets are the system's text for the error number.
  EXPECT_EQ(download_file_failure_words(EACCES),
            "The download failed: the model could not be saved in the models folder (Permission denied). Check that "
            "the folder can be written to, then try again.");
}

// The catalogue says how large a model is: a host that announces or sends
// far more is refused before it can fill the disk. (The entry's 12 MB allow
// 12 + 1.2 + 10 MB.)
TEST_F(WhisperDownloadTest, BodiesBeyondTheCatalogueSizeAreRefused) {
  EXPECT_EQ(download_size_limit(12'000'000), 23'200'000u);
  // The sum must stop at the largest value. If it wrapped around, the bound would become tiny and
  // refuse every body.
  EXPECT_EQ(download_size_limit(UINT64_MAX - 5), UINT64_MAX);

  ::ql::test::FakeReply huge_announced;
  // Only 1,000 bytes are sent, so the refusal can come from the announced length alone, before any
  // progress is reported.
  huge_announced.chunks = {pattern_bytes(1'000)};
  huge_announced.stream_length = 10'000'000'000'000;
  host.on("GET", model_path(), huge_announced);
  EventRecorder events(this->events);
  EXPECT_EQ(download(), failure("Download too large: 10000000000000 bytes announced, at most 23200000 bytes expected"));
  EXPECT_EQ(events.count("model-download-progress"), 0u);
  EXPECT_FALSE(leftovers());

  // Sent without a length, the body is cut off where it passes the bound.
  ::ql::test::FakeReply unannounced;
  // Four chunks make 20,000,000 bytes, still inside the bound; the fifth would make 25,000,000 and
  // passes 23,200,000.
  for (int i = 0; i < 5; ++i) unannounced.chunks.push_back(pattern_bytes(5'000'000, i));
  host.on("GET", model_path(), unannounced);
  EXPECT_EQ(download(), failure("Download too large: more than the 23200000 bytes expected at most"));
  EXPECT_FALSE(leftovers());

  // Just inside the bound is a model like any other.
  ::ql::test::FakeReply at_bound;
  // 20,000,000 + 3,200,000 is exactly the bound, which is still allowed.
  at_bound.chunks = {pattern_bytes(20'000'000), pattern_bytes(3'200'000, 2)};
  host.on("GET", model_path(), at_bound);
  EXPECT_TRUE(download().success);
  EXPECT_EQ(fs::file_size(models_dir() / kModel), 23'200'000u);
}

TEST_F(WhisperDownloadTest, ChunkedBodyHasNoTotalAndRedirectsAreFollowed) {
  ::ql::test::FakeReply chunked;
  // Without a stream length the reply carries no total. Together the chunks make 3,000,000 bytes,
  // above the size floor.
  chunked.chunks = {pattern_bytes(1'500'000), pattern_bytes(1'500'000, 3)};
  host.on("GET", "/mirror/ggml-base.bin", chunked);
  ::ql::test::FakeReply moved = ::ql::test::FakeReply::text(302, "");
  // The location is a bare path, so it has to be resolved against the host that sent it.
  moved.headers.set("location", "/mirror/ggml-base.bin");
  host.on("GET", model_path(), moved);
  EventRecorder events(this->events);
  EXPECT_TRUE(download().success);
  EXPECT_EQ(fs::file_size(models_dir() / kModel), 3'000'000u);
  for (const auto& p : events.payloads_of("model-download-progress")) {
    // A total of 0 and a percent of 255 stand for "unknown", so the front end must not show them
    // as numbers.
    EXPECT_EQ(p["total"], 0);
    EXPECT_EQ(p["percent"], 255);
  }
}

TEST_F(WhisperDownloadTest, PinnedChecksumMustMatch) {
  // The body is larger than the 2,000,000 byte floor, so nothing but the checksum can refuse it.
  const std::string body = pattern_bytes(2'100'000);
  host.on("GET", model_path(), ::ql::test::FakeReply::text(200, body));
  // Changes the entry in the tests' own catalogue, which the next download reads.
  for (auto& m : sources->whisper)
    if (m.file_name == kModel) m.sha256 = std::string(64, '0');
  EXPECT_EQ(download(), failure("Downloaded file does not match its checksum: ggml-base.bin"));
  EXPECT_FALSE(leftovers());

  fs::create_directories(home.root() / "x");
  // Writes the same bytes to a file, because the digest function works on files. With the matching
  // digest the same reply is then installed, so the earlier refusal does not block a new attempt.
  std::ofstream(home.root() / "x" / "body", std::ios::binary) << body;
  for (auto& m : sources->whisper)
    if (m.file_name == kModel) m.sha256 = *file_sha256_hex(home.root() / "x" / "body");
  EXPECT_TRUE(download().success);
}

// The name is looked up whole in the catalogue, so one with path parts is refused like any other
// unknown name.
TEST_F(WhisperDownloadTest, UnknownModelIsRefusedBeforeAnyRequest) {
  EXPECT_EQ(download("ggml-nope.bin"), failure("Model ggml-nope.bin not found"));
  EXPECT_EQ(download("../settings.json"), failure("Model ../settings.json not found"));
  EXPECT_EQ(host.requests().size(), 0u);
}

// A slow body: the download is under way when the cancellation arrives.
::ql::test::FakeReply slow_body() {
  ::ql::test::FakeReply slow;
  // Forty chunks, 100 ms apart, last about four seconds, which leaves time to act while the
  // download runs.
  for (int i = 0; i < 40; ++i) slow.chunks.push_back(pattern_bytes(100'000, i));
  slow.chunk_interval = std::chrono::milliseconds(100);
  return slow;
}

TEST_F(WhisperDownloadTest, CancelDuringASlowBodyRemovesTheTemporaryFile) {
  // The model's own name cancels that download; a name made only of blanks cancels whatever is
  // running.
  for (const std::string& cancel_name : {std::string(kModel), std::string("  ")}) {
    SCOPED_TRACE(cancel_name);
    host.on("GET", model_path(), slow_body());
    EventRecorder events(this->events);
    // Invoked without waiting, because the cancellation has to be sent while this command is still
    // open.
    auto rx = shell.invoke("download_whisper_model", Json{{"modelName", kModel}}, "main");
    // The first progress event proves that the download is registered and receiving. A
    // cancellation sent earlier might find nothing to cancel.
    ASSERT_TRUE(pump_until([&] { return events.count("model-download-progress") > 0; }));
    // A name with a leading blank is another key: nothing is cancelled.
    EXPECT_EQ(call_json("cancel_model_download", {{"modelName", std::string(" ") + kModel}}), ok("null"));
    EXPECT_EQ(call_json("cancel_model_download", {{"modelName", cancel_name}}), ok("null"));
    std::optional<platform::Reply> reply;
    ASSERT_TRUE(pump_until([&] {
      // The reply can be taken only once, so it is kept outside the condition.
      if (auto r = rx.try_recv()) reply = *r;
      return reply.has_value();
    }));
    EXPECT_EQ(*reply, failure("cancelled"));
    EXPECT_FALSE(leftovers());
    // The log adds up over both rounds, so the second expects 2. A higher count would mean that
    // the name with the leading blank had cancelled something too.
    EXPECT_EQ(count_logged("Download cancelled for ggml-base.bin"), cancel_name == kModel ? 1 : 2);
  }
  // Nothing is registered any more: cancelling answers null and logs nothing.
  EXPECT_FALSE(request_download_cancel(kModel));
}

TEST_F(WhisperDownloadTest, SecondDownloadOfTheSameModelIsRefusedWhileOneRuns) {
  host.on("GET", model_path(), slow_body());
  EventRecorder events(this->events);
  auto first = shell.invoke("download_whisper_model", Json{{"modelName", kModel}}, "main");
  ASSERT_TRUE(pump_until([&] { return events.count("model-download-progress") > 0; }));
  // Both downloads would write to the same temporary file, so the second is refused at once and
  // does not wait.
  EXPECT_EQ(download(), failure("ggml-base.bin is already being downloaded"));
  EXPECT_EQ(call_json("cancel_model_download", {{"modelName", ""}}), ok("null"));
  std::optional<platform::Reply> reply;
  ASSERT_TRUE(pump_until([&] {
    if (auto r = first.try_recv()) reply = *r;
    return reply.has_value();
  }));
  // The first download can still be cancelled, so the refused second one did not take away its
  // registration.
  EXPECT_EQ(*reply, failure("cancelled"));
}

TEST(DownloadPercent, FollowsTheRatioRules) {
  // Percentages are cut, not rounded: 999 of 1000 is 99, so 100 appears only at the end. 255 marks
  // a ratio that makes no sense, such as bytes without a total or 5000 of 1000, while 0 of 0 is
  // plain 0.
  struct Case {
    std::uint64_t downloaded, total;
    int percent;
  } cases[] = {{0, 0, 0}, {1, 0, 255}, {0, 100, 0}, {50, 100, 50}, {999, 1000, 99}, {1000, 1000, 100}, {5000, 1000, 255}};
  for (const auto& c : cases) EXPECT_EQ(download_percent(c.downloaded, c.total), c.percent) << c.downloaded << "/" << c.total;
  // The floor is 10 MB below the stated size: 10 - 10 leaves 0, so such a small model has no lower
  // limit, and 336 - 10 gives 326,000,000 bytes.
  EXPECT_EQ(whisper_size_floor(10), 0u);
  EXPECT_EQ(whisper_size_floor(336), 326'000'000u);
}

}  // namespace
}  // namespace ql::models::test
