// The program's whole-recording transcription (a re-transcription, and the
// final pass after a stop, which runs the same leg) on real weights against
// whisper.cpp's own command-line program, built from the same pinned
// sources: on the same 16 kHz WAV, with the same model, greedy decoding
// with one candidate, non-speech tokens suppressed, the language detected
// (the program's default setting), timestamps on, and the same 2 cores.
// whisper-cli runs twice: as it comes (each window prompted with the text
// before it) and with `-mc 0` (no text carried from window to window); the
// program prompts each window with the text before it, across a pause
// too (whisper_recording_params), and hears a repeating window again
// without.
//
// Two meetings spoken by espeak-ng (spoken_meetings.hpp): about ten minutes
// of four voices with 1.0 to 2.5 s of silence between turns, and about four
// minutes of thirty long sentences in one voice. Two models: openai's
// whisper-tiny and whisper-base as the real-weight tests' set-up fetches
// and converts them (tests/real_models/setup/setup_models.sh; where its
// manifest is missing the benchmark says so and skips).
//
// Each run is a process of its own on the first 2 processors this one may
// use (run it under `taskset -c A,B`): its wall time, processor time and
// peak resident memory, and the word error rate of its transcript against
// what was spoken (the real-weight tests' scorer). The figures are printed
// last, with the program's ratios to `whisper-cli -mc 0` (goal on the
// meeting with silences: wall within 1.05) and, on the continuous meeting,
// the real-weight tests' bound: at most 1.25 times whisper-cli's word
// errors plus 3 words.
//
//   bench_whole_recording [--runs N] [--models tiny,base] [--meeting-minutes N]
//   (internal) bench_whole_recording --program-run DATA_HOME MODEL WAV

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/event_bus.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "models/whisper_catalogue.hpp"
#include "spoken_meetings.hpp"
#include "transcription/retranscription.hpp"
#include "transcription/transcription_services.hpp"
#include "transcription/whisper_engine.hpp"
#include "whisper_bench_support.hpp"
#include "word_error_rate.hpp"

namespace {

using namespace ql;
using namespace ql::bench;

constexpr int kCores = 2;

// The program's side: one re-transcription of the file with the model, its
// text on standard output.
int program_run(const char* data_home, const char* model, const char* wav) {
  use_data_home(data_home);
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{2, 4, nullptr});
  EventBus events;
  SettingsStores settings;
  transcription::TranscriptionServices speech{.runtime = *runtime, .events = events, .settings = settings};
  auto transcript = runtime->block_on(
      transcription::retranscribe_with_whisper(speech, "bench", wav,
                                               models::whisper_model_file_choice(speech.recorder(), fs::path(model))),
      std::chrono::hours(2));
  if (!transcript) {
    std::fprintf(stderr, "re-transcription failed: %s\n", transcript.error().message.c_str());
    return 1;
  }
  for (const auto& segment : transcript->segments) std::printf("%s\n", segment.text.c_str());
  runtime->stop();
  return 0;
}

