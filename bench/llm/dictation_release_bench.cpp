// A dictation from key-up to the text ready to paste, with the default
// settings and a local model installed (the clean-up on the local runner),
// pinned to 2 cores as on the smallest machine the program supports, for a
// 5-second sentence (13 words):
//  - the clip's transcription with the speech model already loaded (the
//    instant microphone loads it while the key is held), as the program
//    makes it (no language set): on a generated model of the catalogue's
//    base size, multilingual (whisper.cpp first detects the language, an
//    encoder pass of its own) and English-only (told English, one pass);
//    and, for the figures taken before, told English in one segment;
//  - the clean-up on a runner started for the request (the model loaded
//    after key-up), and on the runner kept loaded since the dictation was
//    armed: with nothing read ahead, and with the instructions read ahead
//    in the context the program's arming names (likely_cleanup_context):
//    for a first dictation with no application known at arming (none
//    named), for a first dictation with the application in front known at
//    key-down (it names that one), and for a later one into the
//    application of the clean-up before (it names that clean-up's);
//  - key-up to text for each: the two added (pasting itself is a key
//    stroke). Goal: 4 s with the kept runner, which has read the
//    clean-up's fixed instructions while the user spoke; the split of its
//    request (reading the dictation's lines, writing the answer) and what
//    the cleaner foresees for it (whether it would skip the clean-up);
//  - short dictations (1.5 s, 3 s) released while their arming may still run:
//    its transcription shares the cores with the arming, and its clean-up
//    waits for the arming to end, as the cleaner does;
//  - the speech model's load, its warm-up, the resident memory it takes,
//    and a first 1.5 s clip on it with and without the warm-up;
//  - the first dictation after a start (1.5, 3 and 5 s, the key pressed at
//    once or 2 s after the hot-key armed), as the program makes it: the
//    speech model loads ahead when the hot-key arms, and on 2 cores a
//    clean-up whose arming is not done gives the raw text at once ("--part
//    first" runs these and the speech model's figures).
//
// What the language model stands for: a generated GGUF with the
// dimensions and weight types of the catalogue's smallest language model
// (TinyLlama 1.1B chat, Q4_K_M: 22 layers of 2048, 4 key/value heads), so
// each token costs what it costs on that model, and random weights, so its
// words mean nothing. Its vocabulary ("--vocabulary words", the default)
// holds about 320 frequent English words and every word of the clean-up's
// prompt as single tokens, so the prompt reads in about as many tokens as
// TinyLlama's own 32,000-entry vocabulary gives it (somewhat fewer: a real
// vocabulary splits the rarer words of the rules into two or three
// pieces); "--vocabulary numbered" is the earlier model, whose English
// falls apart into byte tokens (several times as many). The figures print
// the tokens read.
//
// Each figure is the median of several runs; the clean-up's limit (8 s)
// applies as in the program, so a run past it counts as 8 s and says so.
// The answer is cut at the length a real model's answer has (a generated
// model's never ends by itself).
//
//   bench_dictation_release [--runs N] [--cores N] [--vocabulary words|numbered] [--part all|first]
//
// The models are written once to $TMPDIR (else /tmp) and kept.

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "pinned_cores.hpp"
#include "process_memory.hpp"

#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "dictation/cleanup_prompts.hpp"
#include "dictation/snippet_cleaner.hpp"
#include "dictation/snippet_cleaner_prewarm.hpp"
#include "dictation/speech_model_preload.hpp"
#include "gguf_model_writer.hpp"
#include "llm/inference.hpp"
#include "llm/local_runs.hpp"
#include "llm/model_files.hpp"
#include "llm/model_slot.hpp"
#include "llm/ollama.hpp"
#include "llm/runner_location.hpp"
#include "llm/warm_runner.hpp"
#include "transcription/whisper_engine.hpp"
#include "transcription/whisper_model_cache.hpp"
#include "whisper_model_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ql;
using BenchClock = std::chrono::steady_clock;

constexpr const char* kSentence = "so I think we should move the launch to next Tuesday and tell the whole team";
constexpr double kClipSeconds = 5.0;
constexpr int kSampleRate = 16000;

fs::path beside_self(const char* relative) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / relative;
}

