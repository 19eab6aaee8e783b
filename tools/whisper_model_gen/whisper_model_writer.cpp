#include "whisper_model_writer.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include <fmt/format.h>

namespace ql::tools {

namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676d6c;  // "ggml"
constexpr std::int32_t kTypeF32 = 0;
constexpr std::int32_t kTypeF16 = 1;
constexpr int kFftBins = 201;  // 1 + 400 / 2
constexpr double kSampleRate = 16000.0;
// A real model's weights have about this spread; it keeps every activation
// of the random layers well inside 16-bit float range.
constexpr float kWeightSpread = 0.02f;
// How strongly the crafted decoder prefers the next word: its logit ends
// up some 40 above every other token's, so greedy decoding at any
// temperature picks it and its log-probability stays near zero.
constexpr float kFinalNormGain = 5.0f;

std::uint16_t to_half(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xff) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7fffffu;
  if (exponent <= 0) {
    if (exponent < -10) return static_cast<std::uint16_t>(sign);
    mantissa |= 0x800000u;
    const int shift = 14 - exponent;
    std::uint32_t half = mantissa >> shift;
    if ((mantissa >> (shift - 1)) & 1u) ++half;  // round half up
    return static_cast<std::uint16_t>(sign | half);
  }
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
  std::uint32_t half = sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
  if (mantissa & 0x1000u) ++half;  // carries into the exponent when needed
  return static_cast<std::uint16_t>(half);
}

// whisper.cpp's special token numbers for a vocabulary of `n_vocab`.
struct SpecialTokens {
  std::int32_t eot;
  std::int32_t no_timestamps;
};

SpecialTokens special_tokens(std::int32_t n_vocab) {
  SpecialTokens t{50256, 50362};
  if (n_vocab >= 51865) {
    const std::int32_t languages = n_vocab - 51765 - 1;
    t.eot += 1;
    t.no_timestamps += languages - 98;
  }
  return t;
}

class ModelFile {
 public:
  ModelFile(const std::filesystem::path& path, bool f16, std::uint64_t seed)
      : out_(path, std::ios::binary | std::ios::trunc), f16_(f16), rng_(seed) {}

  bool good() const { return static_cast<bool>(out_); }

  void i32(std::int32_t v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void u32(std::uint32_t v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void f32(float v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_.write(s.data(), static_cast<std::streamsize>(s.size()));
  }

  // One tensor: `ne` in ggml's order (fastest dimension first), `big`
  // tensors in the weight type, the others in 32-bit floats.
  void tensor(const std::string& name, std::vector<std::int32_t> ne, bool big, const std::vector<float>& values) {
    const bool half = big && f16_;
    i32(static_cast<std::int32_t>(ne.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(half ? kTypeF16 : kTypeF32);
    for (auto n : ne) i32(n);
    out_.write(name.data(), static_cast<std::streamsize>(name.size()));
    if (half) {
      std::vector<std::uint16_t> h(values.size());
      for (std::size_t i = 0; i < values.size(); ++i) h[i] = to_half(values[i]);
      out_.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size() * 2));
    } else {
      out_.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    }
  }

  std::vector<float> random(std::size_t n) {
    std::normal_distribution<float> d(0.0f, kWeightSpread);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng_);
    return v;
  }
  static std::vector<float> filled(std::size_t n, float value) { return std::vector<float>(n, value); }

  bool finish() {
    out_.flush();
    out_.close();
    return !out_.fail();
  }

 private:
  std::ofstream out_;
  bool f16_;
  std::mt19937_64 rng_;
};

// Triangular filters on the mel scale from 0 Hz to 8 kHz over the 201 bins
// of a 400-point FFT at 16 kHz: what the log-mel front end expects.
std::vector<float> mel_filters(int n_mels) {
  auto to_mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
  auto to_hz = [](double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); };
  std::vector<double> edges(static_cast<std::size_t>(n_mels) + 2);
  const double top = to_mel(kSampleRate / 2);
  for (std::size_t i = 0; i < edges.size(); ++i) edges[i] = to_hz(top * static_cast<double>(i) / (n_mels + 1));
  std::vector<float> f(static_cast<std::size_t>(n_mels) * kFftBins, 0.0f);
  for (int m = 0; m < n_mels; ++m) {
    const double lo = edges[m], mid = edges[m + 1], hi = edges[m + 2];
    for (int k = 0; k < kFftBins; ++k) {
      const double hz = k * kSampleRate / 400.0;
      double w = 0;
      if (hz > lo && hz <= mid) w = (hz - lo) / (mid - lo);
      else if (hz > mid && hz < hi) w = (hi - hz) / (hi - mid);
      f[static_cast<std::size_t>(m) * kFftBins + k] = static_cast<float>(w * 2.0 / (hi - lo));
    }
  }
  return f;
}

