// The Quillory cloud leg in bounded WAV chunks, against a loopback fake of
// "/v3/rest/recorder/transcribe-file" under a test CA. Large WAVs are sparse
// files: a real header over silence, so a 25-minute recording costs no disk.

#include "transcription/cloud_file_transcription.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cloud/http_clients.hpp"
#include "core/event_bus.hpp"
#include "net/endpoint.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/multipart.hpp"
#include "support/net/test_ca.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"
#include "support/temp_dir.hpp"
#include "support/transcription_services.hpp"
#include "support/wav_bytes.hpp"
#include "transcription/cloud_transcription_stream.hpp"

namespace ql::transcription {
namespace {

namespace fs = std::filesystem;
using ::ql::test::FakeReply;

constexpr const char* kPath = "/v3/rest/recorder/transcribe-file";

// A WAV whose data is `seconds` of silence, written sparse.
fs::path silent_wav(const fs::path& path, std::uint32_t rate, std::uint16_t channels, double seconds,
                    std::uint16_t bits = 16, std::uint16_t format_tag = 1) {
  // The cast drops a fraction of a frame, so the data is a whole number of frames.
  const auto frames = static_cast<std::uint64_t>(seconds * rate);
  const std::uint64_t data = frames * channels * (bits / 8);
  ::ql::test::WavBytesSpec spec{.format_tag = format_tag, .channels = channels, .sample_rate = rate, .bits = bits};
  // The header of a file with `data` bytes: build it over an empty body and
  // patch the two sizes.
  auto header = ::ql::test::wav_bytes(spec, "");
  // Stores the low 32 bits of v with the lowest byte first, as WAV size fields require.
  auto put32 = [&](std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The RIFF size at offset 4 counts everything after the first 8 bytes, the rest of the header
  // included.
  put32(4, header.size() - 8 + data);
  // Over an empty body the data size is the header's last four bytes. This holds only while
  // wav_bytes puts the data chunk last.
  put32(header.size() - 4, data);
  fs::create_directories(path.parent_path());
  ::ql::test::write_bytes(path, header);
  // Growing the file fills it with zero bytes, which read as silence in 16-bit samples.
  fs::resize_file(path, header.size() + data);
  return path;
}

// Makes a file of zero bytes with the wanted length. Its content is no real audio, so it suits
// tests where just the name and the size decide.
fs::path sized_file(const fs::path& path, std::uintmax_t bytes) {
  fs::create_directories(path.parent_path());
  // resize_file needs an existing file, so an empty one is created first; the temporary stream
  // closes at the end of this statement.
  std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
  fs::resize_file(path, bytes);
  return path;
}

// Builds the service's JSON reply. The words argument is raw JSON, objects joined by commas, and
// the transcript is inserted without escaping, so it must hold no quotes or backslashes.
std::string answer(double duration, const std::string& words, const std::string& transcript = "x") {
  return R"({"transcript":")" + transcript + R"(","durationSeconds":)" + std::to_string(duration) +
         R"(,"words":[)" + words + "]}";
}

std::size_t chunk_files(const fs::path& folder) {
  std::size_t n = 0;
  // Adds 1 for a name with the chunk prefix and 0 otherwise, so unrelated temporary files don't
  // upset the count.
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().starts_with(kCloudChunkFilePrefix);
  return n;
}

class CloudFileTranscriptionTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  CloudFileTranscriptionTest() : ::ql::test::RealApp(RuntimeOptions{2, 2, nullptr}) {
    // The folder has to exist before chunk_files lists it, since directory_iterator throws on a
    // missing one. The member tmp is ready here because members are built before the constructor
    // body runs.
    fs::create_directories(tmp);
    env.set("TMPDIR", tmp.string());
    ::ql::test::sign_in(app, "token-1", "ws-1");
  }

  // Runs one transcription to its end on the app's runtime. The coroutine captures id, file and
  // limits by reference, so it relies on this frame staying alive while block_on waits. Smaller
  // limits let a short file take the chunked path.
  Result<transcription::TranscriptData> run(const fs::path& file, std::string id = "rec-1",
                                            CloudUploadLimits limits = {}) {
    return runtime->block_on(
        [&]() -> Task<Result<transcription::TranscriptData>> {
          co_return co_await cloud_transcribe_file_bounded(speech, id, file, limits);
        },
        std::chrono::minutes(5));
  }

  transcription::TranscriptionServices speech = ::ql::test::transcription_services(app);
  // home belongs to the RealApp base, which is built before this member.
  fs::path tmp = home.root() / "tmp";
  ::ql::test::ScopedEnv env;
  ::ql::test::TestCa ca;
  ::ql::test::FakeServer fake{{.ca = &ca, .names = {"api.quillory.com"}}};
  // Sends connections for the service's host to the fake's port. The order of the members matters:
  // the fake needs ca for its certificate, and this override needs the fake's port.
  net::ScopedEndpointOverride seam{"api.quillory.com", fake.port()};
  // These clients trust the test CA, so the TLS handshake with the fake can succeed under the real
  // host name.
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{ca.cert_pem()}})};
  EventRecorder recorded{events};
};

