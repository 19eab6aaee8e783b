/*
 * Replaces, extends and loads the plain transcript kept in a recording's folder. Each command
 * first resolves that folder from the call and returns a lookup error unchanged, then hands the
 * file access to the blocking pool, so the thread that runs the coroutine does not wait for the
 * disk.
 */
#include "commands/bodies/recording_transcript_files.hpp"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "commands/bodies/recording_folder_work.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/recording_media_rows.hpp"
#include "db/recording_queries.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_dir_lookup.hpp"
#include "transcription/plain_transcript_files.hpp"
#include "transcription/transcript_files.hpp"

namespace ql::commands::bodies {

namespace fs = std::filesystem;

Task<Result<void>> save_recording_transcript_file(Call& call) {
  auto folder = co_await recording_folder_of_call(call);
  if (!folder) co_return std::unexpected(folder.error());
  // The lambda owns copies of the folder and the text, both taken before the work is queued, so
  // the pool thread reads nothing from the call.
  auto saved =
      co_await file_work_on_blocking_pool(call, [folder = *folder, text = call.get<std::string>("transcript")] {
        return transcription::save_recording_transcript_text(folder, text);
      });
  // A failed save leaves here, so the debug line below stands only for a file that was written.
  if (!saved) co_return saved;
  QL_DEBUG("", "Saved transcript file for recording {}: {}", call.get<std::string>("recordingId"),
           recordings::path_text(*folder / transcription::kTranscriptTextFile));
  co_return Result<void>{};
}

Task<Result<void>> append_recording_transcript_file(Call& call) {
  auto folder = co_await recording_folder_of_call(call);
  if (!folder) co_return std::unexpected(folder.error());
  // The chunk goes on as it came: no separator or line break is added here.
  co_return co_await file_work_on_blocking_pool(call,
                                                [folder = *folder, chunk = call.get<std::string>("transcriptChunk")] {
                                                  return transcription::append_recording_transcript_text(folder, chunk);
                                                });
}

Task<Result<std::string>> load_recording_transcript_file(Call& call) {
  auto folder = co_await recording_folder_of_call(call);
  if (!folder) co_return std::unexpected(folder.error());
  co_return co_await file_work_on_blocking_pool(
      call, [folder = *folder] { return transcription::read_recording_transcript_file(folder); });
}

}  // namespace ql::commands::bodies
