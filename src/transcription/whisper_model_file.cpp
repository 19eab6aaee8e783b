/*
 * Walks a model file from its first byte to its last and refuses it unless its structure matches
 * what its own header calls for. inspect_whisper_model_file reads through a ModelReader, which
 * stays within the measured size, and takes magic, dimensions, filter bank, vocabulary and tensors
 * in that order. The dimensions are bounded first, because expected_tensors turns them into the
 * table of names, shapes and types that the tensor headers are checked against. Tensor data is
 * stepped over, not read.
 */
#include "transcription/whisper_model_file.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace ql::transcription {

namespace {

constexpr std::uint32_t kModelMagic = 0x67676d6c;  // "ggml"
constexpr std::int32_t kFftBins = 201;
constexpr std::int32_t kQuantVersionFactor = 1000;
constexpr std::uint32_t kMaxTokenBytes = 1024;
constexpr std::int32_t kMaxNameBytes = 256;

// ggml's tensor types that whisper.cpp model files use: block size and
// bytes per block.
struct TensorType {
  std::int32_t id;
  // Elements are stored in whole blocks: with 32 and 18, 32 elements take 18 bytes, or 4.5 bits
  // each.
  std::int64_t block;
  std::int64_t block_bytes;
};
constexpr TensorType kF32{0, 1, 4};
constexpr TensorType kF16{1, 1, 2};
constexpr std::array<TensorType, 13> kTensorTypes{{
    kF32, kF16, {2, 32, 18}, {3, 32, 20}, {6, 32, 22}, {7, 32, 24}, {8, 32, 34},
    {10, 256, 84}, {11, 256, 110}, {12, 256, 144}, {13, 256, 176}, {14, 256, 210}, {9, 32, 36},
}};

std::optional<TensorType> tensor_type(std::int32_t id) {
  for (const auto& t : kTensorTypes)
    if (t.id == id) return t;
  return std::nullopt;
}

// The weight type a file's ftype stands for (ggml_ftype_to_ggml_type).
std::optional<TensorType> weight_type_for_ftype(std::int32_t ftype) {
  // Ftypes and tensor type ids are separate numberings: ftype 7 gives type 8, and ftype 8 gives
  // type 6.
  static const std::map<std::int32_t, std::int32_t> kFtypes = {
      {0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 8}, {8, 6}, {9, 7}, {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}};
  auto it = kFtypes.find(ftype);
  if (it == kFtypes.end()) return std::nullopt;
  return tensor_type(it->second);
}

struct ExpectedTensor {
  std::array<std::int64_t, 3> ne;
  TensorType type;
  bool seen = false;
};

// Keeps offset_ at or below size_: read and skip refuse a step past the end before taking it, so
// the unsigned subtraction in remaining() cannot wrap. After a failure the stream and offset_ may
// disagree, so the caller has to stop there.
class ModelReader {
 public:
  ModelReader(const std::filesystem::path& path, std::uintmax_t size) : in_(path, std::ios::binary), size_(size) {}
  bool open() const { return static_cast<bool>(in_); }
  std::uintmax_t offset() const { return offset_; }
  std::uintmax_t remaining() const { return size_ - offset_; }

  bool read(void* out, std::size_t n) {
    if (n > remaining()) return false;
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
    if (!in_) return false;
    offset_ += n;
    return true;
  }
  template <class T>
  bool value(T& out) {
    return read(&out, sizeof out);
  }
  bool skip(std::uintmax_t n) {
    // Seeking past the end of a file does not fail by itself; this test is what finds a truncated
    // block.
    if (n > remaining()) return false;
    in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
    if (!in_) return false;
    offset_ += n;
    return true;
  }

