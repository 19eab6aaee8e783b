// Two local summaries asked at once against one alone, through the real
// program's commands, pinned to 2 cores (--cores N) as on the smallest
// machine the program supports: a generated model of the catalogue's
// smallest model's dimensions (TinyLlama 1.1B, Q4_K_M) installed as the
// local model, and two recordings of the same 22-sentence meeting. The
// program sizes its runners' gate and threads by the processors it may use:
// on 2 cores the second summary waits ("llm-waiting") for the first rather
// than both sharing the cores, so the pair ends within about twice one
// alone; each runner's thread count is read from its command line while it
// runs. Each is run --runs times (2 by default); the figures are each run's
// seconds.
//
//   bench_local_runs_at_once [--cores N] [--runs N]
//
// The model (about 640 MB) is written once to $TMPDIR (else /tmp) and kept.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

#include <fmt/format.h>

#include "../../tests/real_models/real_models.hpp"
#include "core/fs_util.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "pinned_cores.hpp"
#include "program_bridge.hpp"
#include "support/build_paths.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using ql::bench::Bridge;

// The "-t" of every llama-run the program has running now, by pid.
void note_runner_threads(pid_t program, std::set<std::string>& seen) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid);
    if (ppid != program || text.substr(open + 1, close - open - 1) != "llama-run") continue;
    std::ifstream cmdline("/proc/" + std::string(e->d_name) + "/cmdline");
    std::vector<std::string> args;
    for (std::string a; std::getline(cmdline, a, '\0');) args.push_back(a);
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-t" || args[i] == "--threads") seen.insert(args[i + 1]);
  }
  ::closedir(proc);
}

struct Timed {
  double seconds = 0;
  bool ok = false;
  std::string error;
};

// Runs each of `ids`' quick summary at once, reading the program's output
// (its event lines) and its runners' thread counts while they run.
std::vector<Timed> summaries_at_once(ql::test::ProgramProcess& program, std::vector<std::optional<Bridge>>& bridges,
                                     const std::vector<std::string>& ids, std::set<std::string>& threads) {
  std::vector<Timed> out(ids.size());
  std::atomic<std::size_t> done{0};
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < ids.size(); ++i)
    callers.emplace_back([&, i] {
      const auto start = std::chrono::steady_clock::now();
      const auto reply =
          bridges[i]->invoke("auto_summarize_recording", {{"recordingId", ids[i]}, {"summaryType", "quick"}});
      out[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      out[i].ok = reply.value("ok", false);
      if (!out[i].ok) out[i].error = reply.dump();
      ++done;
    });
  while (done < ids.size()) {
    program.read_for(200ms);
    note_runner_threads(program.pid(), threads);
  }
  for (auto& c : callers) c.join();
  return out;
}

std::size_t lines_starting(const ql::test::ProgramProcess& program, std::size_t from, const std::string& prefix) {
  std::size_t n = 0;
  for (std::size_t i = from; i < program.lines().size(); ++i) n += program.lines()[i].starts_with(prefix);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto [cores, runs] = ql::bench::read_cores_and_runs(argc, argv, 2);
  const char* tmp = std::getenv("TMPDIR");
  const fs::path model = fs::path(tmp && *tmp ? tmp : "/tmp") / "ql-bench-tinyllama-q4km-english.gguf";
  ql::bench::keep_to_cores(cores);
  if (!fs::exists(model)) {
    const fs::path partial = model.string() + ".part";
    ql::test::ProgramProcess gen(ql::test::ProgramProcess::Other{ql::test::beside_test_program(QL_LLM_MODEL_GEN)},
                                 {partial.string(), "--size", "tinyllama", "--type", "q4_k_m", "--words", "english"});
    if (gen.wait_exit(10min) != 0) {
      std::fprintf(stderr, "the model could not be generated\n");
      return 1;
    }
    fs::rename(partial, model);
  }

  ql::test::ProgramHome home;
  const fs::path app_data = home.home.app_data();
  const fs::path recordings = home.home.root() / "recordings";
  if (!ql::bench::write_home_settings(app_data, recordings)) return 1;
  std::string transcript;
  for (const auto& s : ql::test::meeting_sentences()) transcript += (transcript.empty() ? "" : "\n") + ("[Speaker 1] " + s);
  const std::vector<std::string> ids = {"planning-a", "planning-b"};
  {
    ql::Runtime runtime{ql::RuntimeOptions{1, 1}};
    auto db = runtime.block_on(ql::db::open_database_in(runtime, app_data), 30s);
    if (!db) {
      std::fprintf(stderr, "the library could not be opened\n");
      return 1;
    }
    for (const auto& id : ids) {
      ql::db::Recording meeting;
      meeting.id = id;
      meeting.title = "Planning " + id;
      meeting.kind = "recording";
      meeting.created_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
      meeting.visited_at = meeting.created_at;
      meeting.storage_dir = (recordings / id).string();
      meeting.transcript = transcript;
      fs::create_directories(*meeting.storage_dir);
      if (!runtime.block_on(ql::db::insert_recording(*db, meeting), 30s)) {
        std::fprintf(stderr, "the meeting could not be put into the library\n");
        return 1;
      }
    }
  }
  const fs::path llm_dir = app_data / "models" / "llm";
  fs::create_directories(llm_dir);
  fs::copy_file(model, llm_dir / "generated.gguf", fs::copy_options::overwrite_existing);

  ql::test::ProgramProcess program({"--test-bridge"});
  std::vector<std::optional<Bridge>> bridges(ids.size());
  if (!ql::bench::open_bridge(program, bridges[0])) {
    std::fprintf(stderr, "the program did not start or its bridge did not answer\n");
    return 1;
  }
  for (std::size_t i = 1; i < bridges.size(); ++i) bridges[i].emplace(bridges[0]->origin(), bridges[0]->token());
  if (!ql::bench::choose_local_model(*bridges[0], "generated.gguf")) return 1;

  std::printf("generated TinyLlama-size model (Q4_K_M), %d cores, quick summaries of a %zu-sentence meeting\n", cores,
              ql::test::meeting_sentences().size());
  std::set<std::string> threads;
  for (int run = 1; run <= runs; ++run) {
    const auto alone = summaries_at_once(program, bridges, {ids[0]}, threads);
    const std::size_t before = program.lines().size();
    const auto pair = summaries_at_once(program, bridges, ids, threads);
    const std::size_t waited = lines_starting(program, before, "[event] llm-waiting ");
    const auto report = [](const Timed& t) {
      return t.ok ? fmt::format("{:.1f} s", t.seconds) : fmt::format("failed after {:.1f} s: {}", t.seconds, t.error);
    };
    const double slower = std::max(pair[0].seconds, pair[1].seconds);
    std::printf("  run %d: alone %s; at once %s and %s (the later %.2fx alone), %zu waited\n", run,
                report(alone[0]).c_str(), report(pair[0]).c_str(), report(pair[1]).c_str(),
                alone[0].seconds > 0 ? slower / alone[0].seconds : 0.0, waited);
  }
  std::string seen;
  for (const auto& t : threads) seen += (seen.empty() ? "" : ", ") + t;
  std::printf("runner threads (-t): %s\n", seen.empty() ? "none seen" : seen.c_str());
  return 0;
}