TEST_F(CloudFileTranscriptionTest, ALongWavGoesUpInThreeChunksMergedAtTheirOffsets) {
  // 25 minutes at 8 kHz mono is 24,000,044 bytes: above the 20 MiB limit.
  const auto wav = silent_wav(home.root() / "rec-1" / "audio.wav", 8000, 1, 1500);
  // The limit is 20 x 1,048,576 = 20,971,520 bytes. A file at or below it would go up whole and
  // test no chunking.
  ASSERT_GT(fs::file_size(wav), kCloudSafeUploadBytes);
  // Queued replies are used up in order, one for each upload, so the chunks must arrive in
  // sequence. Each duration equals its chunk's length, which keeps the check for short answers
  // quiet.
  fake.enqueue("POST", kPath, FakeReply::json(200, answer(600, R"({"word":"first","start":1,"end":2,"confidence":1})")));
  fake.enqueue("POST", kPath,
               FakeReply::json(200, answer(600, R"({"word":"second","start":12.5,"end":13,"confidence":0.5})")));
  fake.enqueue("POST", kPath, FakeReply::json(200, answer(300, R"({"word":"third","start":0,"end":1,"confidence":1})")));

  auto got = run(wav);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->segments.size(), 3u);
  EXPECT_EQ(got->segments[1].text, "second");
  // The second chunk begins at 600 s and the word at 12.5 s within it, giving 612.5.
  EXPECT_DOUBLE_EQ(got->segments[1].start_time, 612.5);
  // The third chunk's word starts at 0, so its time is the bare offset of two 600 s chunks.
  EXPECT_DOUBLE_EQ(got->segments[2].start_time, 1200.0);
  EXPECT_EQ(got->duration, 1500.0);  // the plan's length, not the last segment's end

  // Each chunk reports loading, then transcribing before and after its upload; the percentage
  // moves only with the last of these. It is rounded, not cut: two of three chunks are 66.7, shown
  // as 67. The saving stage has no chunk numbers, so both are null.
  const std::vector<std::string> expected = {
      R"({"recordingId":"rec-1","stage":"loading_audio","current":1,"total":3,"percent":0})",
      R"({"recordingId":"rec-1","stage":"transcribing","current":1,"total":3,"percent":0})",
      R"({"recordingId":"rec-1","stage":"transcribing","current":1,"total":3,"percent":33})",
      R"({"recordingId":"rec-1","stage":"loading_audio","current":2,"total":3,"percent":33})",
      R"({"recordingId":"rec-1","stage":"transcribing","current":2,"total":3,"percent":33})",
      R"({"recordingId":"rec-1","stage":"transcribing","current":2,"total":3,"percent":67})",
      R"({"recordingId":"rec-1","stage":"loading_audio","current":3,"total":3,"percent":67})",
      R"({"recordingId":"rec-1","stage":"transcribing","current":3,"total":3,"percent":67})",
      R"({"recordingId":"rec-1","stage":"transcribing","current":3,"total":3,"percent":100})",
      R"({"recordingId":"rec-1","stage":"saving","current":null,"total":null,"percent":100})",
  };
  EXPECT_EQ(recorded.payload_texts_of("retranscribe-progress"), expected);

  const auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 3u);
  // Each chunk: 16 kHz mono 16-bit samples for its length, under the limit.
  const std::uint64_t data_bytes[] = {19'200'000, 19'200'000, 9'600'000};
  // 600 s x 16000 samples x 2 bytes is 19,200,000, and the last 300 s take half of that. The 8 kHz
  // source is doubled in rate, so the chunk length has to be bounded by the size after conversion,
  // not by the size of the source.
  for (std::size_t i = 0; i < 3; ++i) {
    auto form = ::ql::test::form_parts(seen[i]);
    ASSERT_EQ(form.size(), 1u);
    EXPECT_EQ(form[0].content_type, "audio/wav");
    const auto& body = form[0].body;
    EXPECT_LE(body.size(), kCloudSafeUploadBytes);
    const auto fmt_at = body.find("fmt ");
    const auto data_at = body.find("data");
    // Both tags must be found before le runs, as it adds offsets to these positions and indexes
    // the body with them.
    ASSERT_NE(fmt_at, std::string::npos);
    ASSERT_NE(data_at, std::string::npos);
    auto le = [&](std::size_t at, int n) {
      std::uint64_t v = 0;
      // Goes from the highest byte down. The unsigned cast stops bytes above 0x7F from being
      // sign-extended into the value.
      for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(body[at + k]);
      return v;
    };
    // Offsets count from the tag: 4 bytes of tag, 4 of chunk size and 2 of format code put the
    // channels at 10. The rate follows at 12, and the bits come at 22 after the byte rate and
    // block size.
    EXPECT_EQ(le(fmt_at + 10, 2), 1u);       // channels
    EXPECT_EQ(le(fmt_at + 12, 4), 16000u);   // rate
    EXPECT_EQ(le(fmt_at + 22, 2), 16u);      // bits
    EXPECT_EQ(le(data_at + 4, 4), data_bytes[i]);
  }
  EXPECT_EQ(chunk_files(tmp), 0u);
}

