/*
 * Merges the newest dictation outcome into a snippet's JSON debug text and stores it, and
 * separately stores the finished text of a dictation. The merge works only on its arguments.
 * Saving an outcome reads the old text, merges and updates the row inside one write transaction,
 * while saving a result is a single UPDATE. The SQL limits itself to rows of kind 'snippet', so
 * other recordings are left alone.
 */
#include "db/snippet_outcome.hpp"

#include "core/nlohmann.hpp"

#include "core/text.hpp"
#include "db/sqlite.hpp"
#include "db/text.hpp"
#include "db/transaction.hpp"

namespace ql::db {

namespace {

using Json = nlohmann::json;  // std::map members: ascending byte order of names

// Reached for absent text and for text that is not a JSON object. Stored text [1] is valid JSON
// but no object, so it is kept whole as the string "[1]".
Json new_snippet_metadata(const std::optional<std::string>& stored) {
  Json base = Json::object();
  base["debugKind"] = "snippet-trigger";
  base["reason"] = "Snippet trigger metadata was unavailable.";
  if (stored && !ql::text::trim_white_space(*stored).empty()) base["legacyDebugPayload"] = *stored;
  return base;
}

std::uint64_t earlier_retry_count(const Json& outcome) {
  auto it = outcome.find("retryCount");
  if (it == outcome.end()) return 0;
  // Unsigned is tested first because is_number_integer is also true for unsigned values, and a
  // count above the signed range would turn negative in the branch below. Fractions and strings
  // count as 0.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    return v >= 0 ? static_cast<std::uint64_t>(v) : 0;
  }
  return 0;
}

bool is_success_status(std::string_view status) {
  return status == "succeeded" || status == "succeeded_with_warning";
}

// A NULL ?4 or a blank transcript leaves provider and model alone. SQLite evaluates every
// right-hand side against the old row, so the model's CASE still sees the previous provider. A new
// provider clears the model, which belonged to the old one; the same provider keeps it. IS NOT
// also treats a NULL provider as different, where <> would give NULL.
const char* const kUpdateOutcome =
    "UPDATE recordings "
    "SET auto_trigger_debug = ?2, "
    "visited_at = ?3, "
    "transcription_provider = CASE "
    "WHEN ?4 IS NOT NULL AND LENGTH(TRIM(COALESCE(transcript, ''))) > 0 "
    "THEN ?4 ELSE transcription_provider END, "
    "transcription_model = CASE "
    "WHEN ?4 IS NOT NULL AND LENGTH(TRIM(COALESCE(transcript, ''))) > 0 "
    "AND transcription_provider IS NOT ?4 "
    "THEN NULL ELSE transcription_model END "
    "WHERE id = ?1 AND kind = 'snippet'";

}  // namespace

// For example, stored {"x":1,"dictationOutcome":{"retryCount":2,"backend":"b"}} with an
// incrementing outcome that has no backend keeps x, writes retryCount 3 and carries over backend
// "b".
SnippetOutcomeWrite merge_snippet_outcome(const std::optional<std::string>& stored, const SnippetOutcome& outcome,
                                          UtcTime now) {
  Json base;
  bool have_object = false;
  if (stored) {
    Json parsed = Json::parse(*stored, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
      base = std::move(parsed);
      have_object = true;
    }
  }
  if (!have_object) base = new_snippet_metadata(stored);

  // Count and backend are copied out here because the old outcome object is replaced as a whole
  // further down.
  std::uint64_t retry_count = 0;
  std::optional<std::string> earlier_backend;
  if (auto it = base.find("dictationOutcome"); it != base.end() && it->is_object()) {
    retry_count = earlier_retry_count(*it);
    if (auto b = it->find("backend"); b != it->end() && b->is_string()) earlier_backend = b->get<std::string>();
  }
  if (outcome.increment_retry_count) ++retry_count;

  Json record = Json::object();
  record["status"] = outcome.status;
  record["stage"] = outcome.stage;
  record["code"] = outcome.code ? Json(*outcome.code) : Json(nullptr);
  record["message"] = outcome.message;
  // The outcome's own backend comes first, then the earlier one. The key is written in all cases,
  // as null when neither exists.
  if (outcome.backend) {
    record["backend"] = *outcome.backend;
  } else if (earlier_backend) {
    record["backend"] = *earlier_backend;
  } else {
    record["backend"] = nullptr;
  }
  record["occurredAt"] = format_rfc3339_offset(now);
  record["retryCount"] = retry_count;
  base["dictationOutcome"] = std::move(record);

  SnippetOutcomeWrite out;
  // Stored text that is not valid UTF-8 is carried with U+FFFD in place of
  // the bad bytes rather than failing the outcome.
  out.metadata = base.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Tests the backend of this outcome, not the carried-over one, so a success without a backend
  // leaves the provider column unchanged.
  if (is_success_status(outcome.status) && outcome.backend) {
    const std::string_view trimmed = ql::text::trim_white_space(*outcome.backend);
    if (!trimmed.empty()) out.provider = std::string(trimmed);
  }
  return out;
}

