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

Result<void> append_sidecar_line(const std::filesystem::path& folder, const std::string& line) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
  // Under the file's lock, like every writer of the sidecar: a line never
  // lands in a file that a transcript save is replacing.
  return append_to_text_file(folder / kTranscriptSidecarName, line + "\n");
}

}  // namespace

Task<bool> append_final_transcript_line(std::string recording_id, std::string label, std::string text,
                                        db::Database database, std::filesystem::path folder) {
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) co_return false;
  std::string line = format_transcript_line(label, trimmed);

  auto statement = [recording_id, line](db::Connection& c) -> Result<std::int64_t> {
    auto st = QL_TRY(c.prepare(
        "UPDATE recordings SET transcript = CASE WHEN transcript IS NULL OR transcript = '' THEN ?2 "
        "ELSE transcript || char(10) || ?2 END WHERE id = ?1"));
    st.bind_all(recording_id, line);
    return st.execute();
  };
  auto updated = co_await database.run(std::move(statement));
  if (!updated)
    QL_WARN("[Transcription]", "Failed to append transcript line for {}: {}", recording_id, updated.error().message);

  Result<void> sidecar = fail("background task failed");
  try {
    auto work = [folder, line] { return append_sidecar_line(folder, line); };
    sidecar = co_await run_blocking(database.pool().runtime(), std::move(work));
  } catch (const std::exception&) {
    sidecar = fail("background task failed");
  }
  if (!sidecar)
    QL_WARN("[Transcription]", "Failed to append transcript sidecar for {}: {}", recording_id,
            sidecar.error().message);
  co_return updated.has_value();
}

}  // namespace ql::transcription
