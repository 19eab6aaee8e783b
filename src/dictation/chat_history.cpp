/*
 * Works out where a recording's chat history file belongs and picks between two versions of a
 * text. It doesn't open or create the file, so the path may name nothing yet.
 */
#include "dictation/chat_history.hpp"

#include <fmt/format.h>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "db/recording_media_rows.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_dir_lookup.hpp"

namespace ql::dictation {

namespace fs = std::filesystem;

Task<Result<fs::path>> chat_history_path(std::shared_ptr<db::Database> database, std::string recording_id) {
  // Checked ahead of both routes because the id is joined into a path below, where "../x" would
  // climb out of "recordings".
  if (auto checked = recordings::check_folder_name(recording_id, "recording id"); !checked)
    co_return std::unexpected(checked.error());
  if (database) {
    const auto load = db::recording_folder_loader(database);
    if (auto folder = co_await recordings::recording_dir_for_id(load, recording_id))
      co_return *folder / kChatHistoryFile;
  }
  auto base = app_data_dir();
  if (!base) co_return fail("could not resolve the application data folder");
  co_return *base / "recordings" / recording_id / kChatHistoryFile;
}

std::optional<std::string> trimmed_nonempty(std::string text) {
  // A view into `text`, hence the copy on return.
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> prefer_override_converted(std::optional<std::string> base,
                                                     std::optional<std::string> override_text) {
  // A blank override falls through: base "a " with override "  " gives "a".
  if (override_text)
    if (auto kept = trimmed_nonempty(std::move(*override_text))) return kept;
  if (base) return trimmed_nonempty(std::move(*base));
  return std::nullopt;
}

}  // namespace ql::dictation
