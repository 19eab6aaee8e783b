#pragma once
// The structure check of a Whisper model file in whisper.cpp's ggml format,
// made before whisper.cpp opens it. whisper.cpp trusts the file: a damaged or
// foreign file can make it allocate without bound, read past its buffers or
// stop the process (tensor headers of more than four dimensions, a filter
// bank of the wrong width, a vocabulary without the blank token, a file with
// no tensors at all, which it loads as an untrained model). Imported files
// can be anything, so the engine refuses these before loading.

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"

namespace ql::transcription {

struct WhisperModelFileInfo {
  std::int32_t n_vocab = 0;
  std::int32_t n_audio_layer = 0;
  std::int32_t n_text_state = 0;
  // whisper.cpp's rule: 51865 tokens and more means multilingual.
  bool multilingual = false;
  std::uintmax_t file_size = 0;
};

// Reads the header, the filter bank, the vocabulary and every tensor's
// header (skipping the weights) and checks each against what whisper.cpp
// expects of a model with those dimensions: every tensor present once, with
// its shape and type, its data inside the file, and nothing after the last.
// The error names the first fault found ("not a whisper.cpp model file (bad
// magic)", "tensor 'x' has the wrong shape", ...). Reads the file; never
// writes.
Result<WhisperModelFileInfo> inspect_whisper_model_file(const std::filesystem::path& path);

}  // namespace ql::transcription
