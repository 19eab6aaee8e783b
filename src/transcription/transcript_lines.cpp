/*
 * Stores each final line in two places, the recording's database row and the text file beside it,
 * and remembers what either of them refused. Both public functions go through store_lines, which
 * puts earlier refused lines ahead of new ones, writes the row, then writes the file whether or
 * not the row succeeded. The caller owns the PendingTranscriptLines object and must keep it alive
 * until the call finishes. Calls that share one such object must not overlap, because its lists
 * are emptied during a write and overwritten after a failure.
 */
#include "transcription/transcript_lines.hpp"

#include <system_error>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "transcription/plain_transcript_files.hpp"

namespace ql::transcription {

std::string format_transcript_line(std::string_view label, std::string_view trimmed_text) {
  return fmt::format("[{}] {}", label, trimmed_text);
}

namespace {

Result<void> append_sidecar_text(const std::filesystem::path& folder, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
  // Under the file's lock, like every writer of the sidecar: a line never
  // lands in a file that a transcript save is replacing.
  return append_to_text_file(folder / kTranscriptSidecarName, text);
}

// Replaces the kept list rather than adding to it, since `lines` already starts with the earlier
// refused ones. With a cap of 20,000, a list of 20,003 lines loses its first 3, the oldest.
void keep_pending(std::vector<std::string>& kept, std::vector<std::string> lines, std::string_view store,
                  std::string_view recording_id) {
  kept = std::move(lines);
  if (kept.size() <= kPendingTranscriptLinesCap) return;
  const auto dropped = kept.size() - kPendingTranscriptLinesCap;
  kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(dropped));
  QL_WARN("[Transcription]", "{} transcript lines of {} never reached the {} and were dropped", dropped, recording_id,
          store);
}

// Appends `lines` (joined by LF) to the row, then each with an LF to the
// sidecar; `pending`'s lines go first and a refused store keeps them all.
Task<bool> store_lines(const std::string& recording_id, std::vector<std::string> lines, db::Database& database,
                       const std::filesystem::path& folder, PendingTranscriptLines* pending) {
  // Two lists because the stores fail independently: after a refusal by the database alone, the
  // row still needs old lines that the file already has.
  std::vector<std::string> row_lines, sidecar_lines;
  if (pending) {
    row_lines = std::move(pending->row);
    sidecar_lines = std::move(pending->sidecar);
    // A moved-from vector has no promised content, so clear() makes it surely empty. Whatever is
    // in these lists after the writes was therefore refused by this call.
    pending->row.clear();
    pending->sidecar.clear();
  }
  row_lines.insert(row_lines.end(), lines.begin(), lines.end());
  sidecar_lines.insert(sidecar_lines.end(), lines.begin(), lines.end());

  bool updated_ok = true;
  if (!row_lines.empty()) {
    std::string joined;
    for (const auto& line : row_lines) {
      if (!joined.empty()) joined += '\n';
      joined += line;
    }
    // The statement owns copies of the id and the joined text, so it does not depend on this
    // function's locals. `row_lines` stays behind, ready to be kept if the write fails.
    auto statement = [recording_id, joined = std::move(joined)](db::Connection& c) -> Result<std::int64_t> {
      // An empty or NULL transcript takes the text as it is, so the column never starts with a
      // stray LF from this append; otherwise char(10) separates old from new. Doing this in a
      // single UPDATE avoids a separate read that another append could slip behind.
      auto st = QL_TRY(c.prepare(
          "UPDATE recordings SET transcript = CASE WHEN transcript IS NULL OR transcript = '' THEN ?2 "
          "ELSE transcript || char(10) || ?2 END WHERE id = ?1"));
      st.bind_all(recording_id, joined);
      return st.execute();
    };
    auto updated = co_await database.run(std::move(statement));
    updated_ok = updated.has_value();
    if (!updated) {
      QL_WARN("[Transcription]", "Failed to append transcript line for {}: {}", recording_id, updated.error().message);
      if (pending) keep_pending(pending->row, std::move(row_lines), "database", recording_id);
    }
  }

  if (!sidecar_lines.empty()) {
    std::string text;
    for (const auto& line : sidecar_lines) text += line + "\n";
    // Starts as a failure and is replaced by the task's own result. An exception from the task is
    // turned into a failure too, so the lines are kept for a retry instead of being lost as it
    // leaves the coroutine.
    Result<void> sidecar = fail("background task failed");
    try {
      auto work = [folder, text = std::move(text)] { return append_sidecar_text(folder, text); };
      sidecar = co_await run_blocking(database.pool().runtime(), std::move(work));
    } catch (const std::exception&) {
      sidecar = fail("background task failed");
    }
    if (!sidecar) {
      QL_WARN("[Transcription]", "Failed to append transcript sidecar for {}: {}", recording_id,
              sidecar.error().message);
      if (pending) keep_pending(pending->sidecar, std::move(sidecar_lines), "transcript file", recording_id);
    }
  }
  // Reports the database's result alone; a caller that also cares about the file looks at
  // `pending`.
  co_return updated_ok;
}

}  // namespace

Task<bool> append_final_transcript_line(std::string recording_id, std::string label, std::string text,
                                        db::Database database, std::filesystem::path folder,
                                        PendingTranscriptLines* pending) {
  // A view into `text`, which is a by-value parameter and so lives as long as the coroutine does.
  const std::string_view trimmed = text::trim_white_space(text);
  // A blank text returns before store_lines, so lines still pending are not retried by this call.
  if (trimmed.empty()) co_return false;
  co_return co_await store_lines(recording_id, {format_transcript_line(label, trimmed)}, database, folder, pending);
}

Task<bool> write_pending_transcript_lines(std::string recording_id, db::Database database,
                                          std::filesystem::path folder, PendingTranscriptLines& pending) {
  if (pending.empty()) co_return true;
  co_await store_lines(recording_id, {}, database, folder, &pending);
  // The result of store_lines covers the row alone, so success is judged by both lists being
  // empty.
  co_return pending.empty();
}

}  // namespace ql::transcription