// db and its clock are held by reference, so both must outlive the returned task. The id and the
// outcome move into the closure.
Task<Result<void>> save_snippet_outcome(const Database& db, std::string recording_id, SnippetOutcome outcome) {
  Clock& clock = db.clock();
  auto work =
      [id = std::move(recording_id), outcome = std::move(outcome), &clock](Connection& c) -> Result<void> {
        return in_write_transaction(c, [&](Connection& tx) -> Result<void> {
          // Declared outside the block so that the copied text outlives the SELECT, which is
          // finalised at the closing brace before the UPDATE is prepared.
          std::optional<std::string> stored;
          {
            auto st = QL_TRY(
                tx.prepare("SELECT auto_trigger_debug FROM recordings WHERE id = ?1 AND kind = 'snippet'"));
            st.bind(1, id);
            if (!QL_TRY(st.step())) return {};  // not a snippet row: nothing to record
            stored = st.row().text("auto_trigger_debug");
          }
          // One reading of the clock serves both occurredAt and visited_at, so the two agree.
          const UtcTime now = std::chrono::time_point_cast<std::chrono::nanoseconds>(clock.system_now());
          const auto write = merge_snippet_outcome(stored, outcome, now);
          auto st = QL_TRY(tx.prepare(kUpdateOutcome));
          st.bind(1, id).bind(2, write.metadata).bind(3, format_rfc3339_offset(now)).bind(4, write.provider);
          QL_TRY(st.execute());
          return {};
        });
      };
  co_return co_await db.run(std::move(work));
}

bool has_warning_dictation_outcome(const std::optional<std::string>& auto_trigger_debug) {
  if (!auto_trigger_debug) return false;
  const Json parsed = Json::parse(*auto_trigger_debug, nullptr, /*allow_exceptions=*/false);
  // Malformed text parses to a discarded value, which is no object either, so this one test covers
  // both cases.
  if (!parsed.is_object()) return false;
  auto outcome = parsed.find("dictationOutcome");
  if (outcome == parsed.end() || !outcome->is_object()) return false;
  auto status = outcome->find("status");
  return status != outcome->end() && status->is_string() && status->get<std::string>() == "succeeded_with_warning";
}

Task<Result<bool>> save_snippet_result(const Database& db, std::string recording_id, std::string notes,
                                       std::optional<std::string> source_app,
                                       std::optional<std::string> dictation_tone) {
  // Taken before the work is handed over, so a wait for a connection does not move the visit time.
  const std::string visited =
      format_rfc3339_offset(std::chrono::time_point_cast<std::chrono::nanoseconds>(db.clock().system_now()));
  auto work = [id = std::move(recording_id), notes = std::move(notes), source_app = std::move(source_app),
               dictation_tone = std::move(dictation_tone), visited](Connection& c) -> Result<bool> {
    // A dictation's result belongs on its snippet: a recording of another
    // kind is never turned into one.
    auto st = QL_TRY(c.prepare(
        "UPDATE recordings SET notes = ?2, source_app = ?3, dictation_tone = ?4, visited_at = ?5 "
        "WHERE id = ?1 AND kind = 'snippet'"));
    // An absent source_app or dictation_tone overwrites the stored value with NULL; it does not
    // keep it.
    st.bind_all(id, notes, source_app, dictation_tone, visited);
    // SQLite counts a matched row even when the new values equal the old, so saving the same
    // result twice gives true both times.
    return QL_TRY(st.execute()) > 0;
  };
  co_return co_await db.run(std::move(work));
}

}  // namespace ql::db
