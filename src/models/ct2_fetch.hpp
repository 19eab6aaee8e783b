#pragma once
// Fetching a speech model in the CTranslate2 format into the models
// folder's cache ("ct2"/"hf"), delegated to the system's Python with the
// faster-whisper package. The program never loads these models itself.

#include <chrono>
#include <string>
#include <string_view>

#include "core/child_process.hpp"
#include "core/error.hpp"
#include "models/model_manager.hpp"

namespace ql::models {

// The fetch script run as `python3 -I -c SCRIPT CACHE_ROOT MODEL_ID` in the
// cache root (isolated mode: nothing imported from the working folder or
// PYTHONPATH; the user's site packages added back by the script): the cache
// root and the model id arrive as its arguments, never inside its text, so
// no quote, backslash or line break in them can change what it runs.
extern const std::string_view kCt2FetchScript;

// The fetch waits for the interpreter, which may download gigabytes; past
// this it is ended (with everything it started) and the fetch fails.
inline constexpr std::chrono::hours kCt2FetchTimeLimit{4};

struct Ct2FetchOptions {
  // The interpreters tried, in order: the next only when one cannot be
  // started at all.
  std::vector<std::string> interpreters = {"python3", "python"};
  std::chrono::steady_clock::duration time_limit = kCt2FetchTimeLimit;
};

// download_ct2_model: creates the cache root ("Failed to create cache dir:
// {}"), runs the script with `HF_HOME` set to it, and waits. "Failed to
// invoke python: {}" when no interpreter can be started (the last attempt's
// error); "Python exited with status: {}. Ensure Python 3 and faster-whisper
// are installed." for any other ending than exit code 0. Blocking.
Result<void> download_ct2_model(const ModelManager& manager, const std::string& model_id,
                                const Ct2FetchOptions& options = {});

// is_ct2_model_installed: whether anything exists at ct2_model_dir(model_id).
bool is_ct2_model_installed(const ModelManager& manager, std::string_view model_id);

}  // namespace ql::models
