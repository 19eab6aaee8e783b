#pragma once
// The models tests' world: an application handle under a temporary home
// (so the models folder is home/data/com.quillory.recorder/models), files
// placed in it, and Whisper model files made by the generator.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/real_app.hpp"
#include "whisper_model_writer.hpp"

namespace ql::models::test {

namespace fs = std::filesystem;

// A file of `bytes` bytes (sparse: nothing is written but its end).
inline void make_file(const fs::path& path, std::uintmax_t bytes = 0) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
  fs::resize_file(path, bytes);
}

// A Whisper model in whisper.cpp's format whose decoder says `words` in every
// 30-second window.
inline fs::path make_whisper_model(const fs::path& path, std::vector<std::string> words = {"hello", "world"},
                                   bool multilingual = true) {
  fs::create_directories(path.parent_path());
  tools::WhisperModelSpec spec;
  spec.shape = tools::test_model_shape(multilingual);
  spec.words = std::move(words);
  auto written = tools::write_whisper_model(path, spec);
  if (!written) ADD_FAILURE() << written.error().message;
  return path;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ModelsTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  fs::path models_dir() const { return home.app_data() / "models"; }
};

}  // namespace ql::models::test
