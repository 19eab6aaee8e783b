#include "commands/bodies/file_choosers.hpp"

#include <filesystem>
#include <vector>

#include "platform/dialogs.hpp"

namespace ql::commands::bodies {
namespace {

constexpr const char* kNoFileChooserText =
    "There is no file chooser here. Enter the model file's full path instead.";

}  // namespace

Task<Result<std::optional<std::string>>> pick_whisper_model_file(Call& call) {
  auto dialogs = call.app().state.try_get<platform::Dialogs>();
  if (!dialogs) co_return fail(kNoFileChooserText);
  platform::FileDialogOptions options;
  options.title = "Import Whisper model";
  options.filters = {{"Whisper models (.bin)", {"bin"}}};
  options.parent_window = call.window_label();
  // The chooser waits for the user: keep it off the runtime's workers.
  auto chosen = co_await run_blocking(call.app().runtime, [dialogs, options] { return dialogs->pick_files(options); });
  if (!chosen) co_return std::unexpected(chosen.error());
  if (chosen->empty()) co_return std::optional<std::string>{};
  co_return std::optional<std::string>(chosen->front().string());
}

}  // namespace ql::commands::bodies
