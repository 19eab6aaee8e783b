// Compressing one hour of 48 kHz stereo WAV to M4A, beside the ffmpeg tool's
// own AAC encoder (`ffmpeg -c:a aac` at the same 192 kbit/s) on the same
// file in the same run. Goal: at most 1.05 times the tool's time for the
// encoding itself. The full conversion (which also decodes the result to
// prove its length before it may replace anything) is timed as well.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "audio_encoder/encoder.hpp"

// Times three encodes of one generated WAV: the ffmpeg tool in a child process, the converter's
// encoding alone, and its full conversion. The input is written once on first use and shared,
// along with a folder that belongs to this process. The tool's benchmark leaves its wall and CPU
// seconds in globals that the later two divide by, so it has to run first. After the runs, main
// prints its closing line from those globals and deletes the folder.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 3600.0;
constexpr std::uint32_t kRate = 48000;

// The process id keeps two runs at the same time out of each other's files; the static makes the
// folder once, and later calls return the same path.
fs::path bench_folder() {
  static const fs::path folder = [] {
    auto p = fs::temp_directory_path() / ("ql-m4a-bench-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

// Writes the low n bytes of v, lowest first, as WAV headers need on any host: 48000 (0xBB80) in 4
// bytes goes out as 80 BB 00 00.
void put(std::ofstream& out, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A speech-like signal: two tones under a slow envelope, with noise.
fs::path hour_wav() {
  static const fs::path path = [] {
    auto p = bench_folder() / "hour.wav";
    std::ofstream out(p, std::ios::binary);
    const auto frames = static_cast<std::uint64_t>(kSeconds * kRate);
    // 4 bytes a frame (two 16-bit channels): 172,800,000 frames give 691,200,000 bytes. The
    // header's size fields are 32 bits wide, so at this rate kSeconds must stay below about 6.2
    // hours.
    const std::uint32_t data = static_cast<std::uint32_t>(frames * 4);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data chunk's header make 36.
    put(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 2, 2);
    put(out, kRate, 4);
    put(out, kRate * 4, 4);
    put(out, 4, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, data, 4);
    std::vector<std::int16_t> block(2 * 48000);
    std::uint32_t noise = 12345;
    // The inner loop advances f, one block of a second at a time.
    for (std::uint64_t f = 0; f < frames;) {
      const std::size_t n = std::min<std::uint64_t>(48000, frames - f);
      for (std::size_t i = 0; i < n; ++i, ++f) {
        const double t = static_cast<double>(f) / kRate;
        // Unsigned wraparound with a fixed seed gives the same noise, and so the same file, in
        // each run.
        noise = noise * 1664525u + 1013904223u;
        const double env = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.3 * t);
        const double v = env * (0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                0.2 * std::sin(2 * std::numbers::pi * 1375 * t)) +
                         0.02 * ((static_cast<double>(noise >> 16) / 32768.0) - 1.0);
        // The peak is 0.3 + 0.2 + 0.02 = 0.52 of full scale, so the cast can't overflow; both
        // channels carry the same sample.
        block[2 * i] = block[2 * i + 1] = static_cast<std::int16_t>(v * 32767);
      }
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 4));
    }
    return p;
  }();
  return path;
}

// Looks the program up in PATH and waits for it to end. Gives its exit code, or -1 where it could
// not start or was ended by a signal.
int run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double g_ffmpeg_seconds = 0;
double g_encode_seconds = 0;
double g_ffmpeg_cpu = 0;
double g_encode_cpu = 0;

// User plus system time. RUSAGE_CHILDREN counts only children already waited for, so the tool's
// time shows up once run() has returned.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(usage.ru_utime) + sec(usage.ru_stime);
}

void BM_FfmpegToolAac(benchmark::State& state) {
  // Called ahead of the timed loop so that writing the WAV is not measured.
  const auto wav = hour_wav();
  const auto out = bench_folder() / "tool.m4a";
  for (auto _ : state) {
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    int rc = run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav.string(), "-c:a", "aac", "-b:a",
                  "192k", out.string()});
    g_ffmpeg_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_ffmpeg_cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu_before;
    state.counters["cpu_s"] = g_ffmpeg_cpu;
    if (rc != 0) state.SkipWithError("the ffmpeg tool failed");
    state.SetIterationTime(g_ffmpeg_seconds);
  }
}

void BM_EncodeAacM4a(benchmark::State& state) {
  const auto wav = hour_wav();
  const auto out = bench_folder() / "ours.m4a";
  ql::audio_encoder::AudioConverter converter(ql::platform::make_ffmpeg_media_codecs());
  for (auto _ : state) {
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    auto r = converter.encode_aac_m4a(wav, out);
    g_encode_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_encode_cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
    state.counters["cpu_s"] = g_encode_cpu;
    state.counters["cpu_vs_ffmpeg_tool"] = g_ffmpeg_cpu > 0 ? g_encode_cpu / g_ffmpeg_cpu : 0;
    if (!r) state.SkipWithError(r.error().message.c_str());
    state.SetIterationTime(g_encode_seconds);
  }
  // Stays 0 where the tool's benchmark was filtered out and left no time to compare with.
  state.counters["vs_ffmpeg_tool"] = g_ffmpeg_seconds > 0 ? g_encode_seconds / g_ffmpeg_seconds : 0;
}

// Leaves the globals alone, so main's closing line reports the encoding without the verification.
void BM_EncodeWavToM4aWithVerification(benchmark::State& state) {
  const auto wav = hour_wav();
  const auto out = bench_folder() / "hour.m4a";
  ql::audio_encoder::AudioConverter converter(ql::platform::make_ffmpeg_media_codecs());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = converter.encode_wav_to_m4a(wav, out);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r) state.SkipWithError(r.error().message.c_str());
    state.SetIterationTime(seconds);
    state.counters["vs_ffmpeg_tool"] = g_ffmpeg_seconds > 0 ? seconds / g_ffmpeg_seconds : 0;
  }
}

// Manual time reports the seconds measured around the call alone; a single iteration keeps an
// hour-long input affordable.
BENCHMARK(BM_FfmpegToolAac)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EncodeAacM4a)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EncodeWavToM4aWithVerification)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("one hour of 48 kHz stereo WAV to M4A: ours %.2f s (%.2f CPU s), ffmpeg -c:a aac %.2f s (%.2f CPU s), "
              "wall ratio %.3f, CPU ratio %.3f (goal <= 1.05)\n",
              g_encode_seconds, g_encode_cpu, g_ffmpeg_seconds, g_ffmpeg_cpu,
              g_ffmpeg_seconds > 0 ? g_encode_seconds / g_ffmpeg_seconds : 0.0,
              g_ffmpeg_cpu > 0 ? g_encode_cpu / g_ffmpeg_cpu : 0.0);
  // With an error code, a failed removal does not throw and the exit code stays 0.
  std::error_code ec;
  fs::remove_all(bench_folder(), ec);
  return 0;
}
