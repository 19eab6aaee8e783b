/*
 * Formats optional texts for log lines and edits the JSON debug payload kept in a recording's row.
 * mark_live_transcript_incomplete supplies the merge step, and merge_debug_payload does the
 * reading and writing around it.
 */
#include "recording_flows/session_texts.hpp"

#include <fmt/format.h>

#include "db/sqlite.hpp"

namespace ql::recording_flows {

// For example, the text a"b becomes Some("a\"b"), so an empty text stays distinct from None.
std::string debug_text(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({:?})", *text) : std::string("None");
}

Task<Result<bool>> merge_debug_payload(const db::Database& db, std::string id, DebugPayloadMerge merge) {
  auto work = [id = std::move(id), merge = std::move(merge)](db::Connection& c) -> Result<bool> {
    std::optional<std::string> stored;
    {
      // The inner block ends the SELECT statement before the UPDATE is prepared. A row whose kind
      // is null counts as a recording.
      auto st = QL_TRY(c.prepare(
          "SELECT auto_trigger_debug FROM recordings WHERE id = ?1 AND COALESCE(kind, 'recording') <> 'snippet'"));
      st.bind(1, id);
      if (!QL_TRY(st.step())) return false;
      stored = st.row().text("auto_trigger_debug");
    }
    const nlohmann::json merged = merge(std::move(stored));
    auto st = QL_TRY(c.prepare("UPDATE recordings SET auto_trigger_debug = ?2 WHERE id = ?1"));
    // Invalid UTF-8 is replaced instead of making dump throw.
    st.bind_all(id, merged.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    QL_TRY(st.execute());
    return true;
  };
  co_return co_await db.run(std::move(work));
}

Task<Result<bool>> mark_live_transcript_incomplete(const db::Database& db, std::string id, std::string reason) {
  DebugPayloadMerge merge = [reason = std::move(reason)](std::optional<std::string> stored) {
    nlohmann::json payload = nlohmann::json::object();
    if (stored) {
      // With exceptions turned off, malformed text yields a discarded value, which is not an
      // object.
      auto parsed = nlohmann::json::parse(*stored, nullptr, false);
      // Text that is not a JSON object is kept under its own key: a stored `manual` becomes
      // {"legacyDebugPayload":"manual"} before the mark is added.
      if (parsed.is_object()) payload = std::move(parsed);
      else if (!stored->empty()) payload["legacyDebugPayload"] = *stored;
    }
    // Replaces the reason of an earlier mark, so the latest one stands.
    payload["liveTranscriptIncomplete"] = {{"reason", reason}};
    return payload;
  };
  co_return co_await merge_debug_payload(db, std::move(id), std::move(merge));
}

}  // namespace ql::recording_flows