// The same path in small bounds (chunks of 30 s, uploads of at most 1 MB),
// so a failing run costs little: 70 s of 8 kHz mono is three chunks.
TEST_F(CloudFileTranscriptionTest, AShortAnswerOrAFailedUploadEndsTheRunAndLeavesNoChunkFile) {
  // A 30 s chunk has 960,000 bytes of samples, which fits under 1,000,000 with its header. The 70
  // s source has 1,120,000, so it is over the limit and must be split into 30, 30 and 10 s.
  const CloudUploadLimits small{1'000'000, 30};
  const auto wav = silent_wav(home.root() / "rec-1" / "audio.wav", 8000, 1, 70);
  // One reply is enough, because an answer 20 s short of its 30 s chunk ends the run before the
  // second upload.
  fake.enqueue("POST", kPath, FakeReply::json(200, answer(10, R"({"word":"a","start":1,"end":2,"confidence":1})")));
  auto short_answer = run(wav, "rec-1", small);
  ASSERT_FALSE(short_answer);
  EXPECT_EQ(short_answer.error().message, "Quillory processed 10.0s of a 30.0s saved recording (20.0s missing)");

  fake.enqueue("POST", kPath, FakeReply::json(200, answer(30, R"({"word":"a","start":1,"end":2,"confidence":1})")));
  // The first chunk succeeds here, so the failure falls on the second; its number, the status and
  // the reply's body all reach the error text.
  fake.enqueue("POST", kPath, FakeReply::text(500, "down"));
  auto failed = run(wav, "rec-1", small);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "Quillory transcription failed on chunk 2/3: API error: 500 Internal Server Error: down");
  // The count covers both runs so far: one upload in the first, two in the second.
  EXPECT_EQ(fake.requests().size(), 3u);  // chunk 3 was never written or sent
  EXPECT_EQ(chunk_files(tmp), 0u);

  // 16 s of a 30 s chunk is within 15 s: accepted, and a last chunk under
  // 30 s is never checked.
  fake.enqueue("POST", kPath, FakeReply::json(200, answer(16, R"({"word":"a","start":1,"end":2,"confidence":1})")));
  fake.enqueue("POST", kPath, FakeReply::json(200, answer(30, R"({"word":"b","start":1,"end":2,"confidence":1})")));
  // The last chunk is 10 s long and its answer covers 1 s, yet it passes.
  fake.enqueue("POST", kPath, FakeReply::json(200, answer(1, R"({"word":"c","start":1,"end":2,"confidence":1})")));
  auto passed = run(wav, "rec-1", small);
  ASSERT_TRUE(passed) << passed.error().message;
  EXPECT_EQ(passed->segments.size(), 3u);
  // Two chunks of 30 s plus the word's start of 1 s.
  EXPECT_DOUBLE_EQ(passed->segments[2].start_time, 61.0);
}

