// The program's local re-transcription against whisper.cpp's own
// command-line program on the same 10-minute WAV and the same generated
// base-size model, each in a process of its own on the same processors:
//  - wall time of a whole run (load the model, read the file, transcribe
//    it), the fastest and the median of several runs taken in turn, and
//    their ratio (goal: at most 1.2), and the processor time;
//  - the processors each side kept busy (processor time over wall time) and
//    the system's load average: the runs are pinned to the first cores,
//    which other programs on a shared machine may be using too;
//  - peak resident memory of each process (goal: the program's within 1.2
//    times whisper-cli's);
//  - the memory the program still holds after a pass, and after each of
//    four passes of a 1-minute file in one process (the model stays cached;
//    what a pass freed should go back to the system).
// The program's side runs the re-transcription leg itself
// (transcription::retranscribe_with_whisper) with its settings at their defaults,
// the model installed in a temporary data folder; whisper-cli gets the
// flags that match those settings (greedy, one candidate, with timestamps,
// non-speech tokens suppressed, the language detected).
//
//   bench_retranscription [--runs N] [--threads N] [--minutes N] [--held-minutes N]
//   (internal) bench_retranscription --program-run DATA_HOME WAV PASSES

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "models/whisper_catalogue.hpp"
#include "transcription/retranscription.hpp"
#include "transcription/transcription_services.hpp"
#include "transcription/whisper_engine.hpp"
#include "whisper_bench_support.hpp"
#include "whisper_model_writer.hpp"

