// Audio transcription with the user's OpenAI or Groq key, against the fake
// provider API: the uploads' forms, the replies and the failures.

#include "providers/provider_transcription.hpp"

#include <fstream>

#include "provider_fixture.hpp"

namespace ql::providers::test {
namespace {

namespace fs = std::filesystem;
using F = FakeProviderApis;

// Uploads are sent with both keys stored and a standing good reply on both routes, so a test
// changes only what it is about. The helpers write an audio file under the test's home, run the
// call to its end and read the form back from the fake's last request. Tests of refusals take the
// keys away or pass a bad argument, then check that the fake received nothing.
class ProviderTranscriptionTest : public ProviderFixture {
 protected:
  ProviderTranscriptionTest() {
    keys.set(CloudProvider::OpenAi, "sk-open");
    keys.set(CloudProvider::Groq, "gsk-groq");
    // The two texts differ so that an answer shows which provider's route was used.
    fake.on(ProviderRoute::OpenAiTranscription, FakeReply::json(200, R"({"text":"openai says"})"));
    fake.on(ProviderRoute::GroqTranscription, FakeReply::json(200, R"({"text":"groq says"})"));
  }

  fs::path file(const std::string& name, std::string_view bytes = "RIFFdata") {
    const auto path = home.root() / "audio" / name;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the path is handed out. The default content is the "8 bytes" of the expected forms.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  cloud::CloudResult<std::string> openai_file(const fs::path& path, OpenAiTranscriptionOptions options = {}) {
    return run(openai_transcribe_file(providers, cloud::provider_http_client(), path, std::move(options)));
  }
  cloud::CloudResult<std::string> groq_file(const fs::path& path, GroqTranscriptionOptions options = {}) {
    return run(groq_transcribe_file(providers, cloud::provider_http_client(), path, std::move(options)));
  }
  // back() needs at least one request on the route, so call this only after a transcription that
  // succeeded.
  std::string last_form(ProviderRoute route) const { return F::form_outline(fake.requests_to(route).back()); }
};

TEST_F(ProviderTranscriptionTest, GroqLabelsEveryUploadAsWavAndSendsItsFieldsInOrder) {
  ASSERT_EQ(groq_file(file("clip.mp3", "ID3mp3")), "groq says");
  EXPECT_EQ(last_form(ProviderRoute::GroqTranscription),
            "file[clip.mp3 audio/wav 6 bytes] model=whisper-large-v3-turbo response_format=json temperature=0");
  const auto request = fake.requests_to(ProviderRoute::GroqTranscription).back();
  EXPECT_EQ(request.headers.get("Authorization"), "Bearer gsk-groq");
  EXPECT_TRUE(request.headers.get("Content-Type")->starts_with("multipart/form-data; boundary="));

  // The language keeps its spaces, which is why the expected form has two in a row around en. The
  // temperature must be written as 0.2, not with the float's further digits.
  GroqTranscriptionOptions options{"whisper-large-v3", " en ", "Names: Zoë", 0.2f};
  ASSERT_TRUE(run(groq_transcribe_audio(providers, cloud::provider_http_client(), "PCM", "chunk.wav", options)));
  EXPECT_EQ(last_form(ProviderRoute::GroqTranscription),
            "file[chunk.wav audio/wav 3 bytes] model=whisper-large-v3 response_format=json temperature=0.2 "
            "language= en  prompt=Names: Zo\u00eb");
}

TEST_F(ProviderTranscriptionTest, OpenAiTakesTheContentTypeFromTheExtensionAndSendsNoTemperature) {
  // The extension is matched in any letter case; one that is not known, or none at all, falls back
  // to audio/wav.
  const std::pair<std::string, std::string> cases[] = {
      {"Talk.MP3", "audio/mpeg"}, {"a.mpga", "audio/mpeg"}, {"a.mpeg", "audio/mpeg"},
      {"clip.M4A", "audio/mp4"},  {"a.mp4", "audio/mp4"},   {"a.WebM", "audio/webm"},
      {"clip.flac", "audio/wav"}, {"a.ogg", "audio/wav"},   {"noext", "audio/wav"},
  };
  for (const auto& [name, type] : cases) {
    ASSERT_EQ(openai_file(file(name)), "openai says") << name;
    EXPECT_EQ(last_form(ProviderRoute::OpenAiTranscription),
              "file[" + name + " " + type + " 8 bytes] model=gpt-4o-transcribe response_format=json")
        << name;
  }
  // Blank language and prompt are left out; others go as given.
  const std::pair<std::optional<std::string>, std::string> fields[] = {
      {"", ""}, {" \t", ""}, {"de", " language=de prompt=de"}, {std::nullopt, ""}};
  // One value fills both language and prompt, so de is expected twice.
  for (const auto& [value, sent] : fields) {
    ASSERT_TRUE(run(openai_transcribe_audio(providers, cloud::provider_http_client(), "x", "a.webm", "audio/webm",
                                            {"whisper-1", value, value})));
    EXPECT_EQ(last_form(ProviderRoute::OpenAiTranscription),
              "file[a.webm audio/webm 1 bytes] model=whisper-1 response_format=json" + sent);
  }
}

TEST_F(ProviderTranscriptionTest, AFileNameThatIsNotUtf8IsSentAsAudioWav) {
  // The byte 0xff cannot occur in UTF-8. The whole name is replaced, not just the bad byte, while
  // the file's content is sent as it is.
  ASSERT_TRUE(groq_file(file("clip\xff.wav")));
  EXPECT_TRUE(last_form(ProviderRoute::GroqTranscription).starts_with("file[audio.wav audio/wav 8 bytes]"));
}

TEST_F(ProviderTranscriptionTest, OpenAiRefusesAFileAbove25MiBFromItsLengthAlone) {
  const auto path = home.root() / "big.wav";
  { std::ofstream(path, std::ios::binary).put('x'); }
  // 25 MiB is 25 * 1024 * 1024 = 26,214,400 bytes, so this is one byte too many. Resizing sets the
  // length without writing 25 MiB of audio, and the block above has closed the stream by then.
  fs::resize_file(path, 26'214'401);
  keys.set(CloudProvider::OpenAi, std::nullopt);  // refused before the key is read
  const auto over = openai_file(path);
  ASSERT_FALSE(over);
  // One byte over still rounds to 25.0, so the text shows the same figure for the file as for the
  // limit.
  EXPECT_EQ(over.error().message(), "API error: OpenAI audio uploads are limited to 25 MB; this file is 25.0 MB");
  // Groq takes any length; with the key gone, nothing is sent either way.
  keys.set(CloudProvider::Groq, std::nullopt);
  EXPECT_EQ(groq_file(path).error(), cloud::CloudError::no_api_key());
  // A small file passes the length check and so gets as far as the missing key.
  EXPECT_EQ(openai_file(file("small.wav")).error(), cloud::CloudError::no_api_key());
  EXPECT_TRUE(fake.requests().empty());
  // A file that cannot be read is reported before the missing key.
  EXPECT_EQ(groq_file(home.root() / "gone.wav").error().message(), "IO error: No such file or directory (os error 2)");
}

TEST_F(ProviderTranscriptionTest, RepliesAreTrimmedTextOrAParseError) {
  struct Case {
    FakeReply reply;
    std::string want;  // "!" and the start of the error's text
  };
  // Keys other than text are ignored and an empty text is a valid answer, but a missing, doubled
  // or null text is a parse error, as is anything after the object. In an error's body a byte that
  // is not UTF-8 becomes U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {FakeReply::json(200, R"({"text":"  hello \n","language":"en","duration":1.5})"), "hello"},
      {FakeReply::json(200, R"({"text":""})"), ""},
      {FakeReply::json(200, R"({"task":"transcribe"})"),
       "!Parse error: error decoding response body: missing field `text`"},
      {FakeReply::json(200, R"({"text":"a","text":"b"})"),
       "!Parse error: error decoding response body: duplicate field"},
      {FakeReply::json(200, R"({"text":"a"} trailing)"), "!Parse error: "},
      {FakeReply::json(200, R"({"text":null})"), "!Parse error: "},
      {FakeReply::text(200, "hello"), "!Parse error: "},
      {F::refusal(401), "!Invalid API key"},
      {F::refusal(429), "!Rate limited"},
      {FakeReply::text(500, "oops"), "!Provider error (500 Internal Server Error): oops"},
      {FakeReply::text(400, "bad \xff byte"), "!Provider error (400 Bad Request): bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    for (auto route : {ProviderRoute::OpenAiTranscription, ProviderRoute::GroqTranscription}) {
      // A queued reply goes out before the standing one and is used up by the single call below,
      // so no case leaks into the next.
      fake.enqueue(route, c.reply);
      const auto got =
          route == ProviderRoute::GroqTranscription
              ? run(groq_transcribe_audio(providers, cloud::provider_http_client(), "x", "a.wav"))
              : run(openai_transcribe_audio(providers, cloud::provider_http_client(), "x", "a.wav", "audio/wav"));
      // A failed ASSERT inside the helper leaves only the helper, so the remaining cases still
      // run.
      expect_outcome(got, c.want, c.reply.body);
    }
  }
}

TEST_F(ProviderTranscriptionTest, AContentTypeThatIsNotOneIsRefusedBeforeSending) {
  // In turn: nothing, no slash, no subtype, no type, a line break that would begin another header,
  // a parameter without a value, and a space inside the type.
  for (const char* refused :
       {"", "audio", "audio/", "/wav", "audio/wav\r\nX-Injected: 1", "audio/wav; q", "audi o/wav"}) {
    const auto got = run(openai_transcribe_audio(providers, cloud::provider_http_client(), "x", "a.wav", refused));
    ASSERT_FALSE(got) << refused;
    EXPECT_EQ(got.error().kind(), cloud::CloudError::Kind::ParseError) << refused;
  }
  // This has to stand before the accepted types, which do send requests.
  EXPECT_TRUE(fake.requests().empty());
  for (const char* accepted : {"audio/wav", "audio/ogg; codecs=opus", R"(audio/x-custom;name="a b")"})
    EXPECT_TRUE(run(openai_transcribe_audio(providers, cloud::provider_http_client(), "x", "a.wav", accepted)))
        << accepted;
}

}  // namespace
}  // namespace ql::providers::test
