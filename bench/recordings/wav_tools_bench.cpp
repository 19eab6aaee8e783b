// The WAV tools on long files, as merge, split and re-transcription meet
// them:
// - joining two 500 MB WAVs, run in a child process so that its peak
//   resident size is the join's own (goal: under 50 MB);
// - cutting a 2 h stereo 32-bit float WAV in two, in MB/s of source;
// - writing a 600 s 16 kHz mono chunk from the middle of that file, in MB/s
//   of source read.
// The files go to the system's temporary folder (about 6 GB at the peak;
// the bench refuses to start with less than 8 GB free). QL_BENCH_WAV_SECONDS
// shortens the 2 h file.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio/wav_file.hpp"
#include "recordings/wav_tools.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ql;

constexpr std::uint32_t kRate = 48000;
// Binary megabytes: the 500,000,000 bytes of one join input count as 476.8 MB in the printed
// rates.
constexpr double kMB = 1024.0 * 1024.0;

fs::path bench_folder() {
  // Built on the first call and kept for the whole run, so all later calls get the same folder.
  // The process id in the name keeps two runs at once apart.
  static const fs::path folder = [] {
    auto p = fs::temp_directory_path() / ("ql-wav-tools-bench-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

double long_file_seconds() {
  // Text that is not a number reads as 0, so it gives the 60 s minimum, as does any shorter
  // length.
  if (const char* s = std::getenv("QL_BENCH_WAV_SECONDS")) return std::max(60.0, std::atof(s));
  return 7200.0;
}

bool enough_disk() {
  struct statvfs st {};
  if (::statvfs(bench_folder().c_str(), &st) != 0) return false;
  // Counts the blocks open to ordinary users, not those reserved for root. A failed statvfs is
  // treated as too little space.
  return static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize) >= 8.0 * 1024 * kMB;
}

// A speech-like stereo signal, streamed to disk.
bool write_signal(const fs::path& path, audio::WavSampleFormat format, std::uint64_t frames, double phase) {
  auto writer = audio::WavWriter::create(path, {kRate, 2, format});
  if (!writer) return false;
  for (std::uint64_t f = 0; f < frames; ++f) {
    // The phase is in seconds: the second join input starts 0.5 s further into the same signal, so
    // the two inputs differ.
    const double t = static_cast<double>(f) / kRate + phase;
    const double env = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.3 * t);
    // The envelope stays within 0 to 1 and the two tones add up to at most 0.5, so the 16-bit
    // samples stay within about 16,383 and cannot overflow.
    const double v = env * (0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1375 * t));
    if (format == audio::WavSampleFormat::Float32) {
      // Samples go out interleaved, left then right; the right channel is the left one negated.
      if (!writer->write_f32(static_cast<float>(v)) || !writer->write_f32(static_cast<float>(-v))) return false;
    } else {
      const auto s = static_cast<std::int16_t>(v * 32767);
      if (!writer->write_i16(s) || !writer->write_i16(static_cast<std::int16_t>(-s))) return false;
    }
  }
  return static_cast<bool>(writer->finalize());
}

// Last measured figures, kept for the summary main prints. One stays 0 if its benchmark was
// skipped or filtered out.
double g_concat_mb_s = 0, g_concat_peak_mb = 0, g_split_mb_s = 0, g_chunk_mb_s = 0;

void BM_ConcatTwo500MB(benchmark::State& state) {
  if (!enough_disk()) {
    state.SkipWithError("less than 8 GB free in the temporary folder");
    return;
  }
  // At 4 bytes a frame this is 125,000,000 frames, about 43 minutes at 48 kHz.
  const std::uint64_t frames = 500ull * 1000 * 1000 / 4;  // 500 MB of 16-bit stereo
  const auto a = bench_folder() / "a.wav", b = bench_folder() / "b.wav", out = bench_folder() / "joined.wav";
  if (!write_signal(a, audio::WavSampleFormat::Pcm16, frames, 0) ||
      !write_signal(b, audio::WavSampleFormat::Pcm16, frames, 0.5)) {
    state.SkipWithError("cannot write the inputs");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child leaves through _exit, so it neither runs the parent's exit handlers nor flushes
      // copies of its buffered output. Its exit code carries the result back.
      const std::vector<fs::path> inputs{a, b};
      ::_exit(recordings::concat_wavs(inputs, out) ? 0 : 1);
    }
    int status = 0;
    // wait4 fills this for the one child it reaps, so the peak leaves out the memory the parent
    // used to write the inputs.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("concat_wavs failed");
    state.SetIterationTime(seconds);
    // Both inputs together are 953.7 MB, so a join of 2 s gives about 477 MB/s. The time includes
    // the fork and the wait.
    g_concat_mb_s = 2 * 500e6 / kMB / seconds;
    // Linux reports ru_maxrss in KiB.
    g_concat_peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["MB_per_s"] = g_concat_mb_s;
    state.counters["peak_rss_MB"] = g_concat_peak_mb;
  }
  // Gives back about 2 GB before the split benchmark checks the free space. The error code keeps a
  // file that was never made from throwing.
  std::error_code ec;
  fs::remove(a, ec);
  fs::remove(b, ec);
  fs::remove(out, ec);
}

