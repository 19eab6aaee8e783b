// A summary of a 10-minute meeting on the local runner, with a generated
// model of the catalogue's smallest model's dimensions (TinyLlama 1.1B,
// Q4_K_M, trained on 2048 tokens) pinned to 2 cores: the sections' design
// of the automatic summary, call by call (prompt and generated tokens,
// seconds), with the time split between the sections and what combines
// them. A generated model always writes its whole token allowance, so the
// figures are the design's worst case: a real model stops sooner. The
// sections are sized as the program sizes them, by the runner's own count
// of each prompt's tokens (llama-run --count-tokens).
//
// The reference is the design before it: the meeting in lines went through
// six sections of 512-token answers and one synthesis prompt larger than
// the context (385 s), and the meeting on one line through one section
// whose prompt the runner cut, then a synthesis of that one section
// (163 s), both on 2 cores.
//
//   bench_summary_sections [--cores N] [--type quick|detailed] [--shape lines|line|both]
//
// The model (about 640 MB) is written once to $TMPDIR (else /tmp) and kept.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pinned_cores.hpp"

#include "core/runtime.hpp"
#include "gguf_model_writer.hpp"
#include "llm/chat_format.hpp"
#include "llm/inference.hpp"
#include "llm/prompts.hpp"
#include "llm/text_shaping.hpp"
#include "summaries/summary_sections.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path beside_self(const char* relative) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / relative;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Call {
  bool combining = false;
  int prompt_tokens = 0;
  int generated_tokens = 0;
  double seconds = 0;
};

// The summaries' model as the local runner answers it: one llama-run per
// prompt, with the program's command line, in the model's chat format. The
// bench makes one call at a time and nothing else waits on its runtime, so
// the call blocks where it stands.
class RunnerModel final : public ql::summaries::SummaryModel {
 public:
  RunnerModel(fs::path runner, fs::path model, fs::path work, bool whole_context = false)
      : runner_(std::move(runner)),
        model_(std::move(model)),
        work_(std::move(work)),
        chat_(ql::llm::local_model_chat(model_)),
        whole_context_(whole_context) {}

  ql::Task<ql::Result<std::string>> stream(std::string prompt, std::uint32_t max_tokens) override {
    co_return run(std::move(prompt), max_tokens);
  }
  ql::Task<ql::Result<std::string>> complete(std::string prompt, std::uint32_t max_tokens) override {
    co_return run(std::move(prompt), max_tokens);
  }
  std::vector<Call> calls;
  bool sections_done = false;
  std::size_t sections = 0;

 private:
  ql::Result<std::string> run(std::string prompt, std::uint32_t max_tokens) {
    const std::string formatted = chat_.family ? ql::llm::format_chat_prompt(*chat_.family, prompt) : prompt;
    const auto sizing = ql::llm::size_llama_run(formatted.size(), max_tokens, std::nullopt,
                                                whole_context_ ? std::nullopt : chat_.trained_context);
    // Names of its own: the other benchmarks share the folder.
    const fs::path in = work_ / "sections-prompt.txt", out = work_ / "sections-answer.txt",
                   err = work_ / "sections-stderr.txt";
    std::ofstream(in, std::ios::binary | std::ios::trunc) << formatted;
    std::vector<std::string> argv{runner_.string()};
    for (auto& a : ql::llm::build_llama_run_args(model_, sizing.context_size, max_tokens)) argv.push_back(a);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return ql::fail("llama-run could not start");
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return ql::fail("llama-run failed: " + read_all(err));
    Call call;
    call.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    call.combining = calls.size() >= sections;
    static const std::regex line(R"(prompt (\d+) tokens in [0-9.]+ s .*generated (\d+) tokens)");
    const std::string diagnostics = read_all(err);
    if (std::smatch m; std::regex_search(diagnostics, m, line)) {
      call.prompt_tokens = std::stoi(m[1]);
      call.generated_tokens = std::stoi(m[2]);
    }
    if (diagnostics.find("keeping its first") != std::string::npos) std::printf("  (the runner cut this prompt)\n");
    std::printf("  call %zu: %s, prompt %d tokens (%.2f bytes a token), generated %d, %.1f s\n", calls.size() + 1,
                call.combining ? "combining" : "section", call.prompt_tokens,
                call.prompt_tokens ? static_cast<double>(formatted.size()) / call.prompt_tokens : 0.0,
                call.generated_tokens, call.seconds);
    calls.push_back(call);
    return read_all(out);
  }

