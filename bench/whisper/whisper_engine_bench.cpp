// The local speech engine against whisper.cpp's own command-line program,
// built from the same sources into the same libraries, on the same 60 s WAV
// and the same model, each in a process of its own:
//  - wall time of a whole run (load the model, transcribe the file), the
//    fastest and the median of several runs taken in turn, and their ratio
//    to the program's (goal: at most 1.05), and the processor time;
//  - peak resident memory of each process;
//  - the real-time factor a user would see: transcription time (model
//    already loaded) over the audio's length, for the base-size model on 2
//    cores (goal: at most 0.3).
// The models are generated with the real dimensions of the catalogue's tiny
// and base models: random weights cost the compute real ones do, and the
// decoder says 100 tokens per 30 s window, about what speech gives.
//
//   bench_whisper_engine [--runs N] [--threads N]   (threads = cores used, 2 by default)
//   (internal) bench_whisper_engine --engine-run MODEL WAV THREADS CORES

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "transcription/whisper_engine.hpp"
#include "whisper_bench_support.hpp"
#include "whisper_model_writer.hpp"

namespace {

using namespace ql;
using namespace ql::bench;

constexpr double kAudioSeconds = 60.0;

// The engine's side of one run, in this process: prints
// "load_ms transcribe_ms characters".
int engine_run(const char* model, const char* wav, int threads, int cores) {
  keep_to_cores(cores);
  const auto samples = read_wav(wav);
  const auto t0 = SteadyClock::now();
  transcription::WhisperSpeechEngine engine;
  auto loaded = engine.load(model);
  if (!loaded) {
    std::fprintf(stderr, "load failed: %s\n", loaded.error().message.c_str());
    return 1;
  }
  const auto t1 = SteadyClock::now();
  auto decoder = (*loaded)->create_decoder();
  if (!decoder) return 1;
  auto params = transcription::whisper_transcribe_params(std::string("en"));
  if (threads > 0) params.threads = threads;
  auto result = (*decoder)->transcribe(samples, params);
  const auto t2 = SteadyClock::now();
  if (!result) {
    std::fprintf(stderr, "transcription failed: %s\n", result.error().message.c_str());
    return 1;
  }
  std::size_t chars = 0;
  for (const auto& seg : result->segments) chars += seg.size();
  auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("%.1f %.1f %zu\n", ms(t1 - t0), ms(t2 - t1), chars);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::string_view(argv[1]) == "--engine-run")
    return engine_run(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int runs = 5;
  // Both programs get the same processors and one thread on each: ggml's
  // workers wait by spinning, so more threads than free processors measure
  // the machine's load, not the engine.
  int threads = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string_view(argv[i]) == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
  }
  const auto found_cli = find_whisper_cli(QL_WHISPER_CLI);
  if (!found_cli) return 1;
  const fs::path cli = *found_cli;
  const fs::path work = fs::temp_directory_path() / fmt::format("ql-whisper-bench-{}", getpid());
  fs::create_directories(work);
  const fs::path wav = work / "speech60.wav";
  write_wav(wav, bench_audio(kAudioSeconds));

  std::printf("whisper.cpp CPU kernels: %s; %d runs each, taken in turn\n",
              transcription::whisper_cpu_variant().c_str(), runs);
  struct Size {
    const char* name;
    tools::WhisperModelShape shape;
  };
  for (const Size& size : {Size{"tiny", tools::tiny_model_shape()}, Size{"base", tools::base_model_shape()}}) {
    const fs::path model = work / fmt::format("ggml-{}.bin", size.name);
    tools::WhisperModelSpec spec;
    spec.shape = size.shape;
    spec.words = tools::numbered_words(100);
    if (auto written = tools::write_whisper_model(model, spec); !written) {
      std::fprintf(stderr, "cannot write the model: %s\n", written.error().message.c_str());
      return 1;
    }
    SideBySide runs_of;
    std::vector<double> transcribe_ms;
    for (int r = 0; r < runs; ++r) {
      auto engine = runs_of.run_both({(self_dir() / "bench_whisper_engine").string(), "--engine-run", model.string(),
                                      wav.string(), std::to_string(threads), std::to_string(threads)},
                                     whisper_cli_args(cli, model, wav, "en", threads), work, threads);
      if (!engine) return 1;
      double load = 0, transcribe = 0;
      std::sscanf(engine->out.c_str(), "%lf %lf", &load, &transcribe);
      transcribe_ms.push_back(transcribe);
    }
    const auto& [engine_ms, cli_ms, engine_cpu, cli_cpu, engine_kb, cli_kb] = runs_of;
    const double e = fastest(engine_ms), c = fastest(cli_ms);
    std::printf(
        "%-4s (%.0f MB) on %d cores: fastest run engine %.0f ms, whisper-cli %.0f ms, ratio %.3f (goal <= 1.05); "
        "median %.0f ms and %.0f ms (ratio %.3f); processor time %.0f ms and %.0f ms (ratio %.3f); peak memory "
        "engine %.0f MB, whisper-cli %.0f MB; transcription alone %.0f ms fastest, real-time factor %.3f\n",
        size.name, static_cast<double>(fs::file_size(model)) / 1e6, threads, e, c, e / c, median(engine_ms),
        median(cli_ms), median(engine_ms) / median(cli_ms), median(engine_cpu), median(cli_cpu),
        median(engine_cpu) / median(cli_cpu), engine_kb / 1024.0, cli_kb / 1024.0, fastest(transcribe_ms),
        fastest(transcribe_ms) / 1000.0 / kAudioSeconds);
  }

  // What a user on a two-core machine sees with the base model: the engine
  // as it sizes itself (threads from the processors it may use).
  std::vector<double> rtf;
  for (int r = 0; r < runs; ++r) {
    auto run = run_measured({(self_dir() / "bench_whisper_engine").string(), "--engine-run",
                             (work / "ggml-base.bin").string(), wav.string(), "0", "2"},
                            work / "rtf.out", 2);
    double load = 0, transcribe = 0;
    if (!run.ok || std::sscanf(run.out.c_str(), "%lf %lf", &load, &transcribe) != 2) {
      std::fprintf(stderr, "the two-core run failed\n");
      return 1;
    }
    rtf.push_back(transcribe / 1000.0 / kAudioSeconds);
  }
  std::printf("base on 2 cores: real-time factor %.3f fastest, %.3f median (goal <= 0.3: 60 s of audio in %.1f s)\n",
              fastest(rtf), median(rtf), fastest(rtf) * kAudioSeconds);
  fs::remove_all(work);
  return 0;
}