void write_attention(ModelFile& f, const std::string& prefix, std::int32_t n, bool zero_output) {
  const auto nn = static_cast<std::size_t>(n) * n;
  f.tensor(prefix + "_ln.weight", {n}, false, ModelFile::filled(n, 1.0f));
  f.tensor(prefix + "_ln.bias", {n}, false, ModelFile::filled(n, 0.0f));
  f.tensor(prefix + ".query.weight", {n, n}, true, f.random(nn));
  f.tensor(prefix + ".query.bias", {n}, false, ModelFile::filled(n, 0.0f));
  f.tensor(prefix + ".key.weight", {n, n}, true, f.random(nn));
  f.tensor(prefix + ".value.weight", {n, n}, true, f.random(nn));
  f.tensor(prefix + ".value.bias", {n}, false, ModelFile::filled(n, 0.0f));
  f.tensor(prefix + ".out.weight", {n, n}, true, zero_output ? ModelFile::filled(nn, 0.0f) : f.random(nn));
  f.tensor(prefix + ".out.bias", {n}, false, ModelFile::filled(n, 0.0f));
}

// The feed-forward block. `next` (crafted decoders only): fc1 copies the
// normalised input, fc2 sends axis i to axis next[i] with weight 1, and
// nothing else reaches the residual stream.
void write_mlp(ModelFile& f, const std::string& prefix, std::int32_t n, const std::vector<int>* next,
               bool zero_output) {
  const auto n4 = static_cast<std::size_t>(n) * 4;
  f.tensor(prefix + ".mlp_ln.weight", {n}, false, ModelFile::filled(n, 1.0f));
  f.tensor(prefix + ".mlp_ln.bias", {n}, false, ModelFile::filled(n, 0.0f));
  std::vector<float> fc1, fc2;
  if (next) {
    fc1.assign(n4 * n, 0.0f);  // 4n rows of n
    for (std::int32_t i = 0; i < n; ++i) fc1[static_cast<std::size_t>(i) * n + i] = 1.0f;
    fc2.assign(n4 * n, 0.0f);  // n rows of 4n
    for (std::size_t i = 0; i < next->size(); ++i)
      if ((*next)[i] >= 0) fc2[static_cast<std::size_t>((*next)[i]) * n4 + i] = 1.0f;
  } else {
    fc1 = f.random(n4 * n);
    fc2 = zero_output ? ModelFile::filled(n4 * n, 0.0f) : f.random(n4 * n);
  }
  f.tensor(prefix + ".mlp.0.weight", {n, static_cast<std::int32_t>(n4)}, true, fc1);
  f.tensor(prefix + ".mlp.0.bias", {static_cast<std::int32_t>(n4)}, false, ModelFile::filled(n4, 0.0f));
  f.tensor(prefix + ".mlp.2.weight", {static_cast<std::int32_t>(n4), n}, true, fc2);
  f.tensor(prefix + ".mlp.2.bias", {n}, false, ModelFile::filled(n, 0.0f));
}

}  // namespace

WhisperModelShape test_model_shape(bool multilingual) {
  WhisperModelShape s;
  s.n_vocab = multilingual ? 51865 : 51864;
  return s;
}

WhisperModelShape tiny_model_shape() {
  WhisperModelShape s;
  s.n_audio_state = s.n_text_state = 384;
  s.n_audio_head = s.n_text_head = 6;
  s.n_audio_layer = s.n_text_layer = 4;
  return s;
}

WhisperModelShape base_model_shape() {
  WhisperModelShape s;
  s.n_audio_state = s.n_text_state = 512;
  s.n_audio_head = s.n_text_head = 8;
  s.n_audio_layer = s.n_text_layer = 6;
  return s;
}

std::vector<std::string> numbered_words(int count) {
  std::vector<std::string> words;
  for (int i = 1; i <= count; ++i) words.push_back(fmt::format("w{}", i));
  return words;
}