fs::path long_wav() {
  // Written once and shared by the split and chunk benchmarks: 7,200 s make 345,600,000 frames of
  // 8 bytes, about 2.8 GB. A failure is remembered too, as an empty path, and both then skip.
  static const fs::path path = [] {
    auto p = bench_folder() / "long_f32.wav";
    const auto frames = static_cast<std::uint64_t>(long_file_seconds() * kRate);
    if (!write_signal(p, audio::WavSampleFormat::Float32, frames, 0)) return fs::path();
    return p;
  }();
  return path;
}

void BM_SplitLongStereoF32(benchmark::State& state) {
  if (!enough_disk()) {
    state.SkipWithError("less than 8 GB free in the temporary folder");
    return;
  }
  const auto source = long_wav();
  if (source.empty()) {
    state.SkipWithError("cannot write the source");
    return;
  }
  const double bytes = static_cast<double>(fs::file_size(source));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Half the length in milliseconds: 7,200 s times 500 is 3,600,000 ms, a cut at one hour.
    auto counts = recordings::split_at_ms(source, static_cast<std::uint64_t>(long_file_seconds() * 500),
                                          bench_folder() / "first.wav", bench_folder() / "second.wav");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!counts) state.SkipWithError(counts.error().message.c_str());
    state.SetIterationTime(seconds);
    g_split_mb_s = bytes / kMB / seconds;
    state.counters["MB_per_s"] = g_split_mb_s;
  }
  std::error_code ec;
  fs::remove(bench_folder() / "first.wav", ec);
  fs::remove(bench_folder() / "second.wav", ec);
}

void BM_Chunk600sFromLongStereoF32(benchmark::State& state) {
  const auto source = long_wav();
  if (source.empty()) {
    state.SkipWithError("cannot write the source");
    return;
  }
  const std::uint64_t frames = 600ull * kRate;
  for (auto _ : state) {
    // Opened and positioned anew in each iteration, before the clock starts, so the runs read the
    // same span and the seek is not timed.
    auto reader = recordings::WavReader::open(source);
    // At the default length the middle is frame 172,800,000; taking off 14,400,000 starts the
    // chunk at 3,300 s and ends it at 3,900 s.
    if (!reader || !reader->seek_frame(static_cast<std::uint64_t>(long_file_seconds() / 2 * kRate) - frames / 2)) {
      state.SkipWithError("cannot open the source");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    auto count = recordings::write_wav_chunk_f32(*reader, 2, kRate, frames, bench_folder() / "chunk.wav");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!count) state.SkipWithError(count.error().message.c_str());
    state.SetIterationTime(seconds);
    // Counts the source side, two 4-byte floats a frame: 28,800,000 frames are about 219.7 MB,
    // whatever the size of the chunk written.
    g_chunk_mb_s = static_cast<double>(frames * 8) / kMB / seconds;
    state.counters["MB_per_s"] = g_chunk_mb_s;
  }
}

// Manual time takes the seconds passed to SetIterationTime, which leaves out writing the inputs.
// The fixed iteration count stops the library from repeating these long runs to fill its minimum
// time.
BENCHMARK(BM_ConcatTwo500MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SplitLongStereoF32)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Chunk600sFromLongStereoF32)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("join of two 500 MB WAVs: %.0f MB/s, peak RSS %.1f MB (goal < 50 MB)\n", g_concat_mb_s,
              g_concat_peak_mb);
  std::printf("%.0f s stereo float WAV: split %.0f MB/s, 600 s chunk %.0f MB/s of source\n", long_file_seconds(),
              g_split_mb_s, g_chunk_mb_s);
  std::error_code ec;
  // Removes what the benchmarks leave behind, the long source and the last chunk.
  fs::remove_all(bench_folder(), ec);
  return 0;
}
