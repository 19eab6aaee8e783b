// whisper-model-gen: writes a Whisper model file in whisper.cpp's format with
// made-up weights (see whisper_model_writer.hpp).
//
//   whisper-model-gen OUT [--size test|tiny|base] [--english-only] [--f32]
//                         [--words "hello world" | --numbered N | --random-decoder]
//                         [--seed N]

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "whisper_model_writer.hpp"

namespace {

int usage() {
  std::fputs(
      "usage: whisper-model-gen OUT [--size test|tiny|base] [--english-only] [--f32]\n"
      "                         [--words \"hello world\" | --numbered N | --random-decoder] [--seed N]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ql::tools;
  if (argc < 2) return usage();
  std::string out = argv[1];
  std::string size = "test";
  bool english_only = false;
  WhisperModelSpec spec;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--size") {
      const char* v = value();
      if (!v) return usage();
      size = v;
    } else if (a == "--english-only") {
      english_only = true;
    } else if (a == "--f32") {
      spec.f16 = false;
    } else if (a == "--words") {
      const char* v = value();
      if (!v) return usage();
      spec.words.clear();
      std::istringstream in(v);
      for (std::string w; in >> w;) spec.words.push_back(w);
    } else if (a == "--numbered") {
      const char* v = value();
      if (!v) return usage();
      spec.words = numbered_words(std::stoi(v));
    } else if (a == "--random-decoder") {
      spec.words.clear();
    } else if (a == "--seed") {
      const char* v = value();
      if (!v) return usage();
      spec.seed = std::stoull(v);
    } else {
      return usage();
    }
  }
  if (size == "test") spec.shape = test_model_shape();
  else if (size == "tiny") spec.shape = tiny_model_shape();
  else if (size == "base") spec.shape = base_model_shape();
  else return usage();
  if (english_only) spec.shape.n_vocab = 51864;
  if (auto written = write_whisper_model(out, spec); !written) {
    std::fprintf(stderr, "whisper-model-gen: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}
