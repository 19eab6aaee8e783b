#include "transcription/remote_transcriber.hpp"

#include <cstring>

#include <fmt/format.h>
#include "core/nlohmann.hpp"
#include "json/outside.hpp"

#include "audio/pcm.hpp"

namespace ql::transcription {

std::string_view remote_provider_name(RemoteSpeechProvider p) {
  return p == RemoteSpeechProvider::Groq ? "groq" : "openai";
}

std::string encode_wav_pcm16_mono16k(std::span<const float> samples) {
  const auto pcm = audio::f32_to_pcm16_bytes(samples);
  std::string out;
  out.reserve(44 + pcm.size());
  auto u32 = [&](std::uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);  // little-endian host
    out.append(b, 4);
  };
  auto u16 = [&](std::uint16_t v) {
    char b[2];
    std::memcpy(b, &v, 2);
    out.append(b, 2);
  };
  const auto data_size = static_cast<std::uint32_t>(pcm.size());
  out += "RIFF";
  u32(36 + data_size);
  out += "WAVEfmt ";
  u32(16);
  u16(1);          // PCM
  u16(1);          // mono
  u32(16000);      // rate
  u32(16000 * 2);  // bytes per second
  u16(2);          // block align
  u16(16);         // bits
  out += "data";
  u32(data_size);
  out.append(reinterpret_cast<const char*>(pcm.data()), pcm.size());
  return out;
}

namespace {

class HttpRemoteTranscriber final : public RemoteTranscriber {
 public:
  HttpRemoteTranscriber(net::HttpClient client, ApiKeyLookup key) : client_(std::move(client)), key_(std::move(key)) {}

  Task<Result<std::string>> transcribe(RemoteSpeechProvider provider, std::string audio, std::string file_name,
                                       std::string model, std::optional<std::string> language) override {
    auto key = key_ ? key_(provider) : fail(fmt::format("No API key configured for {}", remote_provider_name(provider)));
    if (!key) co_return std::unexpected(key.error());
    net::HttpRequest req;
    req.method = "POST";
    req.url = provider == RemoteSpeechProvider::Groq ? "https://api.groq.com/openai/v1/audio/transcriptions"
                                                     : "https://api.openai.com/v1/audio/transcriptions";
    req.headers.add("Authorization", "Bearer " + *key);
    net::Multipart parts;
    parts.push_back({"file", std::move(audio), std::move(file_name), std::string("audio/wav")});
    parts.push_back({"model", std::move(model), std::nullopt, std::nullopt});
    if (language) parts.push_back({"language", *language, std::nullopt, std::nullopt});
    parts.push_back({"response_format", std::string("json"), std::nullopt, std::nullopt});
    req.body = std::move(parts);
    req.total_timeout = std::chrono::seconds(60);
    auto res = co_await client_.send(std::move(req));
    if (!res) co_return fail(res.error().message);
    auto body = co_await res->text(std::size_t{4} * 1024 * 1024);
    if (!body) co_return fail(body.error().message);
    if (res->status() != 200) co_return fail(fmt::format("{} answered status {}", remote_provider_name(provider), res->status()));
    auto j = json::parse_outside(*body);
    if (!j || !j->is_object() || !j->contains("text") || !(*j)["text"].is_string())
      co_return fail("unexpected transcription answer");
    co_return (*j)["text"].get<std::string>();
  }

 private:
  net::HttpClient client_;
  ApiKeyLookup key_;
};

}  // namespace

std::shared_ptr<RemoteTranscriber> make_http_remote_transcriber(net::HttpClient client, ApiKeyLookup api_key) {
  return std::make_shared<HttpRemoteTranscriber>(std::move(client), std::move(api_key));
}

}  // namespace ql::transcription
