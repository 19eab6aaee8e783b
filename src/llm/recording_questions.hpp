#pragma once
// Questions answered by the chat backend while the answer streams to the
// front end: over a chosen set of local recordings (matched through the
// full-text index and packed into a budgeted "sources" text), over one
// recording's transcript, and over the live transcript of a meeting still
// going on. Each call is independent; the only shared things are the
// database's pool, the settings and the event bus, so any number may run
// at once (a question streaming under its own request id).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording.hpp"
#include "llm/backend.hpp"
#include "llm/llm_services.hpp"

namespace ql::llm {

inline constexpr std::string_view kLocalChatTokenEventPrefix = "local-recordings-llm-token-";
inline constexpr const char* kInvalidLocalChatRequestId = "The local chat request ID is invalid.";

inline constexpr std::size_t kQuestionCharacters = 4000;
inline constexpr std::size_t kRecordingIdsKept = 1000;
inline constexpr std::size_t kLocalChatSourceLimit = 12;
inline constexpr std::size_t kRecentRowsRead = 24;
inline constexpr std::size_t kPromptReserveCharacters = 2500;
inline constexpr std::size_t kSourcesCharacterCap = 60000;
inline constexpr std::size_t kSourceBlockCharacterCap = 12000;
inline constexpr std::uint32_t kLocalChatAnswerTokens = 512;
inline constexpr std::uint32_t kTranscriptAnswerTokens = 256;
inline constexpr std::size_t kQuestionTranscriptTailBytes = 30000;

// "local-recordings-llm-token-" and the request id's lowercase hyphenated
// form; the id (trimmed) may be written in any standard UUID spelling.
// Error: kInvalidLocalChatRequestId.
Result<std::string> local_chat_token_event(std::string_view request_id);

// Trimmed, blanks dropped, repeats dropped (the first stays), at most
// kRecordingIdsKept.
std::vector<std::string> normalize_recording_ids(const std::vector<std::string>& ids);

// One recording as the sources text shows it.
struct LocalChatSource {
  std::string id;
  std::string title;       // trimmed; "Untitled recording" when blank
  std::string recorded;    // record_start, else created_at, RFC 3339 with +00:00
  std::string notes;       // trimmed
  std::string transcript;  // trimmed; empty when none
  bool operator==(const LocalChatSource&) const = default;
};
LocalChatSource to_local_chat_source(const db::Recording& recording);

// The sources text: numbered blocks that share `limit` characters, each at
// most kSourceBlockCharacterCap, with the notes given a third of a block's
// room when there is a transcript; the whole cut to `limit` characters.
std::string format_recording_context_block(const std::vector<LocalChatSource>& sources, std::size_t limit);

// The characters of context the chat backend gets for its sources; the
// settings error gives the smallest budget.
std::size_t local_chat_context_budget(const Result<LlmBackend>& backend);

// Up to `limit` recordings for the question: without ids, the newest
// recordings (neither archived nor snippets, out of the newest
// kRecentRowsRead); with ids, those of them that match the question in
// bm25 rank order, then the rest newest first, archived ones and snippets
// left out. Errors: "Could not load recent recordings: ..." and "Could not
// search local recordings: ...". A failing full-text statement is logged
// and leaves the recency order alone.
Task<Result<std::vector<db::Recording>>> choose_local_chat_recordings(const db::Database& database,
                                                                      std::vector<std::string> ids,
                                                                      std::string question, std::size_t limit);

// The three commands' work (after argument decoding). The local-recordings
// question streams on its request id's event and returns nothing; the other
// two return the whole answer. `database` is the open library; null (none
// open) fails the question with "Could not load recent recordings: the
// library is not open".
Task<Result<void>> ask_local_recordings_question(LlmServices llm, std::shared_ptr<const db::Database> database,
                                                 std::vector<std::string> recording_ids, std::string question,
                                                 std::string request_id);
// The recording's transcript for a prompt (the summaries subsystem's
// load_transcript_for_llm, which lives above this library).
using TranscriptLoader = std::function<Task<Result<std::string>>(std::string recording_id)>;
Task<Result<std::string>> ask_transcript_question(LlmServices llm, std::string recording_id, std::string question,
                                                  TranscriptLoader load_transcript);
Task<Result<std::string>> live_ask_question(LlmServices llm, std::string transcript, std::string question,
                                            std::optional<std::string> request_id);

// The prompts, in the Llama-3 chat template.
std::string local_recordings_prompt(std::string_view question, std::string_view sources);
std::string transcript_question_prompt(std::string_view transcript_tail, std::string_view question);
std::string live_question_prompt(std::string_view transcript_tail, std::string_view question);

}  // namespace ql::llm
