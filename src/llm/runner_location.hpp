#pragma once
// Finding the runner program `llama-run`. The program ships it beside its
// own executable; a development build also looks in a workspace's
// "binaries" folder upward from the program's folder and from the working
// folder. A release build never runs a runner from anywhere but beside the
// program: the working folder is wherever the user started it from.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "llm/llm_services.hpp"

namespace ql::llm {

namespace fs = std::filesystem;

struct LlamaRunLocation {
  fs::path executable;
  // A folder of the runner's shared libraries (given to it in
  // LD_LIBRARY_PATH), when one was found.
  std::optional<fs::path> libs;
  bool operator==(const LlamaRunLocation&) const = default;
};

// Where to look. The program's is built from its own executable and working
// folder; one put in the services record's slot replaces it (a test points
// it at a folder holding a fake runner).
struct RunnerSearch {
  // The folder of the program's executable, when it can be told.
  std::optional<fs::path> program_dir;
  // The working folder, when it can be read.
  std::optional<fs::path> working_dir;
  // Development builds only: the workspace searches upward.
  bool search_workspace = false;
};
RunnerSearch program_runner_search();
// The record's RunnerSearch, else the program's.
RunnerSearch runner_search(const LlmServices& llm);

// The runner's names, most specific first.
inline constexpr const char* kRunnerNames[] = {"llama-run-x86_64-unknown-linux-gnu", "llama-run"};

// Beside the program, then (development builds) the workspace from the
// program's folder, then from the working folder; logs which one it uses.
// Error: "llama-run not found. The LLM binary should be bundled with the
// app." and, on a second line, where a developer puts it.
Result<LlamaRunLocation> locate_llama_run_binary(const RunnerSearch& search);

// A path as the messages quote it: between double quotes, with backslashes
// and double quotes inside escaped.
std::string quoted_path(const fs::path& path);

}  // namespace ql::llm
