// llama-run: the local language-model runner the program starts as a child
// process for every local request. It loads one GGUF model, reads one
// prompt, and writes the completion to standard output piece by piece as
// the model generates it (each piece in one write, so the program can show
// it at once); diagnostics and a closing line of timings go to standard
// error. Exit code 0 means the completion is whole.
//
//   llama-run -m MODEL -c CONTEXT --temp T -t THREADS -n MAX_TOKENS
//             -no-cnv --no-display-prompt (-p PROMPT | -f FILE) [--seed N]
//   llama-run -m MODEL -c CONTEXT --temp T -t THREADS --serve [--seed N]
//   llama-run -m MODEL --count-tokens
//
// "-f -" reads the prompt from standard input, which keeps a transcript off
// the command line (where other users of the machine could read it). The
// prompt is taken as it is: special tokens written in it (such as
// "<|start_header_id|>") are the model's own when its vocabulary has them.
// "-t" is an upper bound: a run uses no more threads than the processors it
// may run on. "-no-cnv" and "--no-display-prompt" are accepted for the program's fixed
// command line: this runner never chats and never echoes the prompt. A
// generation longer than the context goes on after dropping the older half
// of the context (the first token stays), until -n tokens or the model's
// end of text.
//
// "--serve" keeps the model loaded for one request after another, so a
// short request (a dictation's clean-up) does not pay for loading the model
// every time. Standard output then carries frames, each one letter, eight
// hexadecimal digits of length and that many bytes: "R" once the model is
// loaded, "P" a piece of the completion, "E" the end of a request (empty
// when the completion is whole, else why it is not), and just before each
// "E" a "T" frame with the request's pace, "READ GENERATED PROMPT_SECONDS
// GENERATION_SECONDS" (the prompt tokens read, not those held from
// before). A request on standard
// input is the line "MAX_TOKENS PROMPT_BYTES" and the prompt's bytes; the
// runner ends when its input ends. The prompt tokens a request shares with
// the one before stay in the model's memory and are not read again.
//
// "--count-tokens" loads only the model's vocabulary (no weights, no
// context: cheap even for a large file) and counts prompts' tokens exactly
// as a run reads them, for the program to size its prompts to the model's
// context. A request on standard input is the line "PROMPT_BYTES" and the
// prompt's bytes; the answer on standard output is the line "TOKENS". It
// ends when its input ends.
//
#if QL_TEST_FACILITIES
// With QL_TEST_RUNNER_RECORD_DIR set (test builds only; a normal start never
// sets it), a one-shot run writes "llama-run-PID.txt" there once its model is
// loaded: "context N" (the context it made), "trained N" (the model's
// training context), then a line "prompt" and the prompt's bytes as read.
// A test reads what the runner got, which the program's own log can only
// claim.
#endif

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "llama.h"

extern "C" const char* ql_llama_cpu_variant(void);

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitModel = 3;
constexpr int kExitRun = 4;

struct Options {
  std::string model;
  std::uint32_t context = 4096;
  float temperature = 0.7f;
  int threads = 4;
  int max_tokens = 128;
  std::optional<std::string> prompt;
  std::optional<std::string> prompt_file;
  std::uint32_t seed = LLAMA_DEFAULT_SEED;
  bool serve = false;
  bool count_tokens = false;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "llama-run: %s\n"
               "usage: llama-run -m MODEL -c CONTEXT --temp T -t THREADS -n MAX_TOKENS [-no-cnv] "
               "[--no-display-prompt] (-p PROMPT | -f FILE|-) [--seed N]\n"
               "       llama-run -m MODEL -c CONTEXT --temp T -t THREADS --serve [--seed N]\n"
               "       llama-run -m MODEL --count-tokens\n",
               why.c_str());
  std::exit(kExitUsage);
}