namespace {

using namespace ql;
using namespace ql::bench;

// Resident memory of this process now, in MB.
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The program's side: `passes` re-transcriptions of the file in this
// process, each printed as "pass_ms characters resident_mb_after".
int program_run(const char* data_home, const char* wav, int passes) {
  use_data_home(data_home);
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{2, 4, nullptr});
  EventBus events;
  SettingsStores settings;
  // The local leg needs only the runtime, the events and the settings.
  transcription::TranscriptionServices speech{.runtime = *runtime, .events = events, .settings = settings};
  for (int p = 0; p < passes; ++p) {
    const auto t0 = SteadyClock::now();
    auto transcript = runtime->block_on(transcription::retranscribe_with_whisper(
                                            speech, "bench", wav, models::whisper_model_file_choice(speech.recorder())),
                                        std::chrono::hours(2));
    const auto t1 = SteadyClock::now();
    if (!transcript) {
      std::fprintf(stderr, "re-transcription failed: %s\n", transcript.error().message.c_str());
      return 1;
    }
    std::size_t chars = 0;
    for (const auto& segment : transcript->segments) chars += segment.text.size();
    std::printf("%.1f %zu %.1f\n", std::chrono::duration<double, std::milli>(t1 - t0).count(), chars, resident_mb());
  }
  runtime->stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string_view(argv[1]) == "--program-run")
    return program_run(argv[2], argv[3], std::atoi(argv[4]));

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int runs = 3;
  int threads = 2;
  double minutes = 10;
  double held_minutes = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string_view(argv[i]) == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
    if (std::string_view(argv[i]) == "--minutes") minutes = std::max(0.5, std::atof(argv[i + 1]));
    if (std::string_view(argv[i]) == "--held-minutes") held_minutes = std::max(0.5, std::atof(argv[i + 1]));
  }
  const auto found_cli = find_whisper_cli(QL_WHISPER_CLI);
  if (!found_cli) return 1;
  const fs::path cli = *found_cli;
  const fs::path work = fs::temp_directory_path() / fmt::format("ql-retranscription-bench-{}", getpid());
  const fs::path data_home = work / "home";
  const fs::path models = data_home / "data" / "com.quillory.recorder" / "models";
  fs::create_directories(models);
  const fs::path wav = work / "speech.wav";
  write_wav(wav, bench_audio(minutes * 60));
  const fs::path short_wav = work / "short.wav";
  write_wav(short_wav, bench_audio(held_minutes * 60));
  // The base model's real dimensions; its decoder says 100 tokens per 30 s
  // window, about what speech gives.
  const fs::path model = models / "ggml-base.bin";
  tools::WhisperModelSpec spec;
  spec.shape = tools::base_model_shape();
  spec.words = tools::numbered_words(100);
  if (auto written = tools::write_whisper_model(model, spec); !written) {
    std::fprintf(stderr, "cannot write the model: %s\n", written.error().message.c_str());
    return 1;
  }

  std::printf(
      "whisper.cpp CPU kernels: %s; %g min of audio, base model (%.0f MB), %d cores, %d runs each; load average %s\n",
      transcription::whisper_cpu_variant().c_str(), minutes, static_cast<double>(fs::file_size(model)) / 1e6, threads,
      runs, load_average().c_str());
  SideBySide runs_of;
  double held_after_one = 0;
  for (int r = 0; r < runs; ++r) {
    auto program = runs_of.run_both({(self_dir() / "bench_retranscription").string(), "--program-run",
                                     data_home.string(), wav.string(), "1"},
                                    whisper_cli_args(cli, model, wav, "auto", threads), work, threads);
    if (!program) return 1;
    double pass = 0, held = 0;
    std::size_t chars = 0;
    std::sscanf(program->out.c_str(), "%lf %zu %lf", &pass, &chars, &held);
    held_after_one = std::max(held_after_one, held);
  }
  const auto& [program_ms, cli_ms, program_cpu, cli_cpu, program_kb, cli_kb] = runs_of;
  const double p = fastest(program_ms), c = fastest(cli_ms);
  std::printf(
      "re-transcription: fastest run program %.1f s, whisper-cli %.1f s, ratio %.3f (goal <= 1.2); median %.1f s "
      "and %.1f s (ratio %.3f); processor time %.1f s and %.1f s (ratio %.3f)\n",
      p / 1000, c / 1000, p / c, median(program_ms) / 1000, median(cli_ms) / 1000,
      median(program_ms) / median(cli_ms), median(program_cpu) / 1000, median(cli_cpu) / 1000,
      median(program_cpu) / median(cli_cpu));
  // Processors kept busy: well under the cores given means work done on one
  // thread while the others wait (or other programs on the same cores).
  std::printf("processors busy (median): program %.2f, whisper-cli %.2f of %d; load average now %s\n",
              median(program_cpu) / median(program_ms), median(cli_cpu) / median(cli_ms), threads,
              load_average().c_str());
  std::printf("peak memory: program %.0f MB, whisper-cli %.0f MB, ratio %.3f (goal <= 1.2)\n", program_kb / 1024.0,
              cli_kb / 1024.0, static_cast<double>(program_kb) / static_cast<double>(cli_kb));

  // Memory held between passes: four passes in one process.
  auto repeated = run_measured({(self_dir() / "bench_retranscription").string(), "--program-run", data_home.string(),
                                short_wav.string(), "4"},
                               work / "repeated.out", threads);
  if (!repeated.ok) {
    std::fprintf(stderr, "the repeated run failed\n");
    return 1;
  }
  std::vector<double> held;
  for (const char* line = repeated.out.c_str(); *line;) {
    double pass = 0, after = 0;
    std::size_t chars = 0;
    if (std::sscanf(line, "%lf %zu %lf", &pass, &chars, &after) == 3) held.push_back(after);
    const char* next = std::strchr(line, '\n');
    if (!next) break;
    line = next + 1;
  }
  std::printf("resident after one pass of %g min %.0f MB; after each of four passes of %g min in one process:",
              minutes, held_after_one, held_minutes);
  for (double h : held) std::printf(" %.0f MB", h);
  std::printf(" (peak %.0f MB)\n", repeated.peak_kb / 1024.0);
  fs::remove_all(work);
  return 0;
}
