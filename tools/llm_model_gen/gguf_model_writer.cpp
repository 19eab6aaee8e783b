/*
 * Writes a GGUF file holding a llama model with random weights and a vocabulary of numbered words
 * plus the pieces of the words in the spec. The vocabulary is settled first, since its size and
 * the place of the word pieces shape both the token lists and the output head. Next a plan of all
 * tensors fixes their sizes and offsets, which the header states before any weight exists. The
 * weights are then drawn and written row by row in plan order, so one seeded generator gives the
 * same sequence for the same spec.
 */
#include "gguf_model_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace ql::tools {

namespace {

constexpr std::uint32_t kGgufVersion = 3;
constexpr std::uint64_t kAlignment = 32;
// After <unk>, <s>, </s>, the 256 bytes and "▁w", the piece every word is
// merged from (the tokenizer builds a word only through pieces it knows:
// "▁w", "▁w1", "▁w12", ...).
constexpr std::uint32_t kWordStem = 259;
// Index of "▁w0"; the number in a word is its index less this, so 272 is "▁w12".
constexpr std::uint32_t kFirstWord = 260;

// GGUF metadata value types.
enum class Kv : std::uint32_t { U32 = 4, I32 = 5, F32 = 6, Bool = 7, String = 8, Array = 9 };

// ggml tensor types.
enum class Ggml : std::uint32_t { F32 = 0, F16 = 1, Q4_K = 12, Q6_K = 14 };

// Bytes per block of 256 weights, and where a block's 16-bit float scales sit.
struct BlockLayout {
  // The two K-quant layouts add up as 2 + 2 + 12 + 128 = 144 bytes and 128 + 64 + 16 + 2 = 210,
  // which puts the last one's d at 208.
  std::size_t bytes;
  std::vector<std::size_t> half_offsets;
};
BlockLayout block_layout(Ggml type) {
  switch (type) {
    case Ggml::Q4_K:  // d, dmin, scales[12], qs[128]
      return {144, {0, 2}};
    case Ggml::Q6_K:  // ql[128], qh[64], scales[16], d
      return {210, {208}};
    default:
      // Float types have no blocks; row_bytes() and the write loop deal with them before they
      // would ask for a layout.
      return {0, {}};
  }
}

// The cast rounds to the nearest half-precision value and bit_cast keeps its bits: 1.0f becomes
// 0x3C00.
std::uint16_t half_bits(float value) { return std::bit_cast<std::uint16_t>(static_cast<_Float16>(value)); }

// A small fast generator: the weights need no quality, only speed and a
// fixed sequence per seed.
class Random {
 public:
  // An xorshift state of zero would stay zero for ever; the added constant gives seed 0 a nonzero
  // start.
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Uniform in [-1, 1).
  float symmetric() { return static_cast<float>(static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0); }

 private:
  std::uint64_t state_;
};

struct TensorPlan {
  std::string name;
  // A weight of {n_embd, n_vocab} is thus n_vocab rows of n_embd values, one row per token.
  std::vector<std::uint64_t> ne;  // fastest dimension first
  Ggml type;
  // Fills one row of ne[0] values (row index given) in 32-bit floats; the
  // quantized types are filled with random blocks instead.
  std::function<void(std::uint64_t row, float* out)> fill;
  // Rows before `zero_rows` and from `zero_rows_from` on are all zero (the
  // output head's rows of the tokens that never come out).
  std::uint64_t zero_rows = 0;
  // The default lies beyond any row number, so a plan that leaves both limits alone has no zero
  // rows.
  std::uint64_t zero_rows_from = UINT64_MAX;
  // Counted from the start of the data section, not of the file; set once all tensors are planned.
  std::uint64_t offset = 0;

