// llm-model-gen: writes a language model as a GGUF file with made-up weights
// and a vocabulary of words (see gguf_model_writer.hpp); "--words english"
// adds frequent English words as single tokens.
//
//   llm-model-gen OUT [--size test|tinyllama] [--type f32|f16|q4_k_m] [--seed N] [--words none|english]
//                     [--chat-template chatml|zephyr] [--context-length N]
//
// "--chat-template" writes that family's "tokenizer.chat_template";
// "--context-length" sets the context the model says it was trained on,
// in place of the size's own.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "gguf_model_writer.hpp"

namespace {

constexpr const char* kUsage =
    "usage: llm-model-gen OUT [--size test|tinyllama] [--type f32|f16|q4_k_m] [--seed N] [--words none|english]\n"
    "                         [--chat-template chatml|zephyr] [--context-length N]\n";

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
  std::optional<std::uint32_t> context_length;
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
    } else if (a == "--chat-template") {
      auto chat_template = known_chat_template(v);
      if (!chat_template) return usage();
      spec.chat_template = std::move(*chat_template);
    } else if (a == "--context-length") {
      char* end = nullptr;
      const unsigned long n = std::strtoul(v, &end, 10);
      if (*v == '\0' || *end != '\0' || n < 16 || n > (1ul << 20)) return usage();
      context_length = static_cast<std::uint32_t>(n);
    } else {
      return usage();
    }
  }
  if (context_length) spec.shape.n_ctx_train = *context_length;
  if (auto written = write_llama_model(out, spec); !written) {
    std::fprintf(stderr, "llm-model-gen: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}
