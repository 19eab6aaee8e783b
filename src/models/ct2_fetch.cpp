#define QL_LOG_TARGET "quillory_recorder_lib::models"
#include "models/ct2_fetch.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/logger.hpp"

extern char** environ;

namespace ql::models {

namespace {

// The names of this process's PYTHON* variables. `-I` keeps the
// interpreter itself from reading them, but the script's own
// site.getusersitepackages() reads PYTHONUSERBASE, which would let whoever
// set it decide which faster_whisper the fetch imports.
std::vector<std::string> python_variable_names() {
  std::vector<std::string> names;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("PYTHON")) continue;
    names.emplace_back(entry.substr(0, entry.find('=')));
  }
  return names;
}

}  // namespace

const std::string_view kCt2FetchScript =
    "import os, site, sys\n"
    "site.addsitedir(site.getusersitepackages())\n"
    "os.environ['HF_HOME'] = sys.argv[1]\n"
    "from faster_whisper import WhisperModel\n"
    "WhisperModel(sys.argv[2], compute_type='int8')\n"
    "print('ok')\n";

Result<void> download_ct2_model(const ModelManager& manager, const std::string& model_id,
                                const Ct2FetchOptions& options) {
  // An argument cannot carry NUL: it would reach the script cut short,
  // naming another model.
  if (model_id.find('\0') != std::string::npos) return fail("Invalid model id: it holds a NUL character");
  const fs::path cache = manager.ct2_cache_dir();
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return fail(fmt::format("Failed to create cache dir: {}", ec.message()));
  const std::string cache_text = path_text(cache);

  RunLimits limits;
  limits.timeout = options.time_limit;
  limits.grace = std::chrono::seconds(2);
  std::string last_error = "no interpreter to try";
  for (const auto& interpreter : options.interpreters) {
    ChildSpec spec;
    // Isolated: no module is imported from the folder the program was
    // started in (a "faster_whisper.py" left there would run as the fetch),
    // nor from PYTHONPATH; the user's own site packages, where `pip install
    // --user` puts faster-whisper, are added back by the script, from the
    // home folder: no PYTHON* variable reaches the child, PYTHONUSERBASE
    // included. It runs in the cache folder, the program's own.
    spec.argv = {interpreter, "-I", "-c", std::string(kCt2FetchScript), cache_text, model_id};
    spec.working_dir = cache;
    spec.env_set = {{"HF_HOME", cache_text}};
    spec.env_unset = python_variable_names();
    // Its output is not read: it goes where the program's own goes.
    spec.in = ChildStream::Null;
    auto ran = run_child(spec, limits);
    if (!ran) {
      last_error = ran.error().message;
      continue;  // only an interpreter that cannot be started is passed over
    }
    if (ran->timed_out)
      QL_WARN("", "CTranslate2 fetch of {} did not end within {} hours; stopped it", model_id,
              std::chrono::duration_cast<std::chrono::hours>(options.time_limit).count());
    if (!ran->status.success())
      return fail(fmt::format("Python exited with status: {}. Ensure Python 3 and faster-whisper are installed.",
                              ran->status.text()));
    return {};
  }
  return fail(fmt::format("Failed to invoke python: {}", last_error));
}

bool is_ct2_model_installed(const ModelManager& manager, std::string_view model_id) {
  std::error_code ec;
  const auto path = manager.ct2_model_dir(model_id);
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace ql::models
