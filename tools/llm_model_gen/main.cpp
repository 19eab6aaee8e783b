// llm-model-gen: writes a language model as a GGUF file with made-up weights
// and a vocabulary of words (see gguf_model_writer.hpp); "--words english"
// adds frequent English words as single tokens.
//
//   llm-model-gen OUT [--size test|tinyllama] [--type f32|f16|q4_k_m] [--seed N] [--words none|english]

#include <cstdio>
#include <string>
#include <string_view>

#include "gguf_model_writer.hpp"

namespace {

constexpr const char* kUsage =
    "usage: llm-model-gen OUT [--size test|tinyllama] [--type f32|f16|q4_k_m] [--seed N] [--words none|english]\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ql::tools;
  if (argc < 2) return usage();
  const std::string out = argv[1];
  // An option where the file name goes ("--help" among them) asks for the
  // usage, never for a file of that name.
  if (out.starts_with("-")) {
    if (out == "--help" || out == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    return usage();
  }
  LlamaModelSpec spec;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) return usage();
    ++i;
    if (a == "--size") {
      if (std::string_view(v) == "test") {
        spec.shape = test_llama_shape();
      } else if (std::string_view(v) == "tinyllama") {
        spec.shape = tinyllama_shape();
      } else {
        return usage();
      }
    } else if (a == "--type") {
      if (std::string_view(v) == "f32") {
        spec.type = WeightType::F32;
      } else if (std::string_view(v) == "f16") {
        spec.type = WeightType::F16;
      } else if (std::string_view(v) == "q4_k_m") {
        spec.type = WeightType::Q4_K_M;
      } else {
        return usage();
      }
    } else if (a == "--words") {
      if (std::string_view(v) == "english") {
        spec.words = common_english_words();
      } else if (std::string_view(v) == "none") {
        spec.words.clear();
      } else {
        return usage();
      }
    } else if (a == "--seed") {
      spec.seed = std::stoull(v);
    } else {
      return usage();
    }
  }
  if (auto written = write_llama_model(out, spec); !written) {
    std::fprintf(stderr, "llm-model-gen: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}
