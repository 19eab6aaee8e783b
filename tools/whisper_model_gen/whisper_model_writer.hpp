#pragma once
// Writes Whisper model files in whisper.cpp's ggml format with made-up
// weights, for tests and benchmarks: no real model can be downloaded here.
//
// The encoder's weights are random (the same compute as a real model of the
// same dimensions). The decoder is either random too, or built so that it
// says a fixed list of words in every 30-second window whatever the audio
// holds: each word is one token, the token embedding of the prompt's last
// token (no-timestamps) and of each word points along its own axis, and the
// last decoder layer's feed-forward block maps each axis onto the next one,
// ending at end-of-text (after the window's closing timestamp, in a run
// with timestamps). Attention outputs are zero, so the text never
// depends on the audio; the words are known in advance and a test can check
// that text really came out of whisper.cpp.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::tools {

struct WhisperModelShape {
  std::int32_t n_vocab = 51865;  // 51865 and above: multilingual; 51864: English only
  std::int32_t n_audio_ctx = 1500;
  std::int32_t n_audio_state = 64;
  std::int32_t n_audio_head = 2;
  std::int32_t n_audio_layer = 2;
  std::int32_t n_text_ctx = 448;
  std::int32_t n_text_state = 64;
  std::int32_t n_text_head = 2;
  std::int32_t n_text_layer = 1;
  std::int32_t n_mels = 80;
};

// Small: a file of about 7 MB that decodes in milliseconds.
WhisperModelShape test_model_shape(bool multilingual = true);
// The dimensions of the catalogue's "ggml-tiny.bin" and "ggml-base.bin".
WhisperModelShape tiny_model_shape();
WhisperModelShape base_model_shape();

struct WhisperModelSpec {
  WhisperModelShape shape = test_model_shape();
  // 16-bit weights (as the catalogue's files); false: 32-bit.
  bool f16 = true;
  std::uint64_t seed = 1;
  // What the decoder says in every window; empty: a random decoder. At most
  // n_text_state - 3 words.
  std::vector<std::string> words = {"hello", "world"};
  // Tests of damaged files turn this off: whisper.cpp needs the lone blank
  // token in the vocabulary.
  bool blank_token = true;
};

// Writes the model file (replacing `path`). Fails with a text naming the
// problem (a bad spec, or the file system's error).
Result<void> write_whisper_model(const std::filesystem::path& path, const WhisperModelSpec& spec);

// `count` words "w1" ... "w<count>": a decoder that emits `count` tokens per
// window, about what real speech gives (a benchmark's steady decoding load).
std::vector<std::string> numbered_words(int count);

}  // namespace ql::tools