  fs::path runner_, model_, work_;
  ql::llm::LocalModelChat chat_;
  bool whole_context_ = false;
};

// The prompts' tokens as the program counts them: by the runner's own
// tokenizer (llama-run --count-tokens, one start a count), in the model's
// chat format.
class RunnerMeter final : public ql::summaries::PromptMeter {
 public:
  RunnerMeter(fs::path runner, fs::path model, fs::path work)
      : runner_(std::move(runner)), model_(std::move(model)), work_(std::move(work)),
        chat_(ql::llm::local_model_chat(model_)) {}
  ql::Task<std::optional<std::size_t>> tokens(std::string prompt) override { co_return count(prompt); }

 private:
  std::optional<std::size_t> count(const std::string& prompt) {
    const std::string formatted = chat_.family ? ql::llm::format_chat_prompt(*chat_.family, prompt) : prompt;
    const fs::path in = work_ / "sections-count-in.txt", out = work_ / "sections-count-out.txt";
    std::ofstream(in, std::ios::binary | std::ios::trunc) << formatted.size() << "\n" << formatted;
    std::vector<std::string> argv{runner_.string(), "-m", model_.string(), "--count-tokens"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return std::nullopt;
    const std::string answer = read_all(out);
    if (answer.empty() || !std::isdigit(static_cast<unsigned char>(answer.front()))) return std::nullopt;
    return static_cast<std::size_t>(std::stoull(answer));
  }

  fs::path runner_, model_, work_;
  ql::llm::LocalModelChat chat_;
};

// Ten minutes of a meeting, about 150 words a minute, in lines of a few
// sentences or as one long line.
std::string ten_minute_meeting(bool one_line) {
  std::string text;
  for (int m = 1; m <= 10; ++m)
    for (int u = 0; u < 10; ++u) {
      if (!text.empty()) text += one_line ? " " : "\n";
      text += fmt::format("Speaker {}: in minute {} we went through the numbers and agreed on the next step for "
                          "the plan.",
                          u % 3 + 1, m);
    }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Each call's line shows as it ends, also when the output goes to a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int cores = 2;
  std::string type = "quick";
  std::string shape = "both";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--cores") cores = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--type") type = argv[i + 1];
    else if (a == "--shape") shape = argv[i + 1];
  }
  const char* tmp = std::getenv("TMPDIR");
  const fs::path work = fs::path(tmp && *tmp ? tmp : "/tmp") / "quillory-bench-llm";
  fs::create_directories(work);
  // The file name says the catalogue family: the runner gets TinyLlama's
  // chat format, as for the real model.
  // Its vocabulary holds the frequent English words and every word of the
  // meeting and of the prompts whole, as a real model's 32,000 entries hold
  // them (the frequent words alone left most of the meeting to byte tokens,
  // about 2.6 bytes a token against a real tokenizer's 4).
  const fs::path model = work / "tinyllama-dims-q4_k_m-meeting.gguf";
  if (!fs::exists(model)) {
    std::printf("writing a generated model of TinyLlama 1.1B's dimensions to %s ...\n", model.c_str());
    ql::tools::LlamaModelSpec spec;
    spec.shape = ql::tools::tinyllama_shape();
    spec.type = ql::tools::WeightType::Q4_K_M;
    spec.words = ql::tools::common_english_words();
    std::set<std::string> seen(spec.words.begin(), spec.words.end());
    const std::string texts = ten_minute_meeting(false) + " " + ql::llm::summary_prompt("", std::string("bullets")) +
                              " " + ql::llm::summary_prompt("", std::nullopt) + " " +
                              ql::summaries::synthesis_prompt({}) + " system user assistant";
    std::string word;
    for (const char c : texts + " ") {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
        word += c;
        continue;
      }
      if (!word.empty() && seen.insert(word).second) spec.words.push_back(word);
      word.clear();
    }
    if (auto written = ql::tools::write_llama_model(model, spec); !written) {
      std::fprintf(stderr, "%s\n", written.error().message.c_str());
      return 1;
    }
  }
  ql::bench::keep_to_cores(cores);

  const bool quick = type != "detailed";
  const std::uint32_t tokens = quick ? 512 : 1024;
  const std::size_t cap = quick ? 30000 : 10000;
  const auto context = ql::llm::local_model_chat(model).trained_context;
  ql::Runtime runtime;
  for (const bool one_line : {false, true}) {
    if ((shape == "lines" && one_line) || (shape == "line" && !one_line)) continue;
    const std::string transcript = ten_minute_meeting(one_line);
    const std::optional<std::string> style = quick ? std::optional<std::string>("bullets") : std::nullopt;
    RunnerMeter meter(beside_self(QL_LLAMA_RUN), model, work);
    const ql::summaries::SectionPrompts prompts{
        [&style](std::string_view text) { return ql::llm::summary_prompt(text, style); },
        [](std::string_view text) { return ql::llm::summary_prompt(text, std::nullopt); },
        ql::summaries::synthesis_prompt({})};
    const auto plan = runtime.block_on(ql::summaries::plan_sections(&meter, context, cap, tokens, prompts, transcript),
                                       std::chrono::minutes(10));
    std::size_t longest = 0;
    for (const auto& chunk : plan.chunks) longest = std::max(longest, chunk.size());
    std::printf("%s summary, meeting %s (%zu bytes), context %u: %zu sections of at most %zu bytes (sized by the "
                "tokenizer's count), answers of %u tokens\n",
                type.c_str(), one_line ? "on one line" : "in lines", transcript.size(), context.value_or(0),
                plan.chunks.size(), longest, plan.budget.section_tokens);
    RunnerModel runner(beside_self(QL_LLAMA_RUN), model, work);
    runner.sections = plan.whole ? 0 : plan.chunks.size();
    const auto started = std::chrono::steady_clock::now();
    auto summary = runtime.block_on(
        [&]() -> ql::Task<ql::Result<std::string>> {
          if (plan.whole) co_return co_await runner.complete(ql::llm::summary_prompt(transcript, style), tokens);
          co_return co_await ql::summaries::summarize_in_sections(runner, plan.chunks, plan.budget,
                                                                   ql::summaries::synthesis_prompt, tokens, &meter);
        }(),
        std::chrono::hours(2));
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!summary) {
      std::fprintf(stderr, "%s\n", summary.error().message.c_str());
      return 1;
    }
    double sections = 0, combining = 0;
    int prompt_tokens = 0, generated = 0;
    for (const auto& c : runner.calls) {
      (c.combining ? combining : sections) += c.seconds;
      prompt_tokens += c.prompt_tokens;
      generated += c.generated_tokens;
    }
    std::printf("  %zu calls, %d prompt tokens, %d generated, %.0f s in all: %.0f s in the sections, %.0f s "
                "combining them (before: %s)\n",
                runner.calls.size(), prompt_tokens, generated, total, sections, combining,
                one_line ? "163 s, a third of the meeting cut" : "385 s, two sections past the context");
    // The same meeting read in one prompt, on a context made large enough
    // (which the model was not trained for): what the sections' design
    // costs over one reading of the meeting and one answer.
    RunnerModel whole(beside_self(QL_LLAMA_RUN), model, work, /*whole_context=*/true);
    whole.sections = 1;
    const auto one_started = std::chrono::steady_clock::now();
    auto one = runtime.block_on(whole.complete(ql::llm::summary_prompt(transcript, style), tokens), std::chrono::hours(1));
    const double one_total = std::chrono::duration<double>(std::chrono::steady_clock::now() - one_started).count();
    if (!one) {
      std::fprintf(stderr, "%s\n", one.error().message.c_str());
      return 1;
    }
    std::printf("  one prompt of the whole meeting instead: %.0f s; the sections' design: %.0f s more (%.0f%% of its "
                "time)\n\n",
                one_total, total - one_total, total > 0 ? 100 * (total - one_total) / total : 0.0);
  }
  return 0;
}