  // Product of all dimensions but the first; a one-dimensional norm tensor is a single row.
  std::uint64_t rows() const {
    std::uint64_t n = 1;
    for (std::size_t i = 1; i < ne.size(); ++i) n *= ne[i];
    return n;
  }
  std::uint64_t row_bytes() const {
    switch (type) {
      case Ggml::F32:
        return ne[0] * 4;
      case Ggml::F16:
        return ne[0] * 2;
      default:
        // Whole blocks only: a Q4_K row of 2048 weights is 8 blocks, 1152 bytes. The division
        // would drop a remainder, so check_shape() insists on widths divisible by 256 for the
        // quantized type.
        return ne[0] / 256 * block_layout(type).bytes;
    }
  }
  std::uint64_t bytes() const { return row_bytes() * rows(); }
};

// Rounds up to the next multiple of 32: 33 becomes 64, and 64 stays 64.
std::uint64_t aligned(std::uint64_t n) { return (n + kAlignment - 1) / kAlignment * kAlignment; }

class GgufFile {
 public:
  explicit GgufFile(const std::filesystem::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}
  bool good() const { return static_cast<bool>(out_); }
  // tellp() gives -1 on a failed stream, which turns into the largest 64-bit value here; pad_to()
  // then stops at once instead of looping.
  std::uint64_t position() { return static_cast<std::uint64_t>(out_.tellp()); }

  // Writes the value in the host's byte order and at the exact width of T, so the argument's type
  // is part of the file format. Callers name T where the expression's own type might differ in
  // width.
  template <class T>
  void raw(T value) {
    out_.write(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void bytes(const void* data, std::size_t size) { out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)); }
  // Strings are a 64-bit byte count and the bytes, without a terminating zero.
  void text(const std::string& s) {
    raw<std::uint64_t>(s.size());
    bytes(s.data(), s.size());
  }
  void key(const std::string& name, Kv type) {
    // Each metadata entry passes through here once, which is what makes the number for
    // patch_count() right; array elements are not counted.
    ++keys_;
    text(name);
    raw(static_cast<std::uint32_t>(type));
  }
  void kv_u32(const std::string& name, std::uint32_t v) {
    key(name, Kv::U32);
    raw(v);
  }
  void kv_f32(const std::string& name, float v) {
    key(name, Kv::F32);
    raw(v);
  }
  void kv_bool(const std::string& name, bool v) {
    key(name, Kv::Bool);
    raw(static_cast<std::uint8_t>(v ? 1 : 0));
  }
  void kv_text(const std::string& name, const std::string& v) {
    key(name, Kv::String);
    text(v);
  }
  // Writes only the head: the caller must follow it with exactly `count` elements of the stated
  // type, or a reader takes the following bytes for something else.
  void array_head(const std::string& name, Kv element, std::uint64_t count) {
    key(name, Kv::Array);
    raw(static_cast<std::uint32_t>(element));
    raw(count);
  }
  // Writes the number of metadata entries written so far at `at`.
  void patch_count(std::uint64_t at) {
    // The end is remembered and restored, so that later writes append rather than run over the
    // header.
    const auto end = out_.tellp();
    out_.seekp(static_cast<std::streamoff>(at));
    raw(keys_);
    out_.seekp(end);
  }
  // Adds zeros in chunks of at most 32 bytes; does nothing when the position is already at or past
  // the target.
  void pad_to(std::uint64_t target) {
    static const char zeros[kAlignment] = {};
    while (position() < target) bytes(zeros, std::min<std::uint64_t>(kAlignment, target - position()));
  }

 private:
  std::ofstream out_;
  std::uint64_t keys_ = 0;
};

std::string token_text(std::uint32_t index) {
  if (index == 0) return "<unk>";
  if (index == 1) return "<s>";
  if (index == 2) return "</s>";
  // The byte tokens start at index 3: 3 is "<0x00>", 68 is "<0x41>" and 258 is "<0xFF>".
  if (index < kWordStem) return fmt::format("<0x{:02X}>", index - 3);
  if (index == kWordStem) return "\xE2\x96\x81w";  // "▁w"
  return fmt::format("\xE2\x96\x81w{}", index - kFirstWord);  // "▁w" and the number
}

// Letters of any script (a word's bytes outside ASCII are taken as its
// letters), digits and apostrophes.
bool plain_word(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' ||
           static_cast<unsigned char>(c) >= 0x80;
  });
}