 private:
  std::ifstream in_;
  std::uintmax_t size_;
  std::uintmax_t offset_ = 0;
};

struct Hparams {
  std::int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state,
      n_text_head, n_text_layer, n_mels, ftype;
};

bool within(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }

Result<void> check_hparams(const Hparams& h) {
  if (!within(h.n_vocab, 51864, 52000)) return fail(fmt::format("unsupported vocabulary size {}", h.n_vocab));
  if (!within(h.n_audio_ctx, 1, 1500)) return fail(fmt::format("unsupported audio context {}", h.n_audio_ctx));
  if (!within(h.n_text_ctx, 1, 1024)) return fail(fmt::format("unsupported text context {}", h.n_text_ctx));
  // The widths must agree because expected_tensors sizes encoder and decoder tensors from
  // n_audio_state alone.
  if (h.n_audio_state != h.n_text_state || !within(h.n_audio_state, 1, 8192))
    return fail(fmt::format("unsupported widths {} and {}", h.n_audio_state, h.n_text_state));
  // The range tests stand first so that a head count of 0 never reaches the % operator. Width 384
  // passes with 6 heads and fails with 7, which leave a remainder of 6.
  if (!within(h.n_audio_head, 1, 64) || !within(h.n_text_head, 1, 64) || h.n_audio_state % h.n_audio_head != 0 ||
      h.n_text_state % h.n_text_head != 0)
    return fail("unsupported attention head count");
  if (!within(h.n_audio_layer, 1, 64) || !within(h.n_text_layer, 1, 64)) return fail("unsupported layer count");
  if (h.n_mels != 80 && h.n_mels != 128) return fail(fmt::format("unsupported mel band count {}", h.n_mels));
  return {};
}

// Every tensor whisper.cpp creates for these dimensions, as it creates them.
std::map<std::string, ExpectedTensor> expected_tensors(const Hparams& h, TensorType weight) {
  // The convolution weights are not quantised: they are F32 in an F32 file and F16 in the others.
  const TensorType conv = weight.id == kF32.id ? kF32 : kF16;
  const std::int64_t n = h.n_audio_state;
  std::map<std::string, ExpectedTensor> t;
  auto add = [&](const std::string& name, std::array<std::int64_t, 3> ne, TensorType type) {
    t.emplace(name, ExpectedTensor{ne, type});
  };
  auto attention = [&](const std::string& p) {
    add(p + "_ln.weight", {n, 1, 1}, kF32);
    add(p + "_ln.bias", {n, 1, 1}, kF32);
    add(p + ".query.weight", {n, n, 1}, weight);
    add(p + ".query.bias", {n, 1, 1}, kF32);
    // The key projection has a weight but no bias, so a file with a key.bias is refused as holding
    // an unknown tensor.
    add(p + ".key.weight", {n, n, 1}, weight);
    add(p + ".value.weight", {n, n, 1}, weight);
    add(p + ".value.bias", {n, 1, 1}, kF32);
    add(p + ".out.weight", {n, n, 1}, weight);
    add(p + ".out.bias", {n, 1, 1}, kF32);
  };
  auto mlp = [&](const std::string& p) {
    add(p + ".mlp_ln.weight", {n, 1, 1}, kF32);
    add(p + ".mlp_ln.bias", {n, 1, 1}, kF32);
    add(p + ".mlp.0.weight", {n, 4 * n, 1}, weight);
    add(p + ".mlp.0.bias", {4 * n, 1, 1}, kF32);
    add(p + ".mlp.2.weight", {4 * n, n, 1}, weight);
    add(p + ".mlp.2.bias", {n, 1, 1}, kF32);
  };
  add("encoder.positional_embedding", {n, h.n_audio_ctx, 1}, kF32);
  add("encoder.conv1.weight", {3, h.n_mels, n}, conv);
  // Convolution biases are {1, n, 1}, unlike the {n, 1, 1} of the other biases; shapes are
  // compared exactly, so the two are not interchangeable.
  add("encoder.conv1.bias", {1, n, 1}, kF32);
  add("encoder.conv2.weight", {3, n, n}, conv);
  add("encoder.conv2.bias", {1, n, 1}, kF32);
  add("encoder.ln_post.weight", {n, 1, 1}, kF32);
  add("encoder.ln_post.bias", {n, 1, 1}, kF32);
  for (std::int32_t l = 0; l < h.n_audio_layer; ++l) {
    const auto p = fmt::format("encoder.blocks.{}", l);
    attention(p + ".attn");
    mlp(p);
  }
  add("decoder.positional_embedding", {n, h.n_text_ctx, 1}, kF32);
  add("decoder.token_embedding.weight", {n, h.n_vocab, 1}, weight);
  add("decoder.ln.weight", {n, 1, 1}, kF32);
  add("decoder.ln.bias", {n, 1, 1}, kF32);
  for (std::int32_t l = 0; l < h.n_text_layer; ++l) {
    const auto p = fmt::format("decoder.blocks.{}", l);
    attention(p + ".attn");
    attention(p + ".cross_attn");
    mlp(p);
  }
  // The table has 11 entries plus 15 per encoder layer and 24 per decoder layer: 4 and 4 layers
  // give 11 + 60 + 96 = 167 tensors.
  return t;
}

}  // namespace

