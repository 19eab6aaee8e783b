// Finds the llama-run program and, where present, the folder of libraries that goes with it.
// runner_search picks where to look, either a search set in the services or one built from the
// running program, and locate_llama_run_binary then tries the places in a fixed order: beside the
// program, up the tree from the program, up the tree from the working directory. The two walks up
// the tree happen only when search_workspace is set.
#define QL_LOG_TARGET "quillory_recorder_lib::llm::inference"
#include "llm/runner_location.hpp"

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "models/model_manager.hpp"

namespace ql::llm {

namespace {

// Uses the overload that reports through ec, so an unreadable path counts as absent instead of
// throwing. A folder passes as well as a file.
bool runner_path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

std::string quoted_libs(const std::optional<fs::path>& libs) {
  return libs ? "Some(" + quoted_path(*libs) + ")" : "None";
}

// The order of kRunnerNames decides when several names are present: the first hit wins.
std::optional<fs::path> runner_in(const fs::path& folder) {
  for (const char* name : kRunnerNames)
    if (runner_path_exists(folder / name)) return folder / name;
  return std::nullopt;
}

// "libs/llama" beside the program; in a development build the first such
// folder (or "src-shell/libs/llama") on the way up to the root.
std::optional<fs::path> staged_libs(const fs::path& program_dir, bool search_upward) {
  for (fs::path d = program_dir;; d = d.parent_path()) {
    if (runner_path_exists(d / "libs" / "llama")) return d / "libs" / "llama";
    if (!search_upward) return std::nullopt;
    if (runner_path_exists(d / "src-shell" / "libs" / "llama")) return d / "src-shell" / "libs" / "llama";
    // The root is its own parent, so this comparison is what ends the walk; it comes after the
    // checks so that the root is searched too.
    if (d == d.parent_path()) return std::nullopt;
  }
}

// The executable is required but the libraries are not: without "libs/llama" the location is still
// returned, with libs empty.
std::optional<LlamaRunLocation> find_llama_run_in_binaries(const fs::path& folder) {
  auto executable = runner_in(folder / "binaries");
  if (!executable) return std::nullopt;
  std::optional<fs::path> libs;
  if (runner_path_exists(folder / "libs" / "llama")) libs = folder / "libs" / "llama";
  return LlamaRunLocation{*executable, libs};
}

// The nearest level wins. From /work/app it tries /work/app, /work/app/src-shell, /work,
// /work/src-shell, and so on to the root.
std::optional<LlamaRunLocation> find_workspace_llama_run(const fs::path& start) {
  for (fs::path d = start;; d = d.parent_path()) {
    if (auto found = find_llama_run_in_binaries(d)) return found;
    if (auto found = find_llama_run_in_binaries(d / "src-shell")) return found;
    if (d == d.parent_path()) return std::nullopt;
  }
}

}  // namespace

std::string quoted_path(const fs::path& path) {
  std::string out = "\"";
  for (char c : models::path_text(path)) {
    // Backslashes and quotes get a backslash in front, so C:\a is written as "C:\\a".
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

RunnerSearch program_runner_search() {
  RunnerSearch search;
  // When the program's path is unknown, program_dir stays empty and the search skips the places
  // that depend on it.
  if (const auto exe = running_program_path(); exe && exe->has_parent_path()) search.program_dir = exe->parent_path();
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (!ec) search.working_dir = cwd;
#ifdef NDEBUG
  search.search_workspace = false;
#else
  search.search_workspace = true;
#endif
  return search;
}

RunnerSearch runner_search(const LlmServices& llm) {
  // A chosen search replaces the default as a whole; its fields are not merged with the program's
  // own.
  if (auto chosen = llm.runner_search->get()) return *chosen;
  return program_runner_search();
}

Result<LlamaRunLocation> locate_llama_run_binary(const RunnerSearch& search) {
  if (search.program_dir) {
    if (auto executable = runner_in(*search.program_dir)) {
      LlamaRunLocation found{*executable, staged_libs(*search.program_dir, search.search_workspace)};
      QL_INFO("", "Using staged llama-run: {}, libs: {}", quoted_path(found.executable), quoted_libs(found.libs));
      return found;
    }
    if (search.search_workspace)
      if (auto found = find_workspace_llama_run(*search.program_dir)) {
        QL_INFO("", "Using workspace llama-run: {}, libs: {}", quoted_path(found->executable), quoted_libs(found->libs));
        return *found;
      }
  }
  // Also reached when program_dir is set but nothing was found from there, so the working
  // directory is the last resort.
  if (search.search_workspace && search.working_dir)
    if (auto found = find_workspace_llama_run(*search.working_dir)) {
      QL_INFO("", "Using cwd llama-run: {}, libs: {}", quoted_path(found->executable), quoted_libs(found->libs));
      return *found;
    }
  return fail(
      "llama-run not found. The LLM binary should be bundled with the app.\n"
      "If you're developing, ensure llama-run is in src-shell/binaries/");
}

}  // namespace ql::llm