// The pieces that make each word one token: the tokenizer joins two
// neighbouring pieces only when the joined text is itself in the
// vocabulary, so every opening of the word is a piece too ("▁l", "▁la",
// ... "▁launch"). Each word comes as it is and capitalised, after a space
// ("▁") and without one (after a line break or a bracket), as a real
// vocabulary holds it; "▁" alone serves a space before punctuation. None
// repeats a piece of the numbered words.
std::vector<std::string> word_pieces(const std::vector<std::string>& words) {
  const std::string space = "\xE2\x96\x81";
  std::vector<std::string> pieces;
  // "▁w" already has its own place at kWordStem, so it counts as seen from the start.
  std::set<std::string> seen{space + "w"};
  auto add = [&](std::string piece) {
    // The set drops repeats while the vector keeps the order of first appearance. That order
    // decides the token indices and, through them, the scores.
    if (seen.insert(piece).second) pieces.push_back(std::move(piece));
  };
  if (!words.empty()) add(space);
  for (const auto& word : words) {
    // A word with a space, a hyphen or other ASCII punctuation is left out without an error.
    if (!plain_word(word)) continue;
    std::string capital = word;
    // Only an ASCII first letter changes. For "Monday" or a word that starts with "é" both forms
    // are equal, and the second adds nothing.
    if (capital[0] >= 'a' && capital[0] <= 'z') capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
    // Openings end at a character's end: the tokenizer joins whole
    // characters.
    for (const std::string& form : {word, capital})
      for (std::size_t n = 1; n <= form.size(); ++n) {
        // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut before it would split
        // that character: with "é" (two bytes) n = 1 is skipped and n = 2 is added.
        if (n < form.size() && (static_cast<unsigned char>(form[n]) & 0xC0) == 0x80) continue;
        add(space + form.substr(0, n));
        // For the single word "to" the result is "▁", "▁t", "t", "▁to", "to", "▁T", "T", "▁To",
        // "To": nine pieces.
        add(form.substr(0, n));
      }
  }
  return pieces;
}

// The ranges must match those of token_text(). The words' pieces at the end of the vocabulary
// count as normal tokens, like the numbered words.
std::int32_t token_type(std::uint32_t index) {
  if (index == 0) return 2;              // unknown
  if (index <= 2) return 3;              // control
  if (index < kWordStem) return 6;       // byte
  return 1;                              // normal
}

Result<void> check_shape(const LlamaModelSpec& spec, std::size_t word_pieces) {
  const auto& s = spec.shape;
  // Leaves at least 41 numbered words between the fixed tokens and the words' pieces: without
  // pieces the smallest vocabulary is 301. It also keeps the subtraction that finds the first
  // piece from wrapping below zero.
  if (s.n_vocab <= kFirstWord + 40 + word_pieces)
    return fail(fmt::format("the vocabulary needs more than {} entries (it has {})", kFirstWord + 40 + word_pieces,
                            s.n_vocab));
  // The zero tests come first because the remainders after them, and the division in the Q4_K_M
  // test below, would otherwise divide by zero.
  if (s.n_head == 0 || s.n_head_kv == 0 || s.n_embd % s.n_head != 0 || s.n_head % s.n_head_kv != 0)
    return fail("n_embd must divide into n_head heads, and n_head into n_head_kv groups");
  if (s.n_layer == 0 || s.n_ff == 0) return fail("the model needs at least one layer and a feed-forward width");
  if (spec.type == WeightType::Q4_K_M && (s.n_embd % 256 != 0 || s.n_ff % 256 != 0 || (s.n_embd / s.n_head * s.n_head_kv) % 256 != 0))
    return fail("Q4_K_M needs n_embd, n_ff and the key/value width divisible by 256");
  return {};
}

}  // namespace

