// whisper-model-gen: writes a Whisper model file in whisper.cpp's format with
// made-up weights (see whisper_model_writer.hpp).
//
//   whisper-model-gen OUT [--size test|tiny|base] [--english-only] [--f32]
//                         [--words "hello world" | --numbered N | --random-decoder]
//                         [--seed N]
//   whisper-model-gen --help

#include <charconv>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "whisper_model_writer.hpp"

namespace {

constexpr const char* kUsage =
    "usage: whisper-model-gen OUT [--size test|tiny|base] [--english-only] [--f32]\n"
    "                         [--words \"hello world\" | --numbered N | --random-decoder] [--seed N]\n"
    "       whisper-model-gen --help\n";

// Asked for: the usage on standard output, success. A mistake: on standard
// error, exit code 2, and no file written.
int help() {
  std::fputs(kUsage, stdout);
  return 0;
}
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

template <class T>
std::optional<T> whole_number(const char* text) {
  T value{};
  const std::string_view s(text);
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ql::tools;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return help();
  }
  // The model file comes first: an option in its place is a mistake, never
  // a file name.
  if (argc < 2 || argv[1][0] == '-' || argv[1][0] == '\0') return usage();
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
      const auto n = whole_number<int>(v);
      if (!n || *n < 0) return usage();
      spec.words = numbered_words(*n);
    } else if (a == "--random-decoder") {
      spec.words.clear();
    } else if (a == "--seed") {
      const char* v = value();
      if (!v) return usage();
      const auto seed = whole_number<decltype(spec.seed)>(v);
      if (!seed) return usage();
      spec.seed = *seed;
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
