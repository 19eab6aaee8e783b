/*
 * Builds WAV bytes in memory and sends audio to Groq or OpenAI through the provider clients. The
 * factory at the end hands out the one implementation behind the RemoteTranscriber interface,
 * whose two calls differ in their source: bytes already in memory or a file on disk. Each call
 * looks up the provider services again from the stored app handle, so the object holds no other
 * state between calls.
 */
#include "transcription/remote_transcriber.hpp"

#include <cstring>

#include "audio/pcm.hpp"
#include "cloud/http_clients.hpp"
#include "providers/provider_services.hpp"
#include "providers/provider_transcription.hpp"

namespace ql::transcription {

std::string_view remote_provider_name(RemoteSpeechProvider p) {
  return p == RemoteSpeechProvider::Groq ? "groq" : "openai";
}

// The layout is a fixed 44-byte header followed by the samples at 2 bytes each. One second, 16000
// samples, gives 32000 data bytes, a RIFF size of 32036 and a string of 32044 bytes. Empty input
// still yields a valid header with a data size of 0.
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
  // The RIFF size leaves out its own 8 bytes, the tag and this field: 44 - 8 = 36, plus the data.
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

class ProviderRemoteTranscriber final : public RemoteTranscriber {
 public:
  explicit ProviderRemoteTranscriber(platform::AppHandle app) : app_(app) {}

  Task<Result<std::string>> transcribe(RemoteSpeechProvider provider, std::string audio, std::string file_name,
                                       std::string model, std::optional<std::string> language) override {
    // Only the chosen branch of the conditional runs, so the arguments named in both branches are
    // moved from once.
    auto text =
        provider == RemoteSpeechProvider::Groq
            ? co_await providers::groq_transcribe_audio(*providers::wired_provider_services(app_), cloud::provider_http_client(), std::move(audio), std::move(file_name),
                  providers::GroqTranscriptionOptions{.model = std::move(model), .language = std::move(language)})
            : co_await providers::openai_transcribe_audio(*providers::wired_provider_services(app_), cloud::provider_http_client(), std::move(audio), std::move(file_name), "audio/wav",
                  providers::OpenAiTranscriptionOptions{.model = std::move(model), .language = std::move(language)});
    // The provider clients fail with their own error type, which is turned into the plain Error
    // this interface promises.
    if (!text) co_return std::unexpected(text.error().to_error());
    co_return std::move(*text);
  }

  Task<Result<std::string>> transcribe_file(RemoteSpeechProvider provider, std::filesystem::path file,
                                            std::string model, std::optional<std::string> language) override {
    auto text = provider == RemoteSpeechProvider::Groq
                    ? co_await providers::groq_transcribe_file(
                          *providers::wired_provider_services(app_), cloud::provider_http_client(), std::move(file),
                          {.model = std::move(model), .language = std::move(language), .prompt = std::nullopt})
                    : co_await providers::openai_transcribe_file(
                          *providers::wired_provider_services(app_), cloud::provider_http_client(), std::move(file),
                          {.model = std::move(model), .language = std::move(language), .prompt = std::nullopt});
    if (!text) co_return std::unexpected(text.error().to_error());
    co_return std::move(*text);
  }

 private:
  platform::AppHandle app_;
};

}  // namespace

std::shared_ptr<RemoteTranscriber> make_provider_remote_transcriber(platform::AppHandle app) {
  return std::make_shared<ProviderRemoteTranscriber>(app);
}

}  // namespace ql::transcription
