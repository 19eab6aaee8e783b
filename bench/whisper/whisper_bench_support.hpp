#pragma once
// What the Whisper benchmarks share: speech-like audio written as a 16-bit
// WAV, and runs of a program as a child process on chosen processors with
// its wall time, processor time and peak memory.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pinned_cores.hpp"

extern char** environ;

namespace ql::bench {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

inline constexpr int kSampleRate = 16000;

// Speech-like input: voiced harmonics with a moving pitch and a syllable
// envelope, plus noise.
inline std::vector<float> bench_audio(double seconds) {
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  const auto n = static_cast<std::size_t>(seconds * kSampleRate);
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

inline void write_wav(const fs::path& path, const std::vector<float>& samples) {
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

inline std::vector<float> read_wav(const fs::path& path) {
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

struct RunResult {
  double wall_ms = 0;
  double cpu_ms = 0;  // user and system time of the child
  long peak_kb = 0;
  std::string out;
  bool ok = false;
};

// Runs argv as a child on the first `cores` processors this process may use
// (it inherits this process's affinity, set for the spawn), its output into a file; wall time
// and peak memory.
inline RunResult run_measured(const std::vector<std::string>& args, const fs::path& out_file, int cores) {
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

// whisper-cli's command line for a run like the program's: greedy with one
// candidate, with timestamps (the program's segments carry their times),
// non-speech tokens suppressed, no GPU, no progress, `threads` threads.
inline std::vector<std::string> whisper_cli_args(const fs::path& cli, const fs::path& model, const fs::path& wav,
                                                 const char* language, int threads) {
  return {cli.string(), "-m", model.string(), "-f", wav.string(), "-l", language, "-bs", "1", "-bo", "1", "-t",
          std::to_string(threads), "-ng", "-np", "-sns"};
}

// Runs of the program and of whisper-cli taken in turn: their wall and
// processor times, and each side's highest peak memory.
struct SideBySide {
  std::vector<double> ours_ms, cli_ms, ours_cpu, cli_cpu;
  long ours_kb = 0, cli_kb = 0;
  // Runs the program, then whisper-cli, each on the first `cores`
  // processors with its output in `work`, and counts both; answers the
  // program's run, or none (after saying so) when either failed.
  std::optional<RunResult> run_both(const std::vector<std::string>& ours, const std::vector<std::string>& cli,
                                    const fs::path& work, int cores) {
    auto mine = run_measured(ours, work / "program.out", cores);
    auto reference = run_measured(cli, work / "cli.out", cores);
    if (!mine.ok || !reference.ok) {
      std::fprintf(stderr, "a run failed (program %d, whisper-cli %d)\n", mine.ok, reference.ok);
      return std::nullopt;
    }
    ours_ms.push_back(mine.wall_ms);
    cli_ms.push_back(reference.wall_ms);
    ours_cpu.push_back(mine.cpu_ms);
    cli_cpu.push_back(reference.cpu_ms);
    ours_kb = std::max(ours_kb, mine.peak_kb);
    cli_kb = std::max(cli_kb, reference.peak_kb);
    return mine;
  }
};

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The least disturbed run: on a shared machine the others only add time.
inline double fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The system's load averages over 1, 5 and 15 minutes ("?" when unknown):
// on a shared machine a run's figures mean little without them.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "?";
  return one + " " + five + " " + fifteen;
}

// Points this process's home and XDG folders into `data_home`, so that the
// program's settings and models are a run's own.
inline void use_data_home(const fs::path& data_home) {
  ::setenv("HOME", data_home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (data_home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (data_home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (data_home / "cache").c_str(), 1);
}

inline fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// whisper-cli at `relative` to this program (QL_WHISPER_CLI), or none after
// saying so on standard error.
inline std::optional<fs::path> find_whisper_cli(const char* relative) {
  const fs::path cli = fs::weakly_canonical(self_dir() / relative);
  if (fs::exists(cli)) return cli;
  std::fprintf(stderr, "whisper.cpp's command-line program is missing: %s\n", cli.c_str());
  return std::nullopt;
}

}  // namespace ql::bench