long parse_long(const std::string& flag, const std::string& text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || errno != 0 || *end != '\0' || value < low || value > high)
    usage(flag + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
          text + "\"");
  return value;
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(flag + " needs a value");
      return argv[++i];
    };
    if (flag == "-m") {
      o.model = value();
    } else if (flag == "-c") {
      o.context = static_cast<std::uint32_t>(parse_long(flag, value(), 16, 1 << 20));
    } else if (flag == "--temp") {
      const std::string text = value();
      char* end = nullptr;
      o.temperature = std::strtof(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(o.temperature >= 0.0f)) usage("--temp needs a number of 0 or more");
    } else if (flag == "-t") {
      o.threads = static_cast<int>(parse_long(flag, value(), 1, 512));
    } else if (flag == "-n") {
      o.max_tokens = static_cast<int>(parse_long(flag, value(), 1, INT_MAX));
    } else if (flag == "-p") {
      o.prompt = value();
    } else if (flag == "-f") {
      o.prompt_file = value();
    } else if (flag == "--seed") {
      o.seed = static_cast<std::uint32_t>(parse_long(flag, value(), 0, UINT32_MAX));
    } else if (flag == "--serve") {
      o.serve = true;
    } else if (flag == "--count-tokens") {
      o.count_tokens = true;
    } else if (flag == "-no-cnv" || flag == "--no-display-prompt") {
      // This runner never chats and never echoes the prompt.
    } else {
      usage("unknown argument \"" + flag + "\"");
    }
  }
  if (o.model.empty()) usage("-m is required");
  if (o.count_tokens) {
    if (o.serve || o.prompt || o.prompt_file) usage("--count-tokens reads its prompts from standard input only");
  } else if (o.serve) {
    if (o.prompt || o.prompt_file) usage("--serve reads its prompts from standard input, not -p or -f");
  } else if (o.prompt.has_value() == o.prompt_file.has_value()) {
    usage("give the prompt with exactly one of -p and -f");
  }
  return o;
}

