// The language road's three checks of the real-weight tier, timed on their
// own: the small chat model of the model hub (SmolLM2-360M-Instruct as the
// tier's set-up converts it), installed as a user installs a local model,
// writes the quick summary and the title of a recording of the tier's
// 22-sentence planning meeting and answers a question on it, through the
// real program's commands, pinned to 2 cores (--cores N). Each is run
// --runs times (3 by default); the figures are each run's seconds and the
// median.
//
// The reference is what the tier's own check printed with SmolLM2-135M,
// the tier's model before, on the recording it made, over nine runs on 2
// cores of a shared 15-core machine: quick summary 11-58 s, title 6.3-22 s, chat answer 4.8-14 s.
//
//   bench_real_language [--cores N] [--runs N]
//
// Where the tier's set-up has not fetched the models (see
// tests/real_models/setup), it says so in one line and exits 0.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../../tests/real_models/real_models.hpp"
#include "core/fs_util.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "net/http_client.hpp"
#include "pinned_cores.hpp"
#include "program_bridge.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using ql::bench::Bridge;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto [cores, runs] = ql::bench::read_cores_and_runs(argc, argv, 3);
  // Read before the private home below moves HOME and the cache folder.
  const auto models = ql::test::real_models();
  if (!models) {
    std::printf("%s\n", ql::test::kHubUnreachable);
    return 0;
  }
  ql::bench::keep_to_cores(cores);

  ql::test::ProgramHome home;
  const fs::path app_data = home.home.app_data();
  const fs::path recordings = home.home.root() / "recordings";
  if (!ql::bench::write_home_settings(app_data, recordings)) return 1;
  // The meeting as its live transcript left it: one line a sentence.
  ql::db::Recording meeting;
  meeting.id = "orion-planning";
  meeting.title = "Recording December 28, 2026 at 09:00 AM";
  meeting.kind = "recording";
  meeting.created_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  meeting.visited_at = meeting.created_at;
  meeting.storage_dir = (recordings / meeting.id).string();
  std::string transcript;
  for (const auto& s : ql::test::meeting_sentences()) transcript += (transcript.empty() ? "" : "\n") + ("[Speaker 1] " + s);
  meeting.transcript = transcript;
  fs::create_directories(*meeting.storage_dir);
  {
    ql::Runtime runtime{ql::RuntimeOptions{1, 1}};
    auto db = runtime.block_on(ql::db::open_database_in(runtime, app_data), 30s);
    if (!db || !runtime.block_on(ql::db::insert_recording(*db, meeting), 30s)) {
      std::fprintf(stderr, "the meeting could not be put into the library\n");
      return 1;
    }
  }
  const fs::path llm_dir = app_data / "models" / "llm";
  fs::create_directories(llm_dir);
  const std::string llm_file = models->llm.filename().string();
  fs::copy_file(models->llm, llm_dir / llm_file, fs::copy_options::overwrite_existing);

  ql::test::ProgramProcess program({"--test-bridge"});
  std::optional<Bridge> bridge;
  if (!ql::bench::open_bridge(program, bridge)) {
    std::fprintf(stderr, "the program did not start or its bridge did not answer\n");
    return 1;
  }
  if (!ql::bench::choose_local_model(*bridge, llm_file)) return 1;

  struct Step {
    const char* what;
    std::string command;
    json args;
    std::vector<double> seconds;
  };
  std::vector<Step> steps = {
      {"quick summary", "auto_summarize_recording", {{"recordingId", meeting.id}, {"summaryType", "quick"}}, {}},
      {"title", "generate_recording_title", {{"recordingId", meeting.id}}, {}},
      {"chat answer", "ask_transcript_question",
       {{"recordingId", meeting.id}, {"question", "Which city is the project led from?"}}, {}},
  };
  std::printf("SmolLM2-360M-Instruct (%s), %d cores, %zu-sentence meeting (%zu bytes)\n", llm_file.c_str(), cores,
              ql::test::meeting_sentences().size(), transcript.size());
  for (int run = 1; run <= runs; ++run)
    for (auto& step : steps) {
      const auto start = std::chrono::steady_clock::now();
      const auto reply = bridge->invoke(step.command, step.args);
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!reply.value("ok", false)) {
        std::printf("  run %d %-14s failed after %.1f s: %s\n", run, step.what, took, reply.dump().c_str());
        continue;
      }
      step.seconds.push_back(took);
      std::string answer = reply.contains("value") && reply["value"].is_string() ? reply["value"].get<std::string>() : "";
      std::replace(answer.begin(), answer.end(), '\n', ' ');
      if (answer.size() > 80) answer = answer.substr(0, 77) + "...";
      std::printf("  run %d %-14s %6.1f s  %s\n", run, step.what, took, answer.c_str());
    }
  for (const auto& step : steps) {
    if (step.seconds.empty()) continue;
    const auto [lo, hi] = std::minmax_element(step.seconds.begin(), step.seconds.end());
    std::printf("%-14s median %.1f s (%.1f-%.1f s over %zu runs)\n", step.what, median(step.seconds), *lo, *hi,
                step.seconds.size());
  }
  std::printf("reference: the real-weight check on its own recording, 2 cores of a shared machine: quick summary "
              "11-58 s, title 6.3-22 s, chat answer 4.8-14 s\n");
  return 0;
}
