#include "commands/bodies/recording_transcript_files.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "db/recording_media_rows.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_dir_lookup.hpp"
#include "transcription/plain_transcript_files.hpp"
#include "transcription/transcript_files.hpp"

namespace ql::commands::bodies {

namespace fs = std::filesystem;

namespace {

Task<Result<fs::path>> plain_files_recording_dir(Call& call) {
  const auto load = db::recording_folder_loader(call.state<db::Database>("db"));
  co_return co_await recordings::recording_dir_for_id(load, call.get<std::string>("recordingId"));
}

template <class F>
Task<std::invoke_result_t<F>> plain_files_blocking(Call& call, F work) {
  try {
    co_return co_await run_blocking(call.app().runtime, std::move(work));
  } catch (const std::exception& e) {
    co_return fail(fmt::format("File work was interrupted: {}", e.what()));
  }
}

}  // namespace

Task<Result<void>> save_recording_transcript_file(Call& call) {
  auto folder = co_await plain_files_recording_dir(call);
  if (!folder) co_return std::unexpected(folder.error());
  auto saved = co_await plain_files_blocking(call, [folder = *folder, text = call.get<std::string>("transcript")] {
    return transcription::save_recording_transcript_text(folder, text);
  });
  if (!saved) co_return saved;
  QL_DEBUG("", "Saved transcript file for recording {}: {}", call.get<std::string>("recordingId"),
           recordings::path_text(*folder / transcription::kTranscriptTextFile));
  co_return Result<void>{};
}

Task<Result<void>> append_recording_transcript_file(Call& call) {
  auto folder = co_await plain_files_recording_dir(call);
  if (!folder) co_return std::unexpected(folder.error());
  co_return co_await plain_files_blocking(call, [folder = *folder, chunk = call.get<std::string>("transcriptChunk")] {
    return transcription::append_recording_transcript_text(folder, chunk);
  });
}

Task<Result<std::string>> load_recording_transcript_file(Call& call) {
  auto folder = co_await plain_files_recording_dir(call);
  if (!folder) co_return std::unexpected(folder.error());
  co_return co_await plain_files_blocking(call, [folder = *folder] {
    return transcription::read_recording_transcript_file(folder);
  });
}

}  // namespace ql::commands::bodies
