// The local language-model runner, llama-run, on a generated model with the
// dimensions and weight types of the catalogue's smallest model (TinyLlama
// 1.1B, Q4_K_M: 22 layers of 2048, a 32000-word vocabulary), pinned to 2
// cores as on the smallest machine the program supports:
//  - prompt processing in tokens per second (a 512-word prompt),
//  - generation in tokens per second (64 tokens),
//  - peak resident memory of the runner process,
// each the median of several runs, with the program's own command line
// (-t 4, which the runner lowers to the cores it may use; the prompt on
// standard input).
//
//   bench_llm_runner [--runs N] [--cores N] [--model PATH]
//
// The model (about 640 MB) is written once to $TMPDIR (else /tmp) and kept
// for later runs.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pinned_cores.hpp"

#include "gguf_model_writer.hpp"
#include "llm/inference.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Measured {
  double prompt_tps = 0;
  double generated_tps = 0;
  double peak_mb = 0;
};

fs::path beside_self(const char* relative) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / relative;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One runner process: standard input from `prompt_file`, standard error to
// `err_file`; its timings parsed from its closing line.
std::optional<Measured> run_once(const std::vector<std::string>& argv, const fs::path& prompt_file,
                                 const fs::path& err_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, prompt_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream err(err_file);
    std::fprintf(stderr, "llama-run failed: %s\n",
                 std::string{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()}.c_str());
    return std::nullopt;
  }
  std::ifstream err(err_file);
  const std::string text{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
  static const std::regex line(R"(prompt (\d+) tokens in [0-9.]+ s \(([0-9.]+) tokens/s\); generated (\d+) tokens in [0-9.]+ s \(([0-9.]+) tokens/s\))");
  std::smatch m;
  if (!std::regex_search(text, m, line)) return std::nullopt;
  return Measured{std::stod(m[2]), std::stod(m[4]), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int cores = 2;
  fs::path model;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--cores") cores = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--model") model = argv[i + 1];
  }
  const char* tmp = std::getenv("TMPDIR");
  const fs::path work = fs::path(tmp && *tmp ? tmp : "/tmp") / "quillory-bench-llm";
  fs::create_directories(work);
  if (model.empty()) {
    model = work / "tinyllama-dims-q4_k_m.gguf";
    if (!fs::exists(model)) {
      std::printf("writing a generated model of TinyLlama 1.1B's dimensions to %s ...\n", model.c_str());
      ql::tools::LlamaModelSpec spec;
      spec.shape = ql::tools::tinyllama_shape();
      spec.type = ql::tools::WeightType::Q4_K_M;
      if (auto written = ql::tools::write_llama_model(model, spec); !written) {
        std::fprintf(stderr, "%s\n", written.error().message.c_str());
        return 1;
      }
    }
  }
  std::printf("model: %s (%.0f MB)\n", model.c_str(), static_cast<double>(fs::file_size(model)) / 1048576.0);

  // The runner inherits this process's cores.
  ql::bench::keep_to_cores(cores);

  std::string prompt = "<|begin_of_text|>";
  for (int w = 0; w < 512; ++w) prompt += fmt::format(" w{}", (w * 7919) % 31000);
  const fs::path prompt_file = work / "prompt.txt";
  std::ofstream(prompt_file, std::ios::binary | std::ios::trunc) << prompt;
  const fs::path runner = beside_self(QL_LLAMA_RUN);
  const auto sizing = ql::llm::size_llama_run(prompt.size(), 64);

  std::vector<std::string> args{runner.string()};
  for (auto& a : ql::llm::build_llama_run_args(model, sizing.context_size, 64)) args.push_back(a);
  std::vector<double> prompt_tps, generated_tps, peak;
  for (int r = 0; r < runs; ++r) {
    auto m = run_once(args, prompt_file, work / "stderr.txt");
    if (!m) {
      std::fprintf(stderr, "run failed\n");
      return 1;
    }
    prompt_tps.push_back(m->prompt_tps);
    generated_tps.push_back(m->generated_tps);
    peak.push_back(m->peak_mb);
  }
  std::printf("%d cores, the program's command line, %d runs (median): prompt %.1f tokens/s, generated %.2f "
              "tokens/s, peak memory %.0f MB\n",
              cores, runs, median(prompt_tps), median(generated_tps), median(peak));
  return 0;
}
