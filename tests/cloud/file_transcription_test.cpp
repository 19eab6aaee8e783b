// The Quillory cloud's file transcription against the fake cloud: the
// query, the one multipart part, and the answers.

#include "cloud/file_transcription.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "speech_fixture.hpp"
#include "support/wav_bytes.hpp"

namespace ql::cloud::test {
namespace {

using ql::test::FakeReply;

TEST(TranscribeFileUrlTest, LanguageThenModelAndOnlyWhenGiven) {
  const std::string base = "https://api.quillory.com/v3/rest/recorder/transcribe-file";
  // An empty optional and a blank text are separate inputs that must both leave the parameter out.
  struct Case {
    std::optional<std::string> language;
    std::optional<std::string> model;
    std::string query;
  };
  // Only the exact text "auto" is dropped; "Auto" is sent. Values that are kept go out untrimmed
  // and percent-encoded, so " m " becomes %20m%20, and the & and = in "de&x=1" stay inside the
  // language value and cannot start another parameter.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"auto", std::nullopt, ""},
      {"", "   ", ""},
      {"Auto", std::nullopt, "?language=Auto"},
      {std::nullopt, "nova-3", "?model=nova-3"},
      {"de", "nova-3", "?language=de&model=nova-3"},
      {"de&x=1", " m ", "?language=de%26x%3D1&model=%20m%20"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transcribe_file_url(QuilloryEnvironment::Production, c.language, c.model), base + c.query)
        << c.language.value_or("-") << "/" << c.model.value_or("-");
}

// The base classes are built before the members, so `home` is ready when the path of the audio
// file is formed. The constructor's body runs last, when both the bytes and the path exist.
class FileTranscriptionTest : public ::testing::Test, public SpeechCloud {
 protected:
  // 1.5 s of 48 kHz stereo silence: the fake answers with the length its
  // header gives.
  FileTranscriptionTest() { std::ofstream(audio, std::ios::binary) << wav; }
  // 48000 frames of 4 bytes are 192000 bytes a second; times 3 and halved gives 288000 bytes,
  // which is 1.5 s.
  const std::string wav = ::ql::test::wav_bytes({}, std::string(48000 * 4 * 3 / 2, '\0'));
  CloudResult<QuilloryTranscribeFileResponse> transcribe(std::optional<std::string> language = std::nullopt,
                                                         std::optional<std::string> model = std::nullopt) {
    return run(transcribe_file(*cloud, audio, "audio/wav", std::move(language), std::move(model), false));
  }
  // The blank in the name shows that the file name reaches the upload unchanged.
  std::filesystem::path audio = home.root() / "clip 1.wav";
};

TEST_F(FileTranscriptionTest, OnePartNamedAudioCarriesTheFileAndTheAnswerIsReadWhole) {
  auto answer = transcribe("de", "nova-3");
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->transcript, "Hello from the fake cloud.");
  EXPECT_EQ(answer->words.size(), 5u);
  // at() throws when no request arrived, which ends the test here and avoids reading an element
  // that does not exist.
  const auto sent = requests_to("recorder/transcribe-file").at(0);
  EXPECT_EQ(sent.target, "/v3/rest/recorder/transcribe-file?language=de&model=nova-3");
  EXPECT_EQ(sent.headers.get("Authorization"), std::optional<std::string_view>("Bearer tok"));
  EXPECT_EQ(sent.headers.get("x-quillory-organization-key"), std::optional<std::string_view>("ws-1"));
  const auto uploads = fake.recorder().uploads();
  // The outer list has one entry for each upload and the inner one an entry for each part, so
  // these two checks mean one upload with one part.
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].size(), 1u);
  EXPECT_EQ(uploads[0][0].name, "audio");
  EXPECT_EQ(uploads[0][0].filename, "clip 1.wav");
  EXPECT_EQ(uploads[0][0].content_type, "audio/wav");
  // The whole file is compared, header included, so audio that was converted or cut on the way
  // would fail.
  EXPECT_EQ(uploads[0][0].body, wav);
  EXPECT_DOUBLE_EQ(answer->duration_seconds, 1.5) << "the length of the audio sent";
}

TEST_F(FileTranscriptionTest, FailuresMapAndEvery402IsARecordedRefusal) {
  // The answer set here stays until another replaces it, so both of the next calls get the 402.
  fake.recorder().set_transcription(402, R"({"message":"no credits"})");
  EXPECT_EQ(transcribe().error(), CloudError::insufficient_credits());
  EXPECT_EQ(transcribe().error(), CloudError::insufficient_credits());
  // Both refusals count, for the scope and as an event; the second is not folded into the first.
  EXPECT_EQ(rejections(scope), 2u);
  EXPECT_EQ(recorded.count(kCreditsExhaustedEvent), 2u);

  fake.recorder().set_transcription(500, "");
  // The body is empty, so the text ends right after the colon and its blank.
  EXPECT_EQ(transcribe().error(), CloudError::api("500 Internal Server Error: "));
  fake.recorder().set_transcription(200, "not json");
  EXPECT_EQ(transcribe().error().kind(), CloudError::Kind::ParseError);
  // A 401 is not retried here.
  fake.recorder().set_transcription(401, "");
  EXPECT_EQ(transcribe().error(), CloudError::not_authenticated());
  EXPECT_EQ(tokens.refreshed.load(), 0);

  // With the file gone the call fails while reading the audio, before anything is sent, and the
  // failure is reported as a network error.
  std::filesystem::remove(audio);
  const auto missing = transcribe();
  EXPECT_EQ(missing.error().kind(), CloudError::Kind::NetworkError);
  EXPECT_TRUE(missing.error().text().starts_with("read audio: ")) << missing.error().text();
  // Two calls with 402 and one each with 500, the broken JSON and 401 make five. The call without
  // a file adds none, and a retry of the 401 would have made six.
  EXPECT_EQ(requests_to("recorder/transcribe-file").size(), 5u);
}

TEST_F(FileTranscriptionTest, ACloudThatHangsUpAfterTheAudioFailsAtOnceInWordsAndTheAudioWentOnce) {
  // A first transcription leaves a pooled connection behind; a client would
  // quietly send the audio again on a new one when the cloud closed it.
  ASSERT_TRUE(transcribe());
  // The final 1 limits the fault to a single request, so the call after the broken one is answered
  // normally.
  fake.fault("POST", ql::test::FakeCloud::rest_path("recorder/transcribe-file"),
             ql::test::FakeFault::drop(), 1);
  const auto cut = transcribe();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), CloudError::network("the connection to Quillory broke off before it answered. Try again."));
  // One request from the first transcription and one that was cut off. A silent resend would make
  // it three.
  EXPECT_EQ(requests_to("recorder/transcribe-file").size(), 2u) << "the audio went twice";
  EXPECT_TRUE(transcribe()) << "the next one is answered";
  // The cloud's silence allowed grows with the audio it has to work on.
  EXPECT_EQ(transcribe_file_silence_limit(wav.size()), std::chrono::seconds(66));
  // The limit grows far more slowly than the size: 20 MiB is over seventy times the short clip
  // above, yet gets 180 s against 66 s.
  EXPECT_EQ(transcribe_file_silence_limit(20 * 1024 * 1024), std::chrono::minutes(3));
}

}  // namespace
}  // namespace ql::cloud::test