// The words of `text` (letters, digits and apostrophes), each once.
void add_words(std::string_view text, std::vector<std::string>& words, std::set<std::string>& seen) {
  std::string word;
  auto flush = [&] {
    if (!word.empty() && seen.insert(word).second) words.push_back(word);
    word.clear();
  };
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'')
      word += c;
    else
      flush();
  }
  flush();
}

// The vocabulary's words: the frequent ones, the clean-up's prompt (in the
// model's chat format, whose markers are words too) and the dictation.
std::vector<std::string> vocabulary_words() {
  std::vector<std::string> words;
  std::set<std::string> seen;
  for (const auto& w : tools::common_english_words()) add_words(w, words, seen);
  add_words(dictation::dictation_context_prompt(kSentence, std::string("Slack"), std::nullopt, std::nullopt), words,
            seen);
  add_words("system user assistant number", words, seen);
  return words;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double ms_since(BenchClock::time_point start) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// Speech-like input: voiced harmonics with a syllable envelope.
std::vector<float> clip() {
  std::vector<float> out(static_cast<std::size_t>(kClipSeconds * kSampleRate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * 3.14159 * 4 * t);
    out[i] = static_cast<float>(0.2 * envelope * (std::sin(2 * 3.14159 * 140 * t) + 0.5 * std::sin(2 * 3.14159 * 280 * t)));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int cores = 2;
  bool word_vocabulary = true;
  bool only_first = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--cores") cores = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--vocabulary") word_vocabulary = std::string_view(argv[i + 1]) != "numbered";
    else if (a == "--part") only_first = std::string_view(argv[i + 1]) == "first";
  }
  const char* tmp = std::getenv("TMPDIR");
  const fs::path work = fs::path(tmp && *tmp ? tmp : "/tmp") / "quillory-bench-llm";
  fs::create_directories(work);
  // The file name says the catalogue family: the runner formats the prompt
  // in TinyLlama's chat format, as for the real model.
  const fs::path llm_model = work / (word_vocabulary ? "tinyllama-dims-q4_k_m-words.gguf" : "tinyllama-dims-q4_k_m.gguf");
  if (!fs::exists(llm_model)) {
    std::printf("writing a generated model of TinyLlama 1.1B's dimensions to %s ...\n", llm_model.c_str());
    tools::LlamaModelSpec spec;
    spec.shape = tools::tinyllama_shape();
    spec.type = tools::WeightType::Q4_K_M;
    if (word_vocabulary) spec.words = vocabulary_words();
    if (auto written = tools::write_llama_model(llm_model, spec); !written) {
      std::fprintf(stderr, "%s\n", written.error().message.c_str());
      return 1;
    }
  }
  const fs::path speech_model = work / "ggml-base-dims.bin";
  const fs::path english_speech_model = work / "ggml-base.en-dims.bin";
  for (const auto& [path, multilingual] : {std::pair{speech_model, true}, std::pair{english_speech_model, false}}) {
    if (fs::exists(path)) continue;
    tools::WhisperModelSpec spec;
    spec.shape = tools::base_model_shape();
    if (!multilingual) spec.shape.n_vocab = 51864;
    spec.words = tools::numbered_words(30);
    if (auto written = tools::write_whisper_model(path, spec); !written) {
      std::fprintf(stderr, "cannot write the speech model: %s\n", written.error().message.c_str());
      return 1;
    }
  }

  // This process and the runners it starts keep to the first cores.
  ql::bench::keep_to_cores(cores);

  // The clip's transcription, the speech model loaded before key-up.
  transcription::WhisperSpeechEngine engine;
  auto loaded = engine.load(speech_model.string());
  const long rss_before_kib = ql::bench::status_kib("VmRSS");
  const auto load_started = BenchClock::now();
  auto english_loaded = engine.load(english_speech_model.string());
  const double load_ms = ms_since(load_started);
  const long rss_loaded_kib = ql::bench::status_kib("VmRSS");
  double warm_up_ms = 0;
  long rss_warm_kib = rss_loaded_kib;
  double first_cold_ms = 0, first_warmed_ms = 0;
  if (english_loaded) {
    const auto warm_started = BenchClock::now();
    (void)(*english_loaded)->warm_up();
    warm_up_ms = ms_since(warm_started);
    rss_warm_kib = ql::bench::status_kib("VmRSS");
    // A first 1.5 s clip on the warmed model, and on one loaded afresh.
    const auto said = clip();
    const std::vector<float> short_clip(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(1.5 * kSampleRate));
    auto timed = [&](transcription::SpeechModel& model) {
      const auto t = BenchClock::now();
      (void)transcription::whisper_transcribe_clip_samples(model, short_clip, std::nullopt);
      return ms_since(t);
    };
    first_warmed_ms = timed(**english_loaded);
    if (auto cold = engine.load(english_speech_model.string())) first_cold_ms = timed(**cold);
  }
  std::printf("the speech model (base size, English-only) on %d cores: its load %.0f ms, its warm-up %.0f ms; resident "
              "memory +%.0f MiB loaded, +%.0f MiB once it has run; a first 1.5 s clip %.0f ms warmed up, %.0f ms "
              "not\n",
              cores, load_ms, warm_up_ms, (rss_loaded_kib - rss_before_kib) / 1024.0,
              (rss_warm_kib - rss_before_kib) / 1024.0, first_warmed_ms, first_cold_ms);
  if (!loaded || !english_loaded) {
    std::fprintf(stderr, "cannot load the speech models: %s\n",
                 (!loaded ? loaded : english_loaded).error().message.c_str());
    return 1;
  }
  const auto samples = clip();
  // The first dictation after a start as the program makes it, on its own
  // runner and speech model (each run a start of its own): when the
  // hot-key's listener arms, the speech model loads ahead on the preload's
  // own thread (dictation::SpeechModelPreload, as the program runs it:
  // lowered priority, the kept runner held still, no warm-up on this many
  // cores); the key goes down `gap` seconds later, and at key-down the
  // dictation asks for the model too (finding it loaded, or waiting for
  // that load) with the kept runner held, then the runner loads and reads
  // the instructions ahead; at key-up the clip is transcribed with the
  // runner held, then the clean-up: with at most kNoArmingWaitProcessors
  // usable cores and the arming not done, the raw text at once; else the
  // wait for the arming (up to 4 s) and the request.
  struct First {
    double seconds;
    double gap;
    std::string said;
    std::uint32_t answer;
    std::vector<double> total_ms, transcribe_ms, wait_ms, request_ms, loaded_ms, armed_ms;
    int raw = 0;
    int lost = 0;
  };
  std::vector<First> firsts;
  for (const double gap : {0.0, 2.0}) {
    firsts.push_back({1.5, gap, "move the launch to Tuesday", 8, {}, {}, {}, {}, {}, {}, 0, 0});
    firsts.push_back({3.0, gap, "tell the team we should move the launch", 12, {}, {}, {}, {}, {}, {}, 0, 0});
    firsts.push_back({5.0, gap, kSentence, 18, {}, {}, {}, {}, {}, {}, 0, 0});
  }
  const bool small_machine = static_cast<unsigned>(cores) <= dictation::kNoArmingWaitProcessors;
  auto first_dictations = [&](llm::LlmServices& llm, const std::string& armed_instructions) -> bool {
    // The record the preload reads the kept runner through (not owned).
    const std::shared_ptr<const llm::LlmServices> llm_record(&llm, [](const llm::LlmServices*) {});
    for (First& f : firsts) {
      const std::vector<float> said_samples(samples.begin(),
                                            samples.begin() + static_cast<std::ptrdiff_t>(f.seconds * kSampleRate));
      for (int r = 0; r < runs; ++r) {
        transcription::ScopedWhisperModelCache fresh{std::make_shared<transcription::WhisperModelCache>(
            std::make_shared<transcription::WhisperSpeechEngine>())};
        llm.warm_runner = std::make_shared<llm::WarmLocalRunner>();
        std::atomic<bool> armed{false};
        const auto started = BenchClock::now();
        dictation::SpeechModelPreload preload(dictation::speech_model_preload_load(llm_record));
        preload.request(english_speech_model);
        std::this_thread::sleep_until(started + std::chrono::milliseconds(static_cast<int>(f.gap * 1000)));
        const auto key_down = BenchClock::now();
        double loaded_at = 0, armed_at = 0;
        std::thread speech_load([&] {
          const auto hold = llm.warm_runner->hold_still();
          (void)transcription::get_or_load_whisper_model(english_speech_model);
          loaded_at = ms_since(key_down);
        });
        std::thread arming([&] {
          if (llm.warm_runner->prewarm(llm))
            (void)llm.warm_runner->run(llm, llm::LlamaRunRequest{.prompt = armed_instructions, .max_tokens = 8});
          armed_at = ms_since(key_down);
          armed = true;
        });
        std::this_thread::sleep_until(key_down + std::chrono::milliseconds(static_cast<int>(f.seconds * 1000)));
        const auto key_up = BenchClock::now();
        {
          const auto hold = llm.warm_runner->hold_still();
          auto model = transcription::get_or_load_whisper_model(english_speech_model);
          if (!model || !transcription::whisper_transcribe_clip_samples(**model, said_samples, std::nullopt)) {
            std::fprintf(stderr, "the first dictation's transcription failed\n");
            ++f.lost;
          }
        }
        f.transcribe_ms.push_back(ms_since(key_up));
        speech_load.join();
        const auto transcribed = BenchClock::now();
        double request = 0;
        if (!armed && small_machine) {
          ++f.raw;
        } else {
          while (!armed && BenchClock::now() - transcribed < dictation::kKeptRunnerReadyWait)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          const auto asked_at = BenchClock::now();
          f.wait_ms.push_back(ms_since(transcribed));
          if (armed) {
            const bool answered =
                llm.warm_runner
                    ->run(llm, llm::LlamaRunRequest{.prompt = dictation::dictation_context_prompt(
                                                       fmt::format("{} number {}", f.said, r + 1), std::string("Slack"),
                                                       std::string("default"), std::nullopt),
                                                   .max_tokens = f.answer,
                                                   .timeout_cap = Duration(dictation::kLocalRunnerCleanupLimit)})
                    .has_value();
            request = answered ? ms_since(asked_at)
                               : std::chrono::duration<double, std::milli>(dictation::kLocalRunnerCleanupLimit).count();
          } else {
            ++f.raw;  // busy with the arming: refused, the raw text pasted
          }
          f.request_ms.push_back(request);
        }
        f.total_ms.push_back(ms_since(key_up));
        arming.join();
        preload.stop();
        f.loaded_ms.push_back(loaded_at);
        f.armed_ms.push_back(armed_at);
        llm.warm_runner->close();
      }
    }
    return true;
  };

  auto print_firsts = [&] {
    std::printf("%d cores, the first dictation after a start (the speech model loaded ahead when the hot-key arms, "
                "the kept runner from key-down, %d runs, median):\n",
                cores, runs);
    for (const First& f : firsts) {
      std::printf("  a %.1f s dictation, the key pressed %.0f s after the hot-key armed: key-up to text %.2f s "
                  "(goal 4 s, slowest %.2f s); %d of %d with the raw text%s; %d lost\n",
                  f.seconds, f.gap, median(f.total_ms) / 1000.0,
                  *std::max_element(f.total_ms.begin(), f.total_ms.end()) / 1000.0, f.raw, runs,
                  small_machine ? " (the arming not waited for on this many cores)" : "", f.lost);
      std::printf("    its transcription %.0f ms, then the clean-up waiting %.0f ms and its request %.0f ms\n",
                  median(f.transcribe_ms), median(f.wait_ms), median(f.request_ms));
      std::printf("    from key-down: the speech model there at %.0f ms, the arming done at %.0f ms\n",
                  median(f.loaded_ms), median(f.armed_ms));
    }
  };

  auto decoder = (*loaded)->create_decoder();
  if (!decoder) return 1;
  auto params = transcription::whisper_transcribe_params(std::string("en"));
  params.threads = cores;
  std::vector<double> told_ms, multilingual_ms, english_ms, fitted_ms;
  // The clip's own length of encoder positions (20 ms each) and a second
  // more: what a shorter audio context would cost, which the program does
  // not use (it changes what the model hears).
  auto fitted = transcription::whisper_clip_params(**english_loaded, std::nullopt);
  fitted.audio_context = static_cast<int>((kClipSeconds + 1) * 50);
  for (int r = 0; r < (only_first ? 0 : runs); ++r) {
    auto start = BenchClock::now();
    if (auto result = (*decoder)->transcribe(samples, params); !result) {
      std::fprintf(stderr, "transcription failed: %s\n", result.error().message.c_str());
      return 1;
    }
    told_ms.push_back(ms_since(start));
    // As the program transcribes a clip: no language set.
    for (auto [model, into] : {std::pair{loaded->get(), &multilingual_ms}, std::pair{english_loaded->get(), &english_ms}}) {
      start = BenchClock::now();
      if (auto text = transcription::whisper_transcribe_clip_samples(*model, samples, std::nullopt); !text) {
        std::fprintf(stderr, "transcription failed: %s\n", text.error().message.c_str());
        return 1;
      }
      into->push_back(ms_since(start));
    }
    start = BenchClock::now();
    auto fitted_decoder = (*english_loaded)->create_decoder();
    if (!fitted_decoder || !(*fitted_decoder)->transcribe(samples, fitted)) {
      std::fprintf(stderr, "the fitted transcription failed\n");
      return 1;
    }
    fitted_ms.push_back(ms_since(start));
  }

  // The clean-up's request, as the snippet cleaner sends it.
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{.workers = 1, .blocking_threads = 2});
  EventBus events;
  SettingsStores settings;
  llm::LlmServices llm{*runtime,
                       events,
                       settings,
                       std::make_shared<llm::LlmModelSlot>(),
                       std::make_shared<ServiceSlot<const llm::LlmModelSources>>(),
                       std::make_shared<ServiceSlot<const llm::RunnerSearch>>(),
                       std::make_shared<ServiceSlot<const llm::OllamaServer>>(),
                       nullptr,
                       nullptr,
                       nullptr,
                       std::make_shared<llm::LocalRunGate>(1),
                       std::make_shared<llm::WarmLocalRunner>()};
  (void)llm.runner_search->fill(std::make_shared<const llm::RunnerSearch>(
      llm::RunnerSearch{fs::absolute(beside_self(QL_LLAMA_RUN)).parent_path(), std::nullopt, false}));
  if (auto set_model = llm::set_llm_model_path(llm, llm_model); !set_model) {
    std::fprintf(stderr, "%s\n", set_model.error().message.c_str());
    return 1;
  }
  const std::string prompt = dictation::dictation_context_prompt(kSentence, std::string("Slack"), std::nullopt, std::nullopt);
  // A generated model's random weights never end their answer, so each
  // run would fill its whole cap; a model that answers ends after the
  // cleaned sentence. In TinyLlama's vocabulary "So I think we should move
  // the launch to next Tuesday and tell the whole team." is about 17 tokens, and
  // the end token makes 18 (the earlier figures, on the numbered
  // vocabulary, allowed 24). The runs stop there, as a real answer would.
  const std::uint32_t answer_tokens = word_vocabulary ? 18 : 24;
  const std::uint32_t budget = std::min(answer_tokens, dictation::cleanup_output_token_budget(13));
  const llm::LlamaRunRequest request{.prompt = prompt,
                                     .max_tokens = budget,
                                     .timeout_cap = Duration(dictation::kLocalRunnerCleanupLimit)};
  const double limit_ms = std::chrono::duration<double, std::milli>(dictation::kLocalRunnerCleanupLimit).count();

  if (only_first) {
    const auto armed_for = dictation::likely_cleanup_context({}, std::string("Slack"), std::nullopt);
    const std::string armed_instructions =
        dictation::dictation_context_prompt("", armed_for.target_app, armed_for.profile, armed_for.instructions);
    if (!first_dictations(llm, armed_instructions)) return 1;
    print_firsts();
    runtime->stop();
    return 0;
  }
  std::vector<double> cold_ms;
  int cold_limit = 0;
  for (int r = 0; r < runs; ++r) {
    const auto start = BenchClock::now();
    if (!llm::run_llama(llm, request)) ++cold_limit;
    cold_ms.push_back(std::min(ms_since(start), limit_ms));
  }
  // Armed: the runner loads (and, with the read-ahead, reads the clean-up's
  // fixed instructions) while the user speaks (5 s), as the program's
  // arming does; then the request at key-up. Each run is a first dictation:
  // a runner of its own, armed afresh, a sentence of its own. Without the
  // read-ahead the request reads its whole prompt, as before it existed.
  // Mode 1 is a first dictation with no application known at arming (the
  // instructions name none); mode 2 a first dictation with Slack in front
  // at key-down; mode 3 a later one into the application of the clean-up
  // before. The read-ahead names what the program's arming names.
  const dictation::CleanupContext armed_for[3] = {
      dictation::likely_cleanup_context({}, std::nullopt, std::nullopt),
      dictation::likely_cleanup_context({}, std::string("Slack"), std::nullopt),
      dictation::likely_cleanup_context({std::string("Slack"), std::string("default"), std::nullopt},
                                        std::string("Slack"), std::nullopt)};
  std::string instructions[4];
  for (int m = 0; m < 3; ++m)
    instructions[m + 1] = dictation::dictation_context_prompt("", armed_for[m].target_app, armed_for[m].profile,
                                                              armed_for[m].instructions);
  const std::uint32_t fitted_cap = dictation::local_cleanup_reply_tokens(13);
  struct Mode {
    std::vector<double> arming_ms, request_ms, prompt_ms, answer_ms, read_tokens, foreseen_s;
    std::vector<double> ahead_read, ahead_prompt_ms, ahead_answer_ms;
    int at_limit = 0;
  } modes[4];
  for (int read_ahead = 0; read_ahead < 4; ++read_ahead) {
    Mode& m = modes[read_ahead];
    for (int r = 0; r < runs; ++r) {
      llm.warm_runner = std::make_shared<llm::WarmLocalRunner>();
      const auto armed = BenchClock::now();
      if (auto warm = llm.warm_runner->prewarm(llm); !warm) {
        std::fprintf(stderr, "%s\n", warm.error().message.c_str());
        return 1;
      }
      if (read_ahead) {
        if (auto read =
                llm.warm_runner->run(llm, llm::LlamaRunRequest{.prompt = instructions[read_ahead], .max_tokens = 8});
            !read) {
          std::fprintf(stderr, "the instructions were not read ahead: %s\n", read.error().message.c_str());
          return 1;
        }
        m.arming_ms.push_back(ms_since(armed));
        if (const auto pace = llm.warm_runner->last_request_pace()) {
          m.ahead_read.push_back(pace->read);
          m.ahead_prompt_ms.push_back(pace->prompt_seconds * 1000);
          m.ahead_answer_ms.push_back(pace->answer_seconds * 1000 / std::max(pace->written, 1));
        }
      }
      if (const auto left = std::chrono::duration<double>(kClipSeconds) - (BenchClock::now() - armed); left.count() > 0)
        std::this_thread::sleep_for(left);
      const std::string said = fmt::format("{} number {}", kSentence, r + 1);
      // As the front end asks: the application and the tone it chose.
      const std::string asked =
          dictation::dictation_context_prompt(said, std::string("Slack"), std::string("default"), std::nullopt);
      // What the cleaner foresees for the request it sends (the fitted cap).
      if (auto foreseen =
              llm.warm_runner->expected_time(llm, llm::LlamaRunRequest{.prompt = asked, .max_tokens = fitted_cap}))
        m.foreseen_s.push_back(std::chrono::duration<double>(*foreseen).count());
      const auto start = BenchClock::now();
      const bool answered = llm.warm_runner
                                ->run(llm, llm::LlamaRunRequest{.prompt = asked,
                                                                .max_tokens = budget,
                                                                .timeout_cap =
                                                                    Duration(dictation::kLocalRunnerCleanupLimit)})
                                .has_value();
      if (!answered) ++m.at_limit;
      m.request_ms.push_back(std::min(ms_since(start), limit_ms));
      // A request stopped at the limit reports nothing of its own.
      if (const auto pace = llm.warm_runner->last_request_pace(); pace && answered) {
        m.prompt_ms.push_back(pace->prompt_seconds * 1000);
        m.answer_ms.push_back(pace->answer_seconds * 1000);
        m.read_tokens.push_back(pace->read);
      }
      llm.warm_runner->close();
    }
  }

  // Short dictations (the clip's first 1.5 s and 3 s) released while
  // their arming (Slack in front) may still load the runner or read ahead.
  // As the program does, the clip is transcribed at once with the kept
  // runner held still (stopped) meanwhile, and the clean-up then waits for
  // the arming to end (up to 4 s) before its request (else it is refused
  // as busy and the raw text pasted). For comparison: the clip transcribed
  // at once sharing the cores with the arming, and the clip waiting for
  // the arming to end (up to 4 s) first, as the program did before.
  enum class ClipStart { SharesTheCores, WaitsForTheArming, HoldsTheRunner };
  struct Short {
    double seconds;
    ClipStart clip;
    std::string said;
    std::uint32_t answer;  // the cleaned sentence and the end token
    std::vector<double> total_ms, clip_wait_ms, transcribe_ms, wait_ms, request_ms;
    int unready = 0;
  } shorts[6] = {
      {1.5, ClipStart::SharesTheCores, "move the launch to Tuesday", 8, {}, {}, {}, {}, {}, 0},
      {1.5, ClipStart::WaitsForTheArming, "move the launch to Tuesday", 8, {}, {}, {}, {}, {}, 0},
      {1.5, ClipStart::HoldsTheRunner, "move the launch to Tuesday", 8, {}, {}, {}, {}, {}, 0},
      {3.0, ClipStart::SharesTheCores, "tell the team we should move the launch", 12, {}, {}, {}, {}, {}, 0},
      {3.0, ClipStart::WaitsForTheArming, "tell the team we should move the launch", 12, {}, {}, {}, {}, {}, 0},
      {3.0, ClipStart::HoldsTheRunner, "tell the team we should move the launch", 12, {}, {}, {}, {}, {}, 0}};
  for (Short& sh : shorts) {
    const std::vector<float> short_samples(samples.begin(),
                                           samples.begin() + static_cast<std::ptrdiff_t>(sh.seconds * kSampleRate));
    for (int r = 0; r < runs; ++r) {
      llm.warm_runner = std::make_shared<llm::WarmLocalRunner>();
      std::atomic<bool> armed{false};
      const auto arming_started = BenchClock::now();
      std::thread arming([&] {
        if (llm.warm_runner->prewarm(llm))
          (void)llm.warm_runner->run(llm, llm::LlamaRunRequest{.prompt = instructions[2], .max_tokens = 8});
        armed = true;
      });
      std::this_thread::sleep_until(arming_started + std::chrono::milliseconds(static_cast<int>(sh.seconds * 1000)));
      const auto key_up = BenchClock::now();
      while (sh.clip == ClipStart::WaitsForTheArming && !armed &&
             BenchClock::now() - key_up < dictation::kKeptRunnerReadyWait)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      sh.clip_wait_ms.push_back(ms_since(key_up));
      const auto transcribing = BenchClock::now();
      std::optional<llm::WarmLocalRunner::Hold> hold;
      if (sh.clip == ClipStart::HoldsTheRunner) hold = llm.warm_runner->hold_still();
      auto text = transcription::whisper_transcribe_clip_samples(**english_loaded, short_samples, std::nullopt);
      hold.reset();
      if (!text) {
        std::fprintf(stderr, "transcription failed: %s\n", text.error().message.c_str());
        arming.join();
        return 1;
      }
      sh.transcribe_ms.push_back(ms_since(transcribing));
      const auto transcribed = BenchClock::now();
      while (!armed && BenchClock::now() - transcribed < dictation::kKeptRunnerReadyWait)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!armed) ++sh.unready;
      sh.wait_ms.push_back(ms_since(transcribed));
      arming.join();
      const auto asked_at = BenchClock::now();
      const bool answered =
          llm.warm_runner
              ->run(llm, llm::LlamaRunRequest{.prompt = dictation::dictation_context_prompt(
                                                 fmt::format("{} number {}", sh.said, r + 1), std::string("Slack"),
                                                 std::string("default"), std::nullopt),
                                             .max_tokens = std::min(sh.answer, budget),
                                             .timeout_cap = Duration(dictation::kLocalRunnerCleanupLimit)})
              .has_value();
      sh.request_ms.push_back(answered ? ms_since(asked_at) : limit_ms);
      sh.total_ms.push_back(ms_since(key_up));
      llm.warm_runner->close();
    }
  }

  // Key-up to text counts the English-only model's clip, as an English
  // speaker's program makes it.
  const double transcribe = median(english_ms);
  std::printf("%d cores, a 5 s clip of 13 words, an answer of %u tokens, %d runs (median), %s vocabulary:\n", cores,
              budget, runs, word_vocabulary ? "a word" : "a numbered-word");
  std::printf("  transcription (base-size speech model, loaded): told English, one segment %.0f ms; as the program's "
              "clip: multilingual %.0f ms, English-only %.0f ms\n",
              median(told_ms), median(multilingual_ms), transcribe);
  std::printf("    (an audio context fitted to the clip, which the program does not use: %.0f ms)\n", median(fitted_ms));
  std::printf("  clean-up, a runner started at key-up:  %.0f ms%s -> key-up to text %.2f s\n", median(cold_ms),
              cold_limit ? fmt::format(" ({} of {} at the 8 s limit)", cold_limit, runs).c_str() : "",
              (transcribe + median(cold_ms)) / 1000.0);
  for (int read_ahead = 0; read_ahead < 4; ++read_ahead) {
    const Mode& m = modes[read_ahead];
    const char* what[4] = {"nothing read ahead",
                           "the instructions read ahead, a first dictation with no application known at arming",
                           "the instructions read ahead, a first dictation with the application known at arming",
                           "the instructions read ahead for the last clean-up's application"};
    std::printf("  clean-up, the runner kept since arming, %s: %.0f ms%s -> key-up to text %.2f s (goal 4 s)\n",
                what[read_ahead], median(m.request_ms),
                m.at_limit ? fmt::format(" ({} of {} at the 8 s limit)", m.at_limit, runs).c_str() : "",
                (transcribe + median(m.request_ms)) / 1000.0);
    if (read_ahead) {
      std::printf("    arming (load and read-ahead, behind the 5 s of speech): %.0f ms\n", median(m.arming_ms));
      std::printf("    the read-ahead: %.0f instruction tokens in %.0f ms, then %.0f ms an answer token\n",
                  median(m.ahead_read), median(m.ahead_prompt_ms), median(m.ahead_answer_ms));
    }
    if (!m.prompt_ms.empty())
      std::printf("    of which reading the prompt: %.0f ms (%.0f tokens), writing the answer: %.0f ms\n",
                  median(m.prompt_ms), median(m.read_tokens), median(m.answer_ms));
    if (!m.foreseen_s.empty()) {
      const double foreseen = median(m.foreseen_s);
      const bool skip = foreseen > std::chrono::duration<double>(dictation::kLocalRunnerCleanupLimit).count();
      std::printf("    the cleaner foresees %.2f s for its cap of %u tokens: %s -> key-up to text %.2f s\n", foreseen,
                  fitted_cap, skip ? "skipped at once, the raw text pasted" : "cleaned",
                  (transcribe + (skip ? 0.0 : median(m.request_ms))) / 1000.0);
    }
  }
  for (const Short& sh : shorts) {
    std::printf("  a %.1f s dictation (an answer of %u tokens), released while its arming may still run, %s: key-up "
                "to text %.2f s (goal 4 s)\n",
                sh.seconds, std::min(sh.answer, budget),
                sh.clip == ClipStart::WaitsForTheArming ? "the clip waiting for the arming (before)"
                : sh.clip == ClipStart::HoldsTheRunner  ? "the clip transcribed at once, the kept runner held still"
                                                        : "the clip transcribed at once beside the arming",
                median(sh.total_ms) / 1000.0);
    std::printf("    the clip waiting %.0f ms, its transcription %.0f ms, then the clean-up waiting for the arming %.0f "
                "ms%s, then its request %.0f ms\n",
                median(sh.clip_wait_ms), median(sh.transcribe_ms), median(sh.wait_ms),
                sh.unready ? fmt::format(" ({} of {} not ready within 4 s)", sh.unready, runs).c_str() : "",
                median(sh.request_ms));
  }
  {
    if (!first_dictations(llm, instructions[2])) return 1;
    print_firsts();
  }
  runtime->stop();
  return 0;
}
