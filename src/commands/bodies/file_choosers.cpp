/*
 * Asks the user for a path through the managed platform::Dialogs and replies in one of three ways:
 * an error, null for a cancelled chooser, or the chosen path. Both commands fill in the options
 * first, then run the chooser as blocking work and translate its answer.
 */
#include "commands/bodies/file_choosers.hpp"

#include <filesystem>
#include <vector>

#include "platform/dialogs.hpp"

namespace ql::commands::bodies {
namespace {

constexpr const char* kNoFileChooserText =
    "There is no file chooser here. Enter the model file's full path instead.";
constexpr const char* kNoFolderChooserText =
    "There is no folder chooser here. Type the folder's path into the field instead.";

}  // namespace

Task<Result<std::optional<std::string>>> pick_whisper_model_file(Call& call) {
  auto dialogs = call.app().state.try_get<platform::Dialogs>();
  if (!dialogs) co_return fail(kNoFileChooserText);
  platform::FileDialogOptions options;
  options.title = "Import Whisper model";
  options.filters = {{"Whisper models (.bin)", {"bin"}}};
  // Ties the chooser to the window that sent the command.
  options.parent_window = call.window_label();
  // The chooser waits for the user: keep it off the runtime's workers.
  auto chosen = co_await run_blocking(call.app().runtime, [dialogs, options] { return dialogs->pick_files(options); });
  if (!chosen) co_return std::unexpected(chosen.error());
  // An empty list means the user cancelled, which is an answer and not an error. Otherwise the
  // first path is the reply, even if several came back.
  if (chosen->empty()) co_return std::optional<std::string>{};
  co_return std::optional<std::string>(chosen->front().string());
}

Task<Result<std::optional<std::string>>> pick_recordings_folder(Call& call) {
  auto dialogs = call.app().state.try_get<platform::Dialogs>();
  if (!dialogs) co_return fail(kNoFolderChooserText);
  platform::FileDialogOptions options;
  options.title = "Choose where recordings are saved";
  options.parent_window = call.window_label();
  // The chooser opens where recordings go now; a folder that is gone (a
  // removed disk) leaves the chooser's own default.
  if (auto start = call.get_optional<std::string>("start"); start && !start->empty()) {
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as no folder instead of throwing.
    if (std::filesystem::is_directory(*start, ec)) options.start_folder = std::filesystem::path(*start);
  }
  // The closure has its own copies of the dialogs pointer and the options, as it runs on another
  // thread.
  auto chosen = co_await run_blocking(call.app().runtime, [dialogs, options] { return dialogs->pick_folder(options); });
  if (!chosen) co_return std::unexpected(chosen.error());
  // Two layers: the outer result was checked above for failure, the inner optional is empty on
  // cancel.
  if (!*chosen) co_return std::optional<std::string>{};
  co_return std::optional<std::string>((*chosen)->string());
}

}  // namespace ql::commands::bodies
