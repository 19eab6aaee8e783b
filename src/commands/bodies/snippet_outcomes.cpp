// Both handlers turn the call's arguments into writes on the managed database and end in the same
// save of a SnippetOutcome. One passes the caller's outcome straight through; the other stores the
// text first, reads the row back and only then decides whether a success outcome is due.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::recordings"
#include "commands/bodies/snippet_outcomes.hpp"

#include <optional>
#include <string>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "db/snippet_outcome.hpp"

namespace ql::commands::bodies {
namespace {

db::Database& snippet_db(Call& call) { return *call.state<db::Database>("db"); }

}  // namespace

Task<Result<void>> save_dictation_snippet_outcome(Call& call) {
  // Absent optional arguments stay empty in the outcome, except the retry flag, which falls back
  // to false.
  db::SnippetOutcome outcome{call.get<std::string>("status"),
                             call.get<std::string>("stage"),
                             call.get_optional<std::string>("code"),
                             call.get<std::string>("message"),
                             call.get_optional<std::string>("backend"),
                             call.get_optional<bool>("incrementRetryCount").value_or(false)};
  co_return co_await db::save_snippet_outcome(snippet_db(call), call.get<std::string>("recordingId"),
                                              std::move(outcome));
}

Task<Result<void>> save_dictation_snippet_result(Call& call) {
  db::Database& database = snippet_db(call);
  const std::string id = call.get<std::string>("recordingId");
  const std::string notes = call.get<std::string>("notes");
  auto saved = co_await db::save_snippet_result(database, id, notes, call.get_optional<std::string>("sourceApp"),
                                                call.get_optional<std::string>("dictationTone"));
  if (!saved) co_return std::unexpected(saved.error());
  // Two layers: the outer result says whether the database call worked, the inner flag whether a
  // row was there to take the text.
  if (!*saved) {
    QL_WARN("[Dictation]", "No snippet {} to store a dictation result on", id);
    co_return Result<void>{};
  }
  // Read after the text is stored, so the check sees the outcome the row holds now. A row that has
  // vanished meanwhile counts as holding no warning.
  auto row = co_await db::get_recording(database, id);
  if (!row) co_return std::unexpected(row.error());
  const bool kept_warning = *row && db::has_warning_dictation_outcome((*row)->auto_trigger_debug);
  // A warning outcome stays: the plain success would hide what went wrong.
  if (kept_warning || text::is_blank(notes)) co_return Result<void>{};
  db::SnippetOutcome success{"succeeded", "cleanup", std::nullopt, "Dictation was transcribed and saved successfully.",
                             std::nullopt, false};
  co_return co_await db::save_snippet_outcome(database, id, std::move(success));
}

}  // namespace ql::commands::bodies
