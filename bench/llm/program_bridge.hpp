#pragma once
// The real program's commands through its loopback test bridge, as a page
// calls them, for the benchmarks that time the program's model commands;
// a model's command may take minutes on a loaded machine.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "../../tests/program/program_process.hpp"
#include "core/fs_util.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"

namespace ql::bench {

class Bridge {
 public:
  Bridge(std::string origin, std::string token) : origin_(std::move(origin)), token_(std::move(token)) {}
  // Each caller waits on its own client: a second Bridge to the same
  // program calls it beside this one.
  const std::string& origin() const { return origin_; }
  const std::string& token() const { return token_; }

  nlohmann::json invoke(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    return runtime_.block_on(
        [&]() -> ql::Task<nlohmann::json> {
          ql::net::HttpRequest request{.method = "POST",
                                       .url = origin_ + "/invoke",
                                       .headers = ql::net::Headers{{"x-ql-token", token_},
                                                                   {"Content-Type", "application/json"}},
                                       .body = nlohmann::json{{"cmd", command}, {"args", args}, {"label", "main"}}.dump()};
          auto res = co_await client_.send(std::move(request));
          if (!res) co_return nlohmann::json{{"ok", false}, {"error", res.error().message}};
          auto text = co_await res->text();
          co_return nlohmann::json::parse(text ? *text : std::string("null"), nullptr, false);
        },
        std::chrono::minutes(12));
  }

 private:
  static ql::net::HttpClient client() {
    ql::net::HttpClientOptions options;
    options.timeouts.idle_read = std::chrono::minutes(11);
    options.timeouts.total = std::chrono::minutes(11);
    return ql::net::HttpClient(std::move(options));
  }
  std::string origin_, token_;
  ql::Runtime runtime_{ql::RuntimeOptions{1, 1}};
  ql::net::HttpClient client_ = client();
};

// Opens `bridge` on a program started with "--test-bridge", once it says it
// is ready; false where it did not start or answer within a minute.
inline bool open_bridge(ql::test::ProgramProcess& program, std::optional<Bridge>& bridge) {
  using namespace std::chrono_literals;
  if (!program.started() || !program.wait_for_line("[bridge] ", 60s)) return false;
  static const std::regex line(R"(\[bridge\] (http://127\.0\.0\.1:\d+) token ([0-9a-f]+))");
  for (const auto& l : program.lines())
    if (std::smatch m; std::regex_search(l, m, line)) bridge.emplace(m[1], m[2]);
  return bridge && program.wait_for_line("[host] ready", 60s);
}

// "--cores N" (2 unless given) and "--runs N" (`runs` unless given).
struct CoresAndRuns {
  int cores = 2;
  int runs = 1;
};
inline CoresAndRuns read_cores_and_runs(int argc, char** argv, int runs) {
  CoresAndRuns out{2, runs};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--cores") out.cores = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--runs") out.runs = std::max(1, std::atoi(argv[i + 1]));
  }
  return out;
}

// The settings of a private home whose recordings folder is `recordings`,
// written before the program starts; false (said) where they could not be.
inline bool write_home_settings(const std::filesystem::path& app_data, const std::filesystem::path& recordings) {
  std::filesystem::create_directories(app_data);
  if (ql::write_file_atomically(app_data / "settings.json",
                                nlohmann::json{{"recordings_storage_root", recordings.string()}}.dump()))
    return true;
  std::fprintf(stderr, "the settings could not be written\n");
  return false;
}

// The local runner with the model file `file` (in the models folder) for
// summaries and the other language-model work, as a user chooses it;
// false (said) where the program refused a step.
inline bool choose_local_model(Bridge& bridge, const std::string& file) {
  for (const auto& [command, args] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"set_summarization_backend", {{"backend", "llama_run"}}},
           {"set_llm_backend", {{"backend", "llama_run"}}},
           {"set_active_llm_model", {{"fileName", file}}},
           {"set_llm_enabled", {{"enabled", true}}}}) {
    if (auto reply = bridge.invoke(command, args); !reply.value("ok", false)) {
      std::fprintf(stderr, "%s: %s\n", command.c_str(), reply.dump().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace ql::bench
