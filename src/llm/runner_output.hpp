#pragma once
// Turning the runner's raw standard output into the text a user sees: bytes
// decoded as UTF-8 across read boundaries, and the model's special tokens
// and role labels taken out. Pure functions, safe from any thread.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace ql::llm {

// How much of a runner's output one read takes, and how long one wait on
// the runner lasts before its reader looks again for a stop or an exit.
inline constexpr std::size_t kRunnerReadChunk = 4096;
inline constexpr std::chrono::milliseconds kRunnerPollWait{100};

// Decodes `pending` followed by `bytes`: valid text is returned, each
// invalid sequence becomes U+FFFD, and an incomplete character at the very
// end stays in `pending` for the next call.
std::string decode_utf8_incremental(std::string_view bytes, std::string& pending);
// The bytes left in `pending` at the end of the output, each invalid
// sequence as U+FFFD; empties `pending`.
std::string flush_utf8_pending(std::string& pending);

// Removes the colour reset (ESC "[0m", then a bare "[0m"), the special tokens
// of the Llama, ChatML and Phi templates ("<|begin_of_text|>",
// "<|eot_id|>", "<|im_end|>", "</s>", ...), and the role labels "system",
// "user" and "assistant" where they stand as labels: at the start of the
// text or of a line, alone or followed by a colon, up to the line's end.
// Words that merely contain them ("username", "the user") are kept. Does
// not trim. The whole output: its end counts as a label's end.
std::string clean_llama_output(std::string_view text);
// The same for one piece of a stream: `starts_line` tells whether the
// output so far ends a line (or is empty); a label at the piece's end is
// kept, since the next piece may continue the word.
std::string clean_llama_piece(std::string_view piece, bool starts_line);

// The one sentence a failed run gives the user, from the runner's exit
// status text ("exit code: 3", "signal: 6 (SIGABRT)") and its standard
// error: what went wrong as far as the error output tells (the model
// could not be loaded, memory ran out), else that it failed, and where the
// details are. The error output itself (multi-line, with the build
// machine's paths) belongs in the log only.
std::string runner_failure_text(std::string_view status_text, std::string_view error_output);

}  // namespace ql::llm
