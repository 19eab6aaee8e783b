#pragma once
// Writes language models as GGUF files (llama architecture) with made-up
// weights, for tests and benchmarks: no real model can be downloaded here.
//
// The vocabulary is a SentencePiece one the runner's library accepts: the
// unknown, begin and end tokens, the 256 byte tokens, the stem "▁w", then
// words "▁w0", "▁w1", ... up to the vocabulary's size; a prompt of such
// words reads as one token a word. Only the words can come out: the
// output rows of every other token are zero, so their logits sit at 0 while
// a few dozen words always score far above it, and top-k sampling never
// reaches them. A run therefore generates exactly as many words as it is
// allowed tokens (each " wN"), which a test can count.
//
// With `words`, the vocabulary also holds those words as single tokens
// (with and without the space before them, as they are and capitalised),
// in its last entries, so that English text reads in about as many tokens
// as a real 32,000-entry vocabulary gives it; without them English falls
// apart into byte tokens, several times as many. The words never come out
// either (their output rows are zero too), so the count of generated " wN"
// words stays exact.
//
// Layer weights are random with a real model's spread, so the compute per
// token is that of a real model of the same dimensions and type.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ql::tools {

struct LlamaModelShape {
  std::uint32_t n_vocab = 324;  // 3 special tokens, 256 bytes, the stem, 64 words
  std::uint32_t n_ctx_train = 4096;
  std::uint32_t n_embd = 64;
  std::uint32_t n_layer = 2;
  std::uint32_t n_head = 4;
  std::uint32_t n_head_kv = 2;
  std::uint32_t n_ff = 128;
};

// Small: a file of well under 1 MB that generates in microseconds a token.
LlamaModelShape test_llama_shape();
// The dimensions of the catalogue's smallest model, TinyLlama 1.1B (chat
// v1.0): 22 layers of 2048, grouped-query attention with 4 key/value heads.
LlamaModelShape tinyllama_shape();

enum class WeightType {
  F32,
  F16,
  // As the catalogue's Q4_K_M files: 4-bit K-quants for the layers and the
  // token embedding, 6-bit K-quants for the output head. Needs n_embd and
  // n_ff divisible by 256.
  Q4_K_M,
};

struct LlamaModelSpec {
  LlamaModelShape shape = test_llama_shape();
  WeightType type = WeightType::F32;
  std::uint64_t seed = 1;
  // Words held whole (letters of any script, digits and apostrophes only;
  // others are left out); each takes about twice its length in vocabulary
  // entries.
  std::vector<std::string> words;
  // "tokenizer.chat_template", as a published model carries it; none when
  // empty (the file then says nothing of its chat format).
  std::string chat_template;
};

// About 320 of the most frequent English words, and a few of a dictation's
// (days, "team", "meeting", "email", ...).
const std::vector<std::string>& common_english_words();

// The chat templates a generated model can carry, by family name: "chatml"
// (the <|im_start|> turns of Qwen and others) and "zephyr" (TinyLlama's
// <|user|> turns). None for another name.
std::optional<std::string> known_chat_template(std::string_view family);

// Writes the model file (replacing `path`). Fails with a text naming the
// problem (a bad spec, or the file system's error).
Result<void> write_llama_model(const std::filesystem::path& path, const LlamaModelSpec& spec);

// The word of vocabulary entry `index` as the runner prints it (" w7"), for
// index 260 and above.
std::string llama_model_word(std::uint32_t index);

}  // namespace ql::tools
