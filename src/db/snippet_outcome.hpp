#pragma once
// How a dictation snippet ended: an outcome object merged into the
// snippet's debug metadata (`auto_trigger_debug`), and for a successful
// outcome the backend that produced the text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/time.hpp"

namespace ql::db {

struct SnippetOutcome {
  std::string status;  // "succeeded", "succeeded_with_warning", "empty_transcript", ...
  std::string stage;
  std::optional<std::string> code;
  std::string message;
  std::optional<std::string> backend;
  bool increment_retry_count = false;
};

// What one outcome writes.
struct SnippetOutcomeWrite {
  // The new metadata: compact JSON, object keys in ascending byte order.
  std::string metadata;
  // The trimmed backend for a successful status with a non-blank backend.
  std::optional<std::string> provider;
};

// Merges `outcome` into the stored metadata text (none when NULL). A stored
// JSON object keeps every member but "dictationOutcome"; anything else is
// replaced by a new snippet-trigger object that carries non-blank old text
// as "legacyDebugPayload". The earlier outcome's non-negative integer
// "retryCount" and string "backend" carry over.
SnippetOutcomeWrite merge_snippet_outcome(const std::optional<std::string>& stored, const SnippetOutcome& outcome,
                                          UtcTime now);

// Records the outcome on the snippet row `recording_id`. A missing row, or
// a row that is not a snippet, is no error and nothing is written. The read
// and the write run in one write transaction, so two outcomes for the same
// snippet never lose each other's retry increment.
Task<Result<void>> save_snippet_outcome(const Database& db, std::string recording_id, SnippetOutcome outcome);

// True only when `auto_trigger_debug` is present, parses as JSON and its
// "dictationOutcome" object has "status" "succeeded_with_warning".
bool has_warning_dictation_outcome(const std::optional<std::string>& auto_trigger_debug);

// Stores a finished dictation's text on snippet `recording_id`: notes,
// source_app and dictation_tone (NULL when absent) and a new visited_at.
// Only a row whose kind is "snippet" is written; false when no such row
// exists (nothing written).
Task<Result<bool>> save_snippet_result(const Database& db, std::string recording_id, std::string notes,
                                       std::optional<std::string> source_app,
                                       std::optional<std::string> dictation_tone);

}  // namespace ql::db