TEST_F(CloudFileTranscriptionTest, FilesUpTo20MiBGoUpWholeAndLargerOnesMustBeWav) {
  // A standing reply, in contrast to the queued ones above, so it serves every file in the table.
  fake.on("POST", kPath, FakeReply::json(200, answer(3, "", "hello there")));
  struct Case {
    std::string name;
    std::uintmax_t bytes;
    std::string content_type;
  };
  // The content type follows the extension whatever its case, and a name without one is sent as
  // WAV. The first row sits exactly on the limit, which is still allowed.
  const Case cases[] = {
      {"exact.mp3", kCloudSafeUploadBytes, "audio/mpeg"},
      {"voice.m4a", 1000, "audio/mp4"},
      {"VOICE.WAV", 1000, "audio/wav"},
      {"voice.flac", 10, "audio/flac"},
      {"voice.ogg", 10, "audio/ogg"},
      {"voice", 10, "audio/wav"},
  };
  for (const auto& c : cases) {
    auto got = run(sized_file(home.root() / "single" / c.name, c.bytes));
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    // With no words in the answer, the transcript text becomes a single segment.
    ASSERT_EQ(got->segments.size(), 1u);
    EXPECT_EQ(got->segments[0].text, "hello there");
    auto form = ::ql::test::form_parts(fake.requests().back());
    ASSERT_EQ(form.size(), 1u) << c.name;
    EXPECT_EQ(form[0].content_type, c.content_type) << c.name;
  }
  // The count is taken before the oversized file so the check below can show that it was refused
  // without a request.
  const auto sent = fake.requests().size();
  // One byte over the limit is enough, although the message still rounds the size to 20.0 MB.
  auto refused = run(sized_file(home.root() / "single" / "big.mp3", kCloudSafeUploadBytes + 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Audio file is 20.0 MB, above the safe Quillory upload limit. Large-file retranscription currently "
            "requires a WAV recording.");
  EXPECT_EQ(fake.requests().size(), sent);

  fake.on("POST", kPath, FakeReply::json(200, answer(3, "", "  ")));
  // Reuses the file without an extension that the table loop made. A transcript of spaces counts
  // as no transcript.
  auto blank = run(home.root() / "single" / "voice");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Quillory returned no transcript segments");
}

TEST(CloudChunkPlan, ChunksOf600SecondsWhateverTheSourceFormat) {
  ::ql::test::TempDir dir;
  // 25 minutes of 48 kHz stereo (288 MB, sparse).
  auto plan = plan_bounded_wav_chunks(silent_wav(dir / "long.wav", 48000, 2, 1500));
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_EQ(plan->chunks.size(), 3u);
  // The values are first frame, frame count, start second and length in seconds. 600 s x 48000 is
  // 28,800,000; frames are counted, not samples, so the two channels don't double it.
  EXPECT_EQ(plan->chunks[0], (WavChunk{0, 28'800'000, 0, 600}));
  EXPECT_EQ(plan->chunks[1], (WavChunk{28'800'000, 28'800'000, 600, 600}));
  // What remains after two full chunks: 1500 - 1200 = 300 s, or 14,400,000 frames.
  EXPECT_EQ(plan->chunks[2], (WavChunk{57'600'000, 14'400'000, 1200, 300}));
  EXPECT_EQ(plan->total_seconds, 1500);
  // The plan keeps the source's own rate, because its ranges address frames of the source file.
  EXPECT_EQ(plan->sample_rate, 48000u);

  struct Bad {
    fs::path file;
    std::string error;
  };
  const Bad bad[] = {
      {silent_wav(dir / "empty.wav", 16000, 1, 0), "WAV contains no audio frames"},
      // The WAV reader itself refuses 64-bit floats.
      {silent_wav(dir / "double.wav", 16000, 1, 1, 64, 3),
       "Failed to open WAV for bounded upload: Unsupported WAV sample format"},
  };
  for (const auto& b : bad) {
    auto got = plan_bounded_wav_chunks(b.file);
    ASSERT_FALSE(got) << b.file;
    EXPECT_EQ(got.error().message, b.error);
  }
  auto missing = plan_bounded_wav_chunks(dir / "none.wav");
  ASSERT_FALSE(missing);
  // Only the prefix is checked; what follows it is the underlying reason for the failure.
  EXPECT_TRUE(missing.error().message.starts_with("Failed to open WAV for bounded upload: "));

  // A range outside the source is refused, and no chunk file stays behind.
  auto outside = write_wav_chunk(dir / "long.wav", WavChunk{72'000'000, 1, 0, 0});
  // The source has 1500 x 48000 = 72,000,000 frames, numbered from 0, so frame 72,000,000 is the
  // first one past the end.
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "WAV chunk range 72000000..72000001 is outside 72000000 frames");
}