Result<void> write_whisper_model(const std::filesystem::path& path, const WhisperModelSpec& spec) {
  const auto& s = spec.shape;
  if (s.n_audio_state != s.n_text_state) return fail("the audio and text widths must be equal");
  if (s.n_vocab < 51864) return fail("a Whisper vocabulary holds at least 51864 tokens");
  const std::int32_t n = s.n_text_state;
  const bool crafted = !spec.words.empty();
  if (crafted && static_cast<std::int32_t>(spec.words.size()) > n - 3)
    return fail(fmt::format("at most {} words fit a decoder {} wide", n - 3, n));

  ModelFile f(path, spec.f16, spec.seed);
  if (!f.good()) return fail(fmt::format("cannot create {}: {}", path.string(), std::strerror(errno)));

  f.u32(kGgmlMagic);
  for (std::int32_t v : {s.n_vocab, s.n_audio_ctx, s.n_audio_state, s.n_audio_head, s.n_audio_layer, s.n_text_ctx,
                         s.n_text_state, s.n_text_head, s.n_text_layer, s.n_mels})
    f.i32(v);
  f.i32(spec.f16 ? 1 : 0);  // ftype

  f.i32(s.n_mels);
  f.i32(kFftBins);
  for (float v : mel_filters(s.n_mels)) f.f32(v);

  // The text tokens; whisper.cpp names the special ones after them itself.
  const SpecialTokens special = special_tokens(s.n_vocab);
  constexpr std::int32_t kFirstWordToken = 1000;
  // A window's timestamps, 0.02 s apart: 30.00 s is the last.
  constexpr std::int32_t kWindowTimestamps = 1500;
  // whisper.cpp's decoder looks up the lone blank (GPT-2's token 220).
  constexpr std::int32_t kBlankToken = 220;
  f.i32(special.eot);
  for (std::int32_t id = 0; id < special.eot; ++id) {
    const std::int32_t word = id - kFirstWordToken;
    if (crafted && word >= 0 && word < static_cast<std::int32_t>(spec.words.size()))
      f.text(" " + spec.words[static_cast<std::size_t>(word)]);
    else if (id == kBlankToken && spec.blank_token)
      f.text(" ");
    else
      f.text(fmt::format("t{}", id));
  }

  // Encoder: random throughout.
  const auto ns = static_cast<std::size_t>(n);
  f.tensor("encoder.positional_embedding", {n, s.n_audio_ctx}, false, f.random(ns * s.n_audio_ctx));
  f.tensor("encoder.conv1.weight", {3, s.n_mels, n}, true, f.random(3u * s.n_mels * ns));
  f.tensor("encoder.conv1.bias", {1, n}, false, ModelFile::filled(ns, 0.0f));
  f.tensor("encoder.conv2.weight", {3, n, n}, true, f.random(3u * ns * ns));
  f.tensor("encoder.conv2.bias", {1, n}, false, ModelFile::filled(ns, 0.0f));
  f.tensor("encoder.ln_post.weight", {n}, false, ModelFile::filled(ns, 1.0f));
  f.tensor("encoder.ln_post.bias", {n}, false, ModelFile::filled(ns, 0.0f));
  for (std::int32_t l = 0; l < s.n_audio_layer; ++l) {
    const std::string p = fmt::format("encoder.blocks.{}", l);
    write_attention(f, p + ".attn", n, false);
    write_mlp(f, p, n, nullptr, false);
  }

  // Decoder.
  std::vector<float> embedding;
  std::vector<int> next;
  if (crafted) {
    // Axis 0: the prompt's last token, or the timestamp a run with
    // timestamps starts with (the engine picks one of the first second's
    // when nothing else stands out); axes 1..k: the words; k+1: the
    // window's closing timestamp (30.00 s), which a run with timestamps
    // says after the last word, and end-of-text in a run without them,
    // where timestamps are never said; k+2: end-of-text after the closing
    // timestamp. A window that ended at its last word instead, without a
    // closing timestamp, would fail every decoding but at the end of the
    // audio: the engine decodes it again at each higher temperature.
    const int k = static_cast<int>(spec.words.size());
    embedding.assign(static_cast<std::size_t>(s.n_vocab) * ns, 0.0f);
    auto point = [&](std::int32_t token, int axis, float weight = 1.0f) {
      embedding[static_cast<std::size_t>(token) * ns + axis] = weight;
    };
    point(special.no_timestamps, 0);
    // The first second's timestamps (0.02 s apart), the only ones a run may start with.
    for (std::int32_t t = special.no_timestamps + 1; t <= special.no_timestamps + 51 && t < s.n_vocab; ++t)
      point(t, 0);
    for (int w = 0; w < k; ++w) point(kFirstWordToken + w, w + 1);
    const std::int32_t closing = special.no_timestamps + 1 + kWindowTimestamps;
    if (closing < s.n_vocab) point(closing, k + 1);
    // Below the closing timestamp on its axis, far above every word.
    point(special.eot, k + 1, 0.9f);
    point(special.eot, k + 2);
    next.assign(ns, -1);
    for (int axis = 0; axis <= k + 1; ++axis) next[static_cast<std::size_t>(axis)] = axis + 1;
  } else {
    embedding = f.random(static_cast<std::size_t>(s.n_vocab) * ns);
  }
  f.tensor("decoder.positional_embedding", {n, s.n_text_ctx}, false,
           crafted ? ModelFile::filled(ns * s.n_text_ctx, 0.0f) : f.random(ns * s.n_text_ctx));
  f.tensor("decoder.token_embedding.weight", {n, s.n_vocab}, true, embedding);
  f.tensor("decoder.ln.weight", {n}, false, ModelFile::filled(ns, crafted ? kFinalNormGain : 1.0f));
  f.tensor("decoder.ln.bias", {n}, false, ModelFile::filled(ns, 0.0f));
  for (std::int32_t l = 0; l < s.n_text_layer; ++l) {
    const std::string p = fmt::format("decoder.blocks.{}", l);
    write_attention(f, p + ".attn", n, crafted);
    write_attention(f, p + ".cross_attn", n, crafted);
    const bool last = l == s.n_text_layer - 1;
    write_mlp(f, p, n, crafted && last ? &next : nullptr, crafted);
  }
  if (!f.finish()) return fail(fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
  return {};
}

}  // namespace ql::tools
