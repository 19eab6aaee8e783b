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

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "transcription/whisper_engine.hpp"
#include "whisper_model_writer.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using namespace ql;

constexpr int kSampleRate = 16000;
constexpr double kAudioSeconds = 60.0;

// Speech-like input: voiced harmonics with a moving pitch and a syllable
// envelope, plus noise.
std::vector<float> bench_audio() {
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  const auto n = static_cast<std::size_t>(kAudioSeconds * kSampleRate);
  std::vector<float> s(n);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double pitch = 140 + 30 * std::sin(2 * M_PI * 0.7 * t);
    phase += 2 * M_PI * pitch / kSampleRate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.5 * t);
    double v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(h * phase) / h;
    s[i] = static_cast<float>(0.15 * envelope * v) + noise(rng);
  }
  return s;
}

void write_wav(const fs::path& path, const std::vector<float>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(kSampleRate);
  u32(kSampleRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  for (float f : samples) {
    const auto v = static_cast<std::int16_t>(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
    out.write(reinterpret_cast<const char*>(&v), 2);
  }
}

std::vector<float> read_wav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> s;
  for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
    std::int16_t v = 0;
    std::memcpy(&v, bytes.data() + at, 2);
    s.push_back(static_cast<float>(v) / 32768.0f);
  }
  return s;
}

void keep_to_cores(int cores) {
  if (cores <= 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c = 0; c < cores; ++c) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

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

struct RunResult {
  double wall_ms = 0;
  double cpu_ms = 0;  // user and system time of the child
  long peak_kb = 0;
  std::string out;
  bool ok = false;
};

// Runs argv as a child on the first `cores` processors (it inherits this
// process's affinity, set for the spawn), its output into a file; wall time
// and peak memory.
RunResult run_measured(const std::vector<std::string>& args, const fs::path& out_file, int cores) {
  cpu_set_t saved;
  CPU_ZERO(&saved);
  sched_getaffinity(0, sizeof saved, &saved);
  keep_to_cores(cores);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  RunResult r;
  pid_t pid = 0;
  const auto start = SteadyClock::now();
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  sched_setaffinity(0, sizeof saved, &saved);
  if (rc != 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.wall_ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
  r.peak_kb = usage.ru_maxrss;
  auto tv_ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  r.cpu_ms = tv_ms(usage.ru_utime) + tv_ms(usage.ru_stime);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream in(out_file);
  r.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The least disturbed run: on a shared machine the others only add time.
double fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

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
  const fs::path cli = fs::weakly_canonical(self_dir() / QL_WHISPER_CLI);
  if (!fs::exists(cli)) {
    std::fprintf(stderr, "whisper.cpp's command-line program is missing: %s\n", cli.c_str());
    return 1;
  }
  const fs::path work = fs::temp_directory_path() / fmt::format("ql-whisper-bench-{}", getpid());
  fs::create_directories(work);
  const fs::path wav = work / "speech60.wav";
  write_wav(wav, bench_audio());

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
    std::vector<double> engine_ms, cli_ms, transcribe_ms, engine_cpu, cli_cpu;
    long engine_kb = 0, cli_kb = 0;
    for (int r = 0; r < runs; ++r) {
      auto engine = run_measured({(self_dir() / "bench_whisper_engine").string(), "--engine-run", model.string(),
                                  wav.string(), std::to_string(threads), std::to_string(threads)},
                                 work / "engine.out", threads);
      auto reference = run_measured({cli.string(), "-m", model.string(), "-f", wav.string(), "-l", "en", "-nt", "-bs",
                                     "1", "-bo", "1", "-t", std::to_string(threads), "-ng", "-np", "-sns"},
                                    work / "cli.out", threads);
      if (!engine.ok || !reference.ok) {
        std::fprintf(stderr, "a run failed (engine %d, whisper-cli %d)\n", engine.ok, reference.ok);
        return 1;
      }
      engine_ms.push_back(engine.wall_ms);
      cli_ms.push_back(reference.wall_ms);
      engine_cpu.push_back(engine.cpu_ms);
      cli_cpu.push_back(reference.cpu_ms);
      engine_kb = std::max(engine_kb, engine.peak_kb);
      cli_kb = std::max(cli_kb, reference.peak_kb);
      double load = 0, transcribe = 0;
      std::sscanf(engine.out.c_str(), "%lf %lf", &load, &transcribe);
      transcribe_ms.push_back(transcribe);
    }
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