// Built on the first call and shared by all callers for the rest of the program's run, hence the
// const reference.
const std::vector<std::string>& common_english_words() {
  // clang-format off
  static const std::vector<std::string> words{
    "the", "of", "and", "to", "a", "in", "is", "you", "that", "it", "he", "was", "for", "on", "are", "as", "with",
    "his", "they", "I", "at", "be", "this", "have", "from", "or", "one", "had", "by", "word", "but", "not", "what",
    "all", "were", "we", "when", "your", "can", "said", "there", "use", "an", "each", "which", "she", "do", "how",
    "their", "if", "will", "up", "other", "about", "out", "many", "then", "them", "these", "so", "some", "her",
    "would", "make", "like", "him", "into", "time", "has", "look", "two", "more", "write", "go", "see", "number",
    "no", "way", "could", "people", "my", "than", "first", "water", "been", "call", "who", "oil", "its", "now",
    "find", "long", "down", "day", "did", "get", "come", "made", "may", "part", "over", "new", "sound", "take",
    "only", "little", "work", "know", "place", "year", "live", "me", "back", "give", "most", "very", "after", "thing",
    "our", "just", "name", "good", "sentence", "man", "think", "say", "great", "where", "help", "through", "much",
    "before", "line", "right", "too", "mean", "old", "any", "same", "tell", "boy", "follow", "came", "want", "show",
    "also", "around", "form", "three", "small", "set", "put", "end", "does", "another", "well", "large", "must",
    "big", "even", "such", "because", "turn", "here", "why", "ask", "went", "men", "read", "need", "land",
    "different", "home", "us", "move", "try", "kind", "hand", "picture", "again", "change", "off", "play", "spell",
    "air", "away", "animal", "house", "point", "page", "letter", "mother", "answer", "found", "study", "still",
    "learn", "should", "world", "high", "every", "near", "add", "food", "between", "own", "below", "country", "plant",
    "last", "school", "father", "keep", "tree", "never", "start", "city", "earth", "eye", "light", "thought", "head",
    "under", "story", "saw", "left", "few", "while", "along", "might", "close", "something", "seem", "next", "hard",
    "open", "example", "begin", "life", "always", "those", "both", "paper", "together", "got", "group", "often",
    "run", "important", "until", "children", "side", "feet", "car", "mile", "night", "walk", "white", "sea", "began",
    "grow", "took", "river", "four", "carry", "state", "once", "book", "hear", "stop", "without", "second", "later",
    "miss", "idea", "enough", "eat", "face", "watch", "far", "really", "almost", "let", "above", "girl", "sometimes",
    "mountain", "cut", "young", "talk", "soon", "list", "song", "being", "leave", "family", "team", "meeting",
    "launch", "today", "tomorrow", "week", "email", "message", "send", "project", "plan", "update", "please",
    "thanks", "yes", "okay",
    "whole", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday",
  };
  // clang-format on
  return words;
}

// The shape is whatever the members of LlamaModelShape default to, so a change of those defaults
// changes it too.
LlamaModelShape test_llama_shape() { return {}; }

// Heads are 2048 / 32 = 64 wide and the key/value width is 64 * 4 = 256. With n_ff = 22 * 256 this
// shape meets the divisibility rule of Q4_K_M as well.
LlamaModelShape tinyllama_shape() {
  return {.n_vocab = 32000, .n_ctx_train = 2048, .n_embd = 2048, .n_layer = 22, .n_head = 32, .n_head_kv = 4,
          .n_ff = 5632};
}

// Matches the exact lower-case name; any other gives nullopt. The doubled backslashes leave a
// backslash and an "n" in the text, which the template engine, not C++, turns into a line break.
std::optional<std::string> known_chat_template(std::string_view family) {
  if (family == "chatml")
    return "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + message['content'] + "
           "'<|im_end|>' + '\\n'}}{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}"
           "{% endif %}";
  if (family == "zephyr")
    return "{% for message in messages %}{% if message['role'] == 'user' %}{{ '<|user|>\\n' + message['content'] + "
           "eos_token }}{% elif message['role'] == 'system' %}{{ '<|system|>\\n' + message['content'] + eos_token }}"
           "{% elif message['role'] == 'assistant' %}{{ '<|assistant|>\\n'  + message['content'] + eos_token }}"
           "{% endif %}{% if loop.last and add_generation_prompt %}{{ '<|assistant|>' }}{% endif %}{% endfor %}";
  return std::nullopt;
}