std::optional<std::string> read_prompt(const Options& o) {
  if (o.prompt) return *o.prompt;
  if (*o.prompt_file == "-") {
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (std::cin.bad()) return std::nullopt;
    return text;
  }
  std::ifstream in(*o.prompt_file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only warnings and errors of the library reach standard error: the
// program shows a failed run's standard error to the user's log.
void log_warnings(enum lm_ggml_log_level level, const char* text, void*) {
  static bool continuing = false;
  if (level == LM_GGML_LOG_LEVEL_CONT) {
    if (continuing) std::fputs(text, stderr);
    return;
  }
  continuing = level == LM_GGML_LOG_LEVEL_WARN || level == LM_GGML_LOG_LEVEL_ERROR;
  if (continuing) std::fputs(text, stderr);
}

// Writes all of `bytes` to standard output; false when the reader is gone.
bool write_out(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct ModelDeleter {
  void operator()(llama_model* m) const { llama_model_free(m); }
};
struct ContextDeleter {
  void operator()(llama_context* c) const { llama_free(c); }
};
struct SamplerDeleter {
  void operator()(llama_sampler* s) const { llama_sampler_free(s); }
};

std::vector<llama_token> tokenize(const llama_vocab* vocab, const std::string& text) {
  const int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::vector<llama_token> tokens(static_cast<std::size_t>(length) + 2);
  int32_t n = llama_tokenize(vocab, text.data(), length, tokens.data(), static_cast<int32_t>(tokens.size()), true, true);
  if (n < 0) {
    if (n == INT32_MIN) return {};
    tokens.resize(static_cast<std::size_t>(-n));
    n = llama_tokenize(vocab, text.data(), length, tokens.data(), static_cast<int32_t>(tokens.size()), true, true);
    if (n < 0) return {};
  }
  tokens.resize(static_cast<std::size_t>(n));
  // A prompt that spells out the begin-of-text token gets it only once.
  const llama_token bos = llama_vocab_bos(vocab);
  if (tokens.size() >= 2 && tokens[0] == bos && tokens[1] == bos) tokens.erase(tokens.begin());
  return tokens;
}

// The threads a run uses: at most one per processor this process may run
// on. More threads than cores make ggml's threads wait on each other in
// turn (4 threads on 2 cores generated 30 times slower when measured).
int usable_threads(int asked) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return asked;
  return std::max(1, std::min(asked, CPU_COUNT(&set)));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes one frame of the serving mode.
bool write_frame(char kind, const char* bytes, std::size_t size) {
  char head[16];
  std::snprintf(head, sizeof head, "%c%08zx", kind, size);
  return write_out(head, 9) && write_out(bytes, size);
}

// The loaded model and its context, for one request or many.
struct Engine {
  std::unique_ptr<llama_model, ModelDeleter> model;
  const llama_vocab* vocab = nullptr;
  std::unique_ptr<llama_context, ContextDeleter> ctx;
  std::unique_ptr<llama_sampler, SamplerDeleter> sampler;
  int n_ctx = 0;
  int batch_size = 0;
  int threads = 0;
  // The tokens the model's memory holds, in order; cleared when the memory
  // no longer matches them (a shift, a failed step).
  std::vector<llama_token> held;
};

// Loads the model, makes its context and sampler; exits with the model's
// or the run's code when either cannot be made.
void load_engine(const Options& options, Engine& e) {
  llama_model_params model_params = llama_model_default_params();
  model_params.n_gpu_layers = 0;
  e.model.reset(llama_model_load_from_file(options.model.c_str(), model_params));
  if (!e.model) {
    std::fprintf(stderr, "llama-run: cannot load the model %s\n", options.model.c_str());
    std::exit(kExitModel);
  }
  e.vocab = llama_model_get_vocab(e.model.get());

  llama_context_params context_params = llama_context_default_params();
  context_params.n_ctx = options.context;
  context_params.n_batch = std::min<std::uint32_t>(options.context, 512);
  context_params.n_ubatch = context_params.n_batch;
  e.threads = usable_threads(options.threads);
  context_params.n_threads = e.threads;
  context_params.n_threads_batch = e.threads;
  context_params.no_perf = true;
  e.ctx.reset(llama_init_from_model(e.model.get(), context_params));
  if (!e.ctx) {
    std::fprintf(stderr, "llama-run: cannot make a context of %u tokens\n", options.context);
    std::exit(kExitRun);
  }
  e.n_ctx = static_cast<int>(llama_n_ctx(e.ctx.get()));
  e.batch_size = static_cast<int>(context_params.n_batch);

  e.sampler.reset(llama_sampler_chain_init(llama_sampler_chain_default_params()));
  if (options.temperature <= 0.0f) {
    llama_sampler_chain_add(e.sampler.get(), llama_sampler_init_greedy());
  } else {
    llama_sampler_chain_add(e.sampler.get(), llama_sampler_init_top_k(40));
    llama_sampler_chain_add(e.sampler.get(), llama_sampler_init_top_p(0.95f, 1));
    llama_sampler_chain_add(e.sampler.get(), llama_sampler_init_min_p(0.05f, 1));
    llama_sampler_chain_add(e.sampler.get(), llama_sampler_init_temp(options.temperature));
    llama_sampler_chain_add(e.sampler.get(), llama_sampler_init_dist(options.seed));
  }
}

// What one completion took, for the serving mode's pace frame.
struct Pace {
  int read = 0;
  int generated = 0;
  double prompt_seconds = 0;
  double generation_seconds = 0;
};

// One completion of `prompt` up to `max_tokens`, each piece handed to
// `emit` (false: the reader is gone). Returns the exit code of the run
// (0: whole); its diagnostics and timings go to standard error, and its
// pace to `pace` when given.
template <class Emit>
int complete(Engine& e, const std::string& prompt, int max_tokens, Emit emit, Pace* pace = nullptr) {
  std::vector<llama_token> tokens = tokenize(e.vocab, prompt);
  if (tokens.empty()) {
    std::fprintf(stderr, "llama-run: the prompt gives no tokens\n");
    return kExitRun;
  }
  // Room for the answer: a prompt longer than the rest of the context keeps
  // its end (the most recent part of a transcript), after its first token.
  const int reserve = std::min(max_tokens, e.n_ctx / 2);
  const int room = e.n_ctx - reserve;
  if (static_cast<int>(tokens.size()) > room) {
    std::fprintf(stderr, "llama-run: the prompt has %zu tokens; keeping its first and its last %d\n", tokens.size(),
                 room - 1);
    tokens.erase(tokens.begin() + 1, tokens.end() - (room - 1));
  }

  // What the memory already holds of this prompt is kept; at least the
  // prompt's last token is read again, for the logits of the first answer.
  llama_memory_t memory = llama_get_memory(e.ctx.get());
  std::size_t kept = 0;
  while (kept < e.held.size() && kept + 1 < tokens.size() && e.held[kept] == tokens[kept]) ++kept;
  if (kept > 0 && !llama_memory_seq_rm(memory, 0, static_cast<llama_pos>(kept), -1)) kept = 0;
  if (kept == 0) llama_memory_clear(memory, true);
  e.held.assign(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(kept));
  llama_sampler_reset(e.sampler.get());

  // The prompt, in batches of at most n_batch tokens.
  const auto prompt_start = std::chrono::steady_clock::now();
  for (std::size_t at = kept; at < tokens.size(); at += static_cast<std::size_t>(e.batch_size)) {
    const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(e.batch_size), tokens.size() - at));
    if (llama_decode(e.ctx.get(), llama_batch_get_one(tokens.data() + at, n)) != 0) {
      std::fprintf(stderr, "llama-run: the model could not read the prompt\n");
      e.held.clear();
      llama_memory_clear(memory, true);
      return kExitRun;
    }
    e.held.insert(e.held.end(), tokens.begin() + static_cast<std::ptrdiff_t>(at),
                  tokens.begin() + static_cast<std::ptrdiff_t>(at) + n);
  }
  const double prompt_seconds = seconds_since(prompt_start);

  const auto generation_start = std::chrono::steady_clock::now();
  int generated = 0;
  int position = static_cast<int>(tokens.size());
  bool shifted = false;
  std::vector<char> piece(256);
  int code = 0;
  while (generated < max_tokens) {
    // A full context drops the older half of what follows the first token
    // and goes on, as long as the model's memory can shift positions.
    if (position >= e.n_ctx) {
      if (!llama_memory_can_shift(memory)) break;
      const int keep = 1;
      const int discard = (position - keep) / 2;
      llama_memory_seq_rm(memory, 0, keep, keep + discard);
      llama_memory_seq_add(memory, 0, keep + discard, position, -discard);
      position -= discard;
      shifted = true;
    }
    llama_token next = llama_sampler_sample(e.sampler.get(), e.ctx.get(), -1);
    if (llama_vocab_is_eog(e.vocab, next)) break;
    ++generated;
    int32_t n = llama_token_to_piece(e.vocab, next, piece.data(), static_cast<int32_t>(piece.size()), 0, false);
    if (n < 0) {
      piece.resize(static_cast<std::size_t>(-n));
      n = llama_token_to_piece(e.vocab, next, piece.data(), static_cast<int32_t>(piece.size()), 0, false);
    }
    if (n > 0 && !emit(piece.data(), static_cast<std::size_t>(n))) {
      code = kExitRun;
      break;
    }
    if (generated == max_tokens) break;
    if (llama_decode(e.ctx.get(), llama_batch_get_one(&next, 1)) != 0) {
      std::fprintf(stderr, "llama-run: the model could not continue after %d tokens\n", generated);
      code = kExitRun;
      break;
    }
    ++position;
  }
  // The answer's tokens are in the memory too (past the held prompt); the
  // next request removes them when it keeps the prompt's opening. A shift
  // or a failure leaves a memory that matches nothing held.
  if (shifted || code != 0) {
    e.held.clear();
    llama_memory_clear(memory, true);
  }
  const double generation_seconds = seconds_since(generation_start);

  auto rate = [](int count, double seconds) { return seconds > 0 ? count / seconds : 0.0; };
  const int read = static_cast<int>(tokens.size() - kept);
  if (pace) *pace = Pace{read, generated, prompt_seconds, generation_seconds};
  std::fprintf(stderr,
               "llama-run: prompt %zu tokens in %.3f s (%.2f tokens/s); generated %d tokens in %.3f s "
               "(%.2f tokens/s); %d threads, %s kernels; %zu prompt tokens held from before\n",
               tokens.size(), prompt_seconds, rate(read, prompt_seconds), generated, generation_seconds,
               rate(generated, generation_seconds), e.threads, ql_llama_cpu_variant(), kept);
  return code;
}

// Reads exactly `size` bytes of standard input; false at its end.
bool read_in(char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(STDIN_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The request line "MAX_TOKENS PROMPT_BYTES"; false at the input's end or
// on a line that is not one.
bool read_request_line(int& max_tokens, std::size_t& prompt_bytes) {
  std::string line;
  char c = 0;
  for (;;) {
    if (!read_in(&c, 1)) return false;
    if (c == '\n') break;
    if (line.size() >= 64) return false;
    line += c;
  }
  unsigned long long tokens = 0, bytes = 0;
  char extra = 0;
  if (std::sscanf(line.c_str(), "%llu %llu%c", &tokens, &bytes, &extra) != 2) return false;
  if (tokens < 1 || tokens > INT_MAX || bytes > (64ull << 20)) return false;
  max_tokens = static_cast<int>(tokens);
  prompt_bytes = static_cast<std::size_t>(bytes);
  return true;
}

int serve(Engine& e) {
  if (!write_frame('R', "", 0)) return kExitRun;
  for (;;) {
    int max_tokens = 0;
    std::size_t size = 0;
    if (!read_request_line(max_tokens, size)) return 0;
    std::string prompt(size, '\0');
    if (!read_in(prompt.data(), size)) return 0;
    Pace pace;
    const int code = complete(
        e, prompt, max_tokens, [](const char* bytes, std::size_t n) { return write_frame('P', bytes, n); }, &pace);
    char figures[96];
    const int written = std::snprintf(figures, sizeof figures, "%d %d %.6f %.6f", pace.read, pace.generated,
                                      pace.prompt_seconds, pace.generation_seconds);
    if (written > 0 && !write_frame('T', figures, static_cast<std::size_t>(written))) return kExitRun;
    const std::string why = code == 0 ? std::string() : "the run failed with code " + std::to_string(code);
    if (!write_frame('E', why.data(), why.size())) return kExitRun;
  }
}

// The request line "PROMPT_BYTES"; false at the input's end or on a line
// that is not one.
bool read_count_line(std::size_t& prompt_bytes) {
  std::string line;
  char c = 0;
  for (;;) {
    if (!read_in(&c, 1)) return false;
    if (c == '\n') break;
    if (line.size() >= 32) return false;
    line += c;
  }
  unsigned long long bytes = 0;
  char extra = 0;
  if (std::sscanf(line.c_str(), "%llu%c", &bytes, &extra) != 1 || bytes > (64ull << 20)) return false;
  prompt_bytes = static_cast<std::size_t>(bytes);
  return true;
}

int count_tokens(const Options& options) {
  llama_model_params params = llama_model_default_params();
  params.n_gpu_layers = 0;
  params.vocab_only = true;
  std::unique_ptr<llama_model, ModelDeleter> model(llama_model_load_from_file(options.model.c_str(), params));
  if (!model) {
    std::fprintf(stderr, "llama-run: cannot load the vocabulary of %s\n", options.model.c_str());
    return kExitModel;
  }
  const llama_vocab* vocab = llama_model_get_vocab(model.get());
  for (;;) {
    std::size_t size = 0;
    if (!read_count_line(size)) return 0;
    std::string prompt(size, '\0');
    if (!read_in(prompt.data(), size)) return 0;
    // The same tokens a run reads: an empty list is a prompt the runner
    // refuses, counted as none.
    const std::string answer = std::to_string(tokenize(vocab, prompt).size()) + "\n";
    if (!write_out(answer.data(), answer.size())) return kExitRun;
  }
}

// See the file's head: a test's record of the run, in the builds with the
// test facilities only (cmake/TestFacilities.cmake).
#if QL_TEST_FACILITIES
void record_run_for_test(const Engine& e, const std::string& prompt) {
  const char* dir = std::getenv("QL_TEST_RUNNER_RECORD_DIR");
  if (!dir || !*dir) return;
  const std::string path = std::string(dir) + "/llama-run-" + std::to_string(::getpid()) + ".txt";
  std::ofstream out(path, std::ios::binary);
  out << "context " << e.n_ctx << "\ntrained " << llama_model_n_ctx_train(e.model.get()) << "\nprompt\n" << prompt;
  if (!out) std::fprintf(stderr, "llama-run: cannot write the test record %s\n", path.c_str());
}
#else
void record_run_for_test(const Engine&, const std::string&) {}
#endif

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  llama_log_set(log_warnings, nullptr);
  if (options.count_tokens) {
    llama_backend_init();
    return count_tokens(options);
  }
  std::optional<std::string> prompt;
  if (!options.serve) {
    prompt = read_prompt(options);
    if (!prompt) {
      std::fprintf(stderr, "llama-run: cannot read the prompt from %s\n", options.prompt_file->c_str());
      return kExitUsage;
    }
  }

  llama_backend_init();
  Engine engine;
  load_engine(options, engine);
  if (options.serve) return serve(engine);
  record_run_for_test(engine, *prompt);
  return complete(engine, *prompt, options.max_tokens, write_out);
}
