#pragma once
// The two steps the recording file commands share: the recording's own
// folder, found from the call's "recordingId" through the library, and file
// work on the blocking pool, whose exception becomes the command's error.

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <type_traits>
#include <utility>

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_media_rows.hpp"
#include "recordings/recording_dir_lookup.hpp"

namespace ql::commands::bodies {

inline Task<Result<std::filesystem::path>> recording_folder_of_call(Call& call) {
  const auto load = db::recording_folder_loader(call.state<db::Database>("db"));
  co_return co_await recordings::recording_dir_for_id(load, call.get<std::string>("recordingId"));
}

template <class F>
Task<std::invoke_result_t<F>> file_work_on_blocking_pool(Call& call, F work) {
  try {
    co_return co_await run_blocking(call.app().runtime, std::move(work));
  } catch (const std::exception& e) {
    co_return fail(fmt::format("File work was interrupted: {}", e.what()));
  }
}

}  // namespace ql::commands::bodies
