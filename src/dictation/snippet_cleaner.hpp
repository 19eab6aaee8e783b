#pragma once
// The dictation clean-up: the raw transcript of a dictation, repaired
// locally, sent once to the language-model backend the user chose for the
// snippet cleaner, and replaced by the model's reply only when that reply
// passes the reply checks (cleanup_reply_checks.hpp). It never fails
// because of a model: a backend that is missing, slow, refused or answers
// nonsense ends in the locally repaired text. Only a failure to read the
// cleaner's own backend or model setting reaches the caller.
//
// Every call reads the settings afresh and keeps nothing; the one lasting
// effect is the local runner's model selection, which stays in force for
// the process. Any number of calls may run at once. Each backend has a
// time limit on the runtime's clock; a local run that passes it is left to
// end at its own 8-second run limit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "dictation/dictation_services.hpp"

namespace ql::dictation {

// Fewer words than this are only repaired locally.
inline constexpr std::size_t kCleanupMinWords = 3;
// A longer utterance (either bound, inclusive) is only repaired locally.
inline constexpr std::size_t kCleanupMaxBytes = 12000;
inline constexpr std::size_t kCleanupMaxWords = 900;
inline constexpr std::size_t kCleanupChunkWords = 140;

inline constexpr std::chrono::seconds kLocalRunnerCleanupLimit{8};
inline constexpr std::chrono::seconds kOllamaCleanupLimit{8};
inline constexpr std::chrono::seconds kOpenAiCleanupLimit{10};
inline constexpr std::chrono::seconds kAnthropicCleanupLimit{11};
inline constexpr std::chrono::seconds kGroqCleanupLimit{10};
inline constexpr std::chrono::seconds kQuilloryCleanupLimit{5};
// How long a clean-up on the local runner waits, within its limit, for
// the dictation's arming to get the kept runner ready
// (snippet_cleaner_prewarm.hpp); a clip for the local speech model waits
// as long before it is transcribed (clip_transcription.hpp).
inline constexpr std::chrono::seconds kKeptRunnerReadyWait{4};
// At most this many usable processors, a clean-up whose kept runner is
// still being got ready is not waited for: the raw text is pasted at once.
inline constexpr unsigned kNoArmingWaitProcessors = 2;
inline constexpr std::string_view kKeptRunnerStillArming = "The kept local runner is still getting ready";

// Emitted when a clean-up is not run because the local model could not
// answer in time now (its pace, or its arming still under way): the raw
// text is the result, and the dictation bar says why beside it. Payload
// {"reason": the user's words}.
inline constexpr std::string_view kCleanupSkippedEvent = "dictation-cleanup-skipped";
inline constexpr std::string_view kCleanupTooSlowReason = "the local model is too slow on this computer right now";
inline constexpr std::string_view kCleanupStillLoadingReason = "the local model was still loading";

// 3 × words + 96, within 160 to 4096 (160 when 3 × words overflows 32 bits).
std::uint32_t cleanup_output_token_budget(std::uint64_t words);

// The local runner's reply cap: a repaired dictation is the dictation's
// own words with punctuation, so twice its words and a little room for the
// rest, within the budget above. Every token past what the answer needs
// costs the runner time a small machine does not have within the limit.
std::uint32_t local_cleanup_reply_tokens(std::uint64_t words);

// "ollama" for a name beginning with "ollama" (its model part dropped);
// otherwise the name trimmed and lower-cased.
std::string normalize_cleaner_backend_name(std::string_view name);
// Whether the name, normalised, is the Quillory cloud agent ("ql_agent").
bool is_ql_agent_backend(std::string_view name);

// The file `name` in the local model folder `dir`: only a plain file name
// (no separator, not "." or "..", not absolute) of a file that exists and
// whose resolved path stays inside the folder; none otherwise. A requested
// model name comes from the settings, so it must never reach another file.
std::optional<std::filesystem::path> cleaner_model_file(const std::filesystem::path& dir, std::string_view name);

// The per-call instructions and the setting's, each trimmed (blank ones
// are none): both as "<extra>\n\nCustom cleaner instructions: <setting>".
std::optional<std::string> combine_cleanup_instructions(const std::optional<std::string>& extra,
                                                        const std::optional<std::string>& setting);

// What a clean-up's prompt says besides the dictation itself.
struct CleanupContext {
  std::optional<std::string> target_app;
  std::optional<std::string> profile;
  // The per-call and the setting's instructions combined.
  std::optional<std::string> instructions;
  bool operator==(const CleanupContext&) const = default;
};

// The "snippet_cleaner_instructions" setting trimmed; none when blank, not
// a string, or the store cannot be opened.
std::optional<std::string> cleaner_instructions_setting(SettingsStores& settings);

// The context of a clean-up for `target_app` in the tone `profile`, with
// the per-call instructions and the setting's combined as above. The one
// way a context is made: the clean-up's prompt and the read-ahead at
// arming (snippet_cleaner_prewarm.hpp) must name it alike, or the kept
// runner holds a prompt the clean-up does not share.
CleanupContext make_cleanup_context(std::optional<std::string> target_app, std::optional<std::string> profile,
                                    const std::optional<std::string>& extra_instructions,
                                    const std::optional<std::string>& instructions_setting);

// The clean-up of `text` for pasting into `target_app` in the tone
// `profile` names: "" for a blank text; the locally repaired text for fewer
// than 3 words (no setting read) and whenever no model reply is used;
// otherwise the model's repaired reply (the local runner, Ollama and the
// cleaner's model setting through the record's language models). A local
// clean-up skipped for its model's speed emits kCleanupSkippedEvent. Errors:
// the texts of read_snippet_cleaner_backend and read_snippet_cleaner_model.
Task<Result<std::string>> clean_dictation_text(DictationServices services, std::string text,
                                               std::optional<std::string> target_app,
                                               std::optional<std::string> profile,
                                               std::optional<std::string> extra_instructions);

}  // namespace ql::dictation