// The set-up's manifest of the real-weight tests' models.
std::optional<std::map<std::string, fs::path>> tier_models() {
  fs::path cache;
  if (const char* own = std::getenv("QL_REAL_MODELS_CACHE"); own && *own)
    cache = own;
  else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    cache = fs::path(xdg) / "quillory-test-models";
  else
    cache = fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/nonexistent") / ".cache" / "quillory-test-models";
  std::ifstream in(cache / "models.json");
  if (!in) return std::nullopt;
  const auto manifest = nlohmann::json::parse(in, nullptr, false);
  if (!manifest.is_object() || !manifest.contains("whisper") || !manifest["whisper"].is_object()) return std::nullopt;
  std::map<std::string, fs::path> found;
  for (const auto& [size, path] : manifest["whisper"].items())
    if (path.is_string() && fs::exists(path.get<std::string>())) found[size] = path.get<std::string>();
  return found;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Row {
  std::string who;
  std::vector<double> wall_ms, cpu_ms;
  long peak_kb = 0;
  test::WordErrors errors;
  bool ok = true;
};

void count(Row& row, const RunResult& run, const std::string& spoken, const std::string& heard) {
  if (!run.ok) {
    row.ok = false;
    return;
  }
  row.wall_ms.push_back(run.wall_ms);
  row.cpu_ms.push_back(run.cpu_ms);
  row.peak_kb = std::max(row.peak_kb, run.peak_kb);
  // The last run's transcript (greedy decoding: every run hears the same).
  row.errors = test::word_errors(spoken, heard);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string_view(argv[1]) == "--program-run") return program_run(argv[2], argv[3], argv[4]);

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int runs = 1;
  std::vector<std::string> sizes = {"tiny", "base"};
  double meeting_minutes = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--meeting-minutes") meeting_minutes = std::max(0.5, std::atof(argv[i + 1]));
    if (flag == "--models") {
      sizes.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string s; std::getline(list, s, ',');)
        if (!s.empty()) sizes.push_back(s);
    }
  }
  const auto found_cli = find_whisper_cli(QL_WHISPER_CLI);
  if (!found_cli) return 1;
  const auto models = tier_models();
  std::vector<std::pair<std::string, fs::path>> chosen;
  for (const auto& size : sizes)
    if (models && models->contains(size)) chosen.emplace_back(size, models->at(size));
  if (chosen.empty()) {
    std::printf(
        "skipped: the real-weight tests' models are missing; make them with "
        "tests/real_models/setup/setup_models.sh (QL_REAL_MODELS_WHISPER=tiny,base)\n");
    return 0;
  }

  const fs::path work = fs::temp_directory_path() / fmt::format("ql-whole-recording-bench-{}", getpid());
  fs::create_directories(work / "home");
  std::vector<SpokenMeeting> meetings;
  if (auto m = render_meeting_with_silences(work, meeting_minutes * 60)) meetings.push_back(std::move(*m));
  if (auto m = render_continuous_meeting(work)) meetings.push_back(std::move(*m));
  if (meetings.size() != 2) return 1;

  std::printf("whisper.cpp CPU kernels: %s; %d cores, %d run(s) each; load average %s\n",
              transcription::whisper_cpu_variant().c_str(), kCores, runs, load_average().c_str());
  std::printf(
      "program: the text before each window as its prompt (up to %d tokens, of which whisper.cpp takes at most half "
      "the model's text context), across pauses too; a repeating window heard again without it\n",
      transcription::kRecordingTextContext);
  for (const auto& m : meetings)
    std::printf("%s: %.1f s of audio, %zu words spoken\n", m.name.c_str(), m.seconds,
                test::scored_words(m.spoken).size());

  struct Case {
    std::string model, meeting;
    std::vector<Row> rows;
  };
  std::vector<Case> cases;
  for (const auto& [size, model] : chosen) {
    for (const auto& meeting : meetings) {
      Case c{size, meeting.name, {{"program"}, {"whisper-cli"}, {"whisper-cli -mc 0"}}};
      for (int r = 0; r < runs; ++r) {
        const auto program = run_measured({(self_dir() / "bench_whole_recording").string(), "--program-run",
                                           (work / "home").string(), model.string(), meeting.wav.string()},
                                          work / "program.out", kCores);
        count(c.rows[0], program, meeting.spoken, program.out);
        for (int variant = 1; variant <= 2; ++variant) {
          const auto out = work / fmt::format("cli-{}", variant);
          std::vector<std::string> args = {found_cli->string(), "-m", model.string(), "-f", meeting.wav.string(),
                                           "-l", "auto", "-t", std::to_string(kCores), "-bs", "1", "-bo", "1",
                                           "-sns", "-ng", "-np", "-otxt", "-of", out.string()};
          if (variant == 2) {
            args.push_back("-mc");
            args.push_back("0");
          }
          const auto cli = run_measured(args, work / "cli.out", kCores);
          count(c.rows[variant], cli, meeting.spoken, read_all(out.string() + ".txt"));
        }
        std::printf("  %s, %s, run %d: program %.1f s, whisper-cli %.1f s, whisper-cli -mc 0 %.1f s\n", size.c_str(),
                    meeting.name.c_str(), r + 1, program.wall_ms / 1000,
                    c.rows[1].wall_ms.empty() ? 0.0 : c.rows[1].wall_ms.back() / 1000,
                    c.rows[2].wall_ms.empty() ? 0.0 : c.rows[2].wall_ms.back() / 1000);
      }
      cases.push_back(std::move(c));
    }
  }
  fs::remove_all(work);

  std::printf("\nwhole-recording transcription on real weights (fastest of %d run(s); load average now %s)\n", runs,
              load_average().c_str());
  bool all_ok = true;
  for (const auto& c : cases) {
    std::printf("%s, %s:\n", c.model.c_str(), c.meeting.c_str());
    for (const auto& row : c.rows) {
      if (!row.ok || row.wall_ms.empty()) {
        std::printf("  %-18s failed\n", row.who.c_str());
        all_ok = false;
        continue;
      }
      std::printf("  %-18s wall %6.1f s  CPU %6.1f s  peak %5.0f MB  word errors %5.1f %% (%zu of %zu)\n",
                  row.who.c_str(), fastest(row.wall_ms) / 1000, median(row.cpu_ms) / 1000, row.peak_kb / 1024.0,
                  row.errors.rate() * 100, row.errors.edits, row.errors.reference_words);
    }
    const auto& ours = c.rows[0];
    const auto& cli = c.rows[1];
    const auto& no_context = c.rows[2];
    if (!ours.ok || !cli.ok || !no_context.ok || ours.wall_ms.empty()) continue;
    const double allowed = 1.25 * static_cast<double>(cli.errors.edits) + 3;
    std::printf(
        "  program / whisper-cli -mc 0: wall %.3f, CPU %.3f; program / whisper-cli: wall %.3f; word errors %zu, "
        "the real-weight bound %.1f (1.25 x whisper-cli's + 3): %s\n",
        fastest(ours.wall_ms) / fastest(no_context.wall_ms), median(ours.cpu_ms) / median(no_context.cpu_ms),
        fastest(ours.wall_ms) / fastest(cli.wall_ms), ours.errors.edits, allowed,
        static_cast<double>(ours.errors.edits) <= allowed ? "within" : "over");
  }
  return all_ok ? 0 : 1;
}