// The text of a numbered word's token, with a plain space for "▁": 260 gives " w0". The index must
// be at least kFirstWord, as the unsigned subtraction would wrap below it.
std::string llama_model_word(std::uint32_t index) { return fmt::format(" w{}", index - kFirstWord); }

Result<void> write_llama_model(const std::filesystem::path& path, const LlamaModelSpec& spec) {
  const std::vector<std::string> pieces = word_pieces(spec.words);
  // Must come before first_piece is computed, which relies on the vocabulary being larger than the
  // number of pieces.
  QL_TRY(check_shape(spec, pieces.size()));
  const auto& s = spec.shape;
  // The words' pieces take the vocabulary's last entries.
  const std::uint32_t first_piece = s.n_vocab - static_cast<std::uint32_t>(pieces.size());
  // With 32000 entries and nine pieces, first_piece is 31991: token 31990 is still a numbered word
  // and 31991 is pieces[0].
  auto text_of = [&](std::uint32_t i) { return i < first_piece ? token_text(i) : pieces[i - first_piece]; };
  const std::uint32_t head_dim = s.n_embd / s.n_head;
  const std::uint64_t n_embd_kv = static_cast<std::uint64_t>(head_dim) * s.n_head_kv;
  const bool quantized = spec.type == WeightType::Q4_K_M;
  const Ggml layer_type = quantized ? Ggml::Q4_K : spec.type == WeightType::F16 ? Ggml::F16 : Ggml::F32;
  // The quantized model mixes types: Q6_K for the output head, Q4_K for the other matrices. The
  // norm tensors are F32 in every model.
  const Ggml head_type = quantized ? Ggml::Q6_K : layer_type;

  // All tensors draw from this one generator, so adding, moving or resizing a tensor changes the
  // weights of those written after it. The fill functions hold a reference to it and must not
  // outlive this call.
  Random rng(spec.seed);
  // A real model's spread: each projection keeps its input's scale.
  auto random_rows = [&rng](float spread) {
    // Runs only when a row is about to be written; planning a tensor draws no numbers and holds no
    // weights.
    return [&rng, spread](std::uint64_t, float* out, std::uint64_t n) {
      for (std::uint64_t i = 0; i < n; ++i) out[i] = rng.symmetric() * spread;
    };
  };
  std::vector<TensorPlan> tensors;
  auto add = [&](std::string name, std::vector<std::uint64_t> ne, Ggml type,
                 std::function<void(std::uint64_t, float*, std::uint64_t)> fill) {
    // Read before `ne` is moved into the plan; the wrapper hands it to the fill function as the
    // row length.
    const std::uint64_t width = ne[0];
    tensors.push_back({std::move(name), std::move(ne), type,
                       [fill = std::move(fill), width](std::uint64_t row, float* out) { fill(row, out, width); }});
  };
  auto ones = [](std::uint64_t, float* out, std::uint64_t n) { std::fill(out, out + n, 1.0f); };
  // A sum over n inputs grows with the square root of n, which this factor cancels: about 0.022
  // for 2048 inputs. ffn_down reads n_ff values rather than n_embd, hence its own spread.
  const float spread_in = 1.0f / std::sqrt(static_cast<float>(s.n_embd));
  const float spread_ff = 1.0f / std::sqrt(static_cast<float>(s.n_ff));

  add("token_embd.weight", {s.n_embd, s.n_vocab}, layer_type, random_rows(1.0f));
  add("output_norm.weight", {s.n_embd}, Ggml::F32, ones);
  // The output head: words only (see the header).
  add("output.weight", {s.n_embd, s.n_vocab}, head_type,
      [&rng, first_piece](std::uint64_t row, float* out, std::uint64_t n) {
        // A zero row gives its token a score of 0 whatever the model's state, and draws nothing
        // from the generator.
        const bool zero = row < kFirstWord || row >= first_piece;
        for (std::uint64_t i = 0; i < n; ++i) out[i] = zero ? 0.0f : rng.symmetric();
      });
  // The same limits again for the quantized head, whose rows never go through the fill function.
  // Both places must agree, and these lines must directly follow the add() of the output head.
  tensors.back().zero_rows = kFirstWord;
  tensors.back().zero_rows_from = first_piece;
  for (std::uint32_t layer = 0; layer < s.n_layer; ++layer) {
    const std::string b = fmt::format("blk.{}.", layer);
    add(b + "attn_norm.weight", {s.n_embd}, Ggml::F32, ones);
    add(b + "attn_q.weight", {s.n_embd, s.n_embd}, layer_type, random_rows(spread_in));
    // The input width comes first and the output width second: keys and values map n_embd inputs
    // to the smaller n_embd_kv when heads share them.
    add(b + "attn_k.weight", {s.n_embd, n_embd_kv}, layer_type, random_rows(spread_in));
    add(b + "attn_v.weight", {s.n_embd, n_embd_kv}, layer_type, random_rows(spread_in));
    add(b + "attn_output.weight", {s.n_embd, s.n_embd}, layer_type, random_rows(spread_in));
    add(b + "ffn_norm.weight", {s.n_embd}, Ggml::F32, ones);
    add(b + "ffn_gate.weight", {s.n_embd, s.n_ff}, layer_type, random_rows(spread_in));
    add(b + "ffn_up.weight", {s.n_embd, s.n_ff}, layer_type, random_rows(spread_in));
    add(b + "ffn_down.weight", {s.n_ff, s.n_embd}, layer_type, random_rows(spread_ff));
  }
  std::uint64_t offset = 0;
  for (auto& t : tensors) {
    t.offset = offset;
    // Each tensor starts on a multiple of 32: after 100 bytes at offset 0 the next one starts at
    // 128.
    offset = aligned(offset + t.bytes());
  }

  // Opening truncates the file, so it waits until the shape has passed; a refused shape leaves an
  // existing file as it was.
  GgufFile f(path);
  if (!f.good()) return fail(fmt::format("cannot write {}", path.string()));
  f.bytes("GGUF", 4);
  f.raw(kGgufVersion);
  f.raw<std::uint64_t>(tensors.size());
  const std::uint64_t count_at = f.position();
  f.raw<std::uint64_t>(0);  // metadata entries: counted while written, set below
  f.kv_text("general.architecture", "llama");
  f.kv_text("general.name", "generated test model");
  f.kv_u32("general.file_type", quantized ? 15 : spec.type == WeightType::F16 ? 1 : 0);
  // Readers find the data section by this value, so it must be the one aligned() uses.
  f.kv_u32("general.alignment", kAlignment);
  f.kv_u32("llama.vocab_size", s.n_vocab);
  f.kv_u32("llama.context_length", s.n_ctx_train);
  f.kv_u32("llama.embedding_length", s.n_embd);
  f.kv_u32("llama.block_count", s.n_layer);
  f.kv_u32("llama.feed_forward_length", s.n_ff);
  f.kv_u32("llama.attention.head_count", s.n_head);
  f.kv_u32("llama.attention.head_count_kv", s.n_head_kv);
  f.kv_u32("llama.rope.dimension_count", head_dim);
  f.kv_f32("llama.attention.layer_norm_rms_epsilon", 1e-5f);
  f.kv_f32("llama.rope.freq_base", 10000.0f);
  f.kv_text("tokenizer.ggml.model", "llama");
  // The three token arrays run in parallel: entry i of each describes token i, so all have n_vocab
  // elements.
  f.array_head("tokenizer.ggml.tokens", Kv::String, s.n_vocab);
  for (std::uint32_t i = 0; i < s.n_vocab; ++i) f.text(text_of(i));
  f.array_head("tokenizer.ggml.scores", Kv::F32, s.n_vocab);
  // Falls by one per index: 261 scores -1 and 300 scores -40. The tokenizer joins the pair with
  // the highest score first, so earlier pieces win over later ones.
  for (std::uint32_t i = 0; i < s.n_vocab; ++i) f.raw(i < kFirstWord ? 0.0f : -static_cast<float>(i - kFirstWord));
  f.array_head("tokenizer.ggml.token_type", Kv::I32, s.n_vocab);
  for (std::uint32_t i = 0; i < s.n_vocab; ++i) f.raw(token_type(i));
  // These ids must match the first three texts of token_text() and their types.
  f.kv_u32("tokenizer.ggml.unknown_token_id", 0);
  f.kv_u32("tokenizer.ggml.bos_token_id", 1);
  f.kv_u32("tokenizer.ggml.eos_token_id", 2);
  f.kv_bool("tokenizer.ggml.add_bos_token", true);
  f.kv_bool("tokenizer.ggml.add_eos_token", false);
  if (!spec.chat_template.empty()) f.kv_text("tokenizer.chat_template", spec.chat_template);
  // Has to follow the last metadata entry; one written after it would be missing from the count.
  f.patch_count(count_at);

  for (const auto& t : tensors) {
    f.text(t.name);
    f.raw(static_cast<std::uint32_t>(t.ne.size()));
    // The dimensions go out as 64-bit values because the vector holds that type; the count before
    // them and the type after them are 32-bit.
    for (auto n : t.ne) f.raw(n);
    f.raw(static_cast<std::uint32_t>(t.type));
    f.raw(t.offset);
  }
  // The data section starts at the next multiple of 32, and the offsets written above count from
  // there.
  f.pad_to(aligned(f.position()));
  const std::uint64_t data_start = f.position();

  std::vector<float> row;
  std::vector<std::uint16_t> halves;
  std::vector<unsigned char> blocks;
  for (const auto& t : tensors) {
    // Fills the gap left by the previous tensor's rounding; the order of the plan must therefore
    // be that of the offsets.
    f.pad_to(data_start + t.offset);
    const std::uint64_t width = t.ne[0];
    for (std::uint64_t r = 0; r < t.rows(); ++r) {
      if (t.type == Ggml::F32 || t.type == Ggml::F16) {
        row.resize(width);
        t.fill(r, row.data());
        if (t.type == Ggml::F32) {
          f.bytes(row.data(), width * 4);
        } else {
          halves.resize(width);
          for (std::uint64_t i = 0; i < width; ++i) halves[i] = half_bits(row[i]);
          f.bytes(halves.data(), width * 2);
        }
        continue;
      }
      // K-quant blocks: random codes with small positive scales, about the
      // spread of the float tensors. A zero row (the output head's rows
      // for non-words) gets zero scales.
      const auto layout = block_layout(t.type);
      const bool zero = r < t.zero_rows || r >= t.zero_rows_from;
      // The buffers are reused, so memory holds a row at a time, not a whole tensor.
      blocks.resize(t.row_bytes());
      for (std::size_t i = 0; i < blocks.size(); i += 8) {
        const std::uint64_t bits = rng.next();
        // Eight bytes per draw, fewer at the end: a single Q6_K block of 210 bytes takes 26 full
        // draws and 2 bytes of another.
        std::memcpy(blocks.data() + i, &bits, std::min<std::size_t>(8, blocks.size() - i));
      }
      const float scale = t.type == Ggml::Q6_K ? 0.002f : 0.0002f;
      for (std::size_t b = 0; b < blocks.size(); b += layout.bytes)
        for (std::size_t at : layout.half_offsets) {
          // Written over the random bytes, which as half floats could be infinite or not a number.
          // In a zero row the codes stay random, but a scale of zero makes every weight 0.
          const std::uint16_t h = half_bits(zero ? 0.0f : scale);
          std::memcpy(blocks.data() + b + at, &h, 2);
        }
      f.bytes(blocks.data(), blocks.size());
    }
  }
  f.pad_to(aligned(f.position()));
  // A stream's error state persists, so this check also reports a failure met during earlier
  // writes.
  if (!f.good()) return fail(fmt::format("cannot write {}", path.string()));
  return {};
}

}  // namespace ql::tools