TEST(CloudAnswer, WordsAreCutIntoRunsOfOneSpeaker) {
  // Each word lasts half a second, and its confidence grows with its start: 0.5 at 0 s, 0.6 at 1
  // s. Different values make an average distinguishable from the first or last word's own.
  auto word = [](std::string w, double start, std::optional<std::uint32_t> speaker) {
    return cloud::QuilloryTranscribeFileWord{std::move(w), start, start + 0.5, 0.5 + start / 10, speaker};
  };
  cloud::QuilloryTranscribeFileResponse with_speakers{
      "", {word("a", 0, 0), word("b", 1, 0), word("c", 2, 1), word("d", 3, 0)}, 4};
  auto t = transcript_from_cloud_response("r", with_speakers, 1000);
  // Speakers run 0, 0, 1, 0, so d opens a third segment instead of joining the first one of the
  // same speaker.
  ASSERT_EQ(t.segments.size(), 3u);
  EXPECT_EQ(t.segments[0].text, "a b");
  // The service numbers speakers from 0, the labels from 1.
  EXPECT_EQ(t.segments[0].speaker_label, "Speaker 1");
  // The mean of the two words: (0.5 + 0.6) / 2.
  EXPECT_DOUBLE_EQ(*t.segments[0].confidence, 0.55);
  EXPECT_DOUBLE_EQ(t.segments[0].end_time, 1.5);
  EXPECT_EQ(t.segments[1].speaker_label, "Speaker 2");
  EXPECT_EQ(t.segments[2].speaker_label, "Speaker 1");
  // The base of 1000 plus the segment's index 2; the segment's start of 3 s plays no part in it.
  EXPECT_EQ(t.segments[2].timestamp, 1002);
  EXPECT_EQ(t.duration, 4.0);

  cloud::QuilloryTranscribeFileResponse anonymous{"", {word("x", 0, std::nullopt), word("y", 1, std::nullopt)}, 2};
  auto one = transcript_from_cloud_response("r", anonymous, 0);
  // Words without a speaker still form one run, and it gets no label.
  ASSERT_EQ(one.segments.size(), 1u);
  EXPECT_EQ(one.segments[0].text, "x y");
  EXPECT_EQ(one.segments[0].speaker_label, std::nullopt);

  auto parsed = cloud::read_speech_record<cloud::QuilloryTranscribeFileResponse>(
      R"({"transcript":"t","durationSeconds":1,"words":[{"word":"w","start":0,"end":1,"confidence":1,"speaker":null}]})");
  ASSERT_TRUE(parsed);
  // An explicit null reads as no speaker, not as speaker 0 or a parse failure.
  EXPECT_EQ(parsed->words.at(0).speaker, std::nullopt);
  // A record with neither transcript nor duration is refused, not filled with defaults.
  EXPECT_FALSE(cloud::read_speech_record<cloud::QuilloryTranscribeFileResponse>(R"({"words":[]})"));
}

}  // namespace
}  // namespace ql::transcription