Result<WhisperModelFileInfo> inspect_whisper_model_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());
  ModelReader r(path, size);
  if (!r.open()) return fail(std::strerror(errno));
  const auto truncated = [] { return fail("the model file is truncated"); };

  std::uint32_t magic = 0;
  if (!r.value(magic) || magic != kModelMagic) return fail("not a whisper.cpp model file (bad magic)");
  Hparams h{};
  // The list follows the order of the numbers in the file; reordering it would put values into the
  // wrong dimensions.
  for (std::int32_t* v : {&h.n_vocab, &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head, &h.n_audio_layer,
                          &h.n_text_ctx, &h.n_text_state, &h.n_text_head, &h.n_text_layer, &h.n_mels, &h.ftype})
    if (!r.value(*v)) return truncated();
  // Has to precede any use of h: these bounds keep the tensor table small and the shape products
  // below within 64 bits.
  QL_TRY(check_hparams(h));
  // The remainder selects the type: 2007 gives ftype 7, hence type 8. The sign is tested
  // separately because -1000 leaves 0, which is a known ftype.
  const auto weight = weight_type_for_ftype(h.ftype % kQuantVersionFactor);
  if (h.ftype < 0 || !weight) return fail(fmt::format("unsupported weight type {}", h.ftype));

  std::int32_t filter_mels = 0, filter_bins = 0;
  if (!r.value(filter_mels) || !r.value(filter_bins)) return truncated();
  if (filter_mels != h.n_mels || filter_bins != kFftBins)
    return fail(fmt::format("the mel filter bank is {}x{}, expected {}x{}", filter_mels, filter_bins, h.n_mels,
                            kFftBins));
  if (!r.skip(static_cast<std::uintmax_t>(filter_mels) * filter_bins * 4)) return truncated();

  std::int32_t tokens = 0;
  if (!r.value(tokens)) return truncated();
  if (tokens < 0 || tokens > h.n_vocab) return fail(fmt::format("the vocabulary holds {} tokens", tokens));
  bool has_blank = false;
  std::string token;
  for (std::int32_t i = 0; i < tokens; ++i) {
    std::uint32_t len = 0;
    if (!r.value(len)) return truncated();
    // Checked before the resize, so a damaged length cannot ask for up to 4 GB.
    if (len > kMaxTokenBytes) return fail(fmt::format("token {} is {} bytes long", i, len));
    token.resize(len);
    if (len > 0 && !r.read(token.data(), len)) return truncated();
    if (token == " ") has_blank = true;
  }
  // whisper.cpp's decoder looks the lone blank up and stops the process
  // when it is missing.
  if (!has_blank) return fail("the vocabulary has no blank token");

  auto expected = expected_tensors(h, *weight);
  std::size_t seen = 0;
  // No tensor count is read; tensors follow one another to the end of the file. One to 11 stray
  // bytes there are too few for the three header numbers and count as truncation.
  while (r.remaining() > 0) {
    std::int32_t n_dims = 0, name_len = 0, type_id = 0;
    if (!r.value(n_dims) || !r.value(name_len) || !r.value(type_id)) return truncated();
    if (!within(n_dims, 1, 3)) return fail(fmt::format("a tensor has {} dimensions", n_dims));
    if (!within(name_len, 1, kMaxNameBytes)) return fail("a tensor name is too long");
    // Dimensions the header leaves out stay 1, so a one-dimensional 384 becomes {384, 1, 1} and
    // compares equal to the table's entry.
    std::array<std::int64_t, 3> ne{1, 1, 1};
    for (std::int32_t d = 0; d < n_dims; ++d) {
      std::int32_t v = 0;
      if (!r.value(v)) return truncated();
      if (v < 1) return fail("a tensor has an empty dimension");
      ne[static_cast<std::size_t>(d)] = v;
    }
    std::string name(static_cast<std::size_t>(name_len), '\0');
    if (!r.read(name.data(), name.size())) return truncated();
    auto it = expected.find(name);
    if (it == expected.end()) return fail(fmt::format("unknown tensor '{}'", name));
    if (it->second.seen) return fail(fmt::format("tensor '{}' appears twice", name));
    if (it->second.ne != ne) return fail(fmt::format("tensor '{}' has the wrong shape", name));
    if (it->second.type.id != type_id) return fail(fmt::format("tensor '{}' has the wrong type", name));
    const TensorType& t = it->second.type;
    // A row must be whole blocks: 384 elements make 12 blocks of 32 but one and a half of 256, so
    // a type with that block size fails here even though name, shape and type match the table.
    if (ne[0] % t.block != 0) return fail(fmt::format("tensor '{}' has the wrong shape", name));
    const std::int64_t elements = ne[0] * ne[1] * ne[2];
    if (elements > INT32_MAX) return fail(fmt::format("tensor '{}' is too large", name));
    // For type 8, a 384 x 51865 tensor has 19,916,160 elements in 622,380 blocks of 34 bytes, so
    // 21,160,920 bytes are skipped.
    if (!r.skip(static_cast<std::uintmax_t>(elements / t.block * t.block_bytes))) return truncated();
    it->second.seen = true;
    ++seen;
  }
  // Unknown and repeated names were refused above, so equal counts mean that every expected tensor
  // is there.
  if (seen != expected.size())
    return fail(fmt::format("the model file holds {} of its {} tensors", seen, expected.size()));

  WhisperModelFileInfo info;
  info.n_vocab = h.n_vocab;
  info.n_audio_layer = h.n_audio_layer;
  info.n_text_state = h.n_text_state;
  // False for 51864 alone, the one size below 51865 that check_hparams lets through.
  info.multilingual = h.n_vocab >= 51865;
  info.file_size = size;
  return info;
}

}  // namespace ql::transcription
