#pragma once
// The finalize pipeline: turns a finished warm-microphone dictation into a
// snippet. It settles the stream, takes the text from the stream, from a
// fast in-memory transcription with a local engine, or from the whole-clip
// pass over the saved WAV file, stores the snippet's row and outcome, makes
// sure the clip's files exist and tells the front end with
// "dictation-session-finalized".
//
// With text from the stream or the in-memory attempt the event goes first,
// then the row, then the clip files (the front end is not kept waiting for
// the disk); on the WAV-first path the files come first, then the row,
// then the event.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "dictation/dictation_services.hpp"

namespace ql::dictation {

// A dictation whose row could not be stored still has its clip transcribed
// and its text delivered: the event then says "saveFailed" true with these.
inline constexpr const char* kSnippetSaveFailedCode = "snippet_save_failed";
inline constexpr const char* kSnippetSaveFailedMessage =
    "Dozovoza could not save this dictation to Dictations; its text was not kept.";

struct FinalizeDictationInput {
  std::shared_ptr<db::Database> database;
  std::vector<float> samples;  // mono, full scale +-1, at sample_rate
  std::uint32_t sample_rate = 0;
  std::uint64_t generation = 0;  // the arm's stream generation
  std::filesystem::path folder;
  std::string snippet_id;
  std::optional<std::string> source_app;
  std::optional<std::string> dictation_tone;
};

// Never fails: every problem is logged or becomes the snippet's outcome.
Task<void> finalize_dictation_stream(DictationServices services, FinalizeDictationInput input);

}  // namespace ql::dictation
