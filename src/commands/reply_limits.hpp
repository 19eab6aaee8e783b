#pragma once
// How long a command may take. A caller (a window's page, the test bridge)
// waits a minute for an ordinary command's reply. A command that runs a
// language model (a summary, a title, a question) may rightly take longer
// on a slow local model, so it runs under a limit of its own that covers
// the work it starts: the body is stopped when the limit passes (its local
// runner killed, its requests dropped, nothing written after) and the
// caller is told so in one sentence. The limit leaves out the time a local
// run waits for its place (a recording's transcription goes first, and may
// take longer than the limit itself), so its caller waits as long as for
// long work: exactly one outcome reaches the caller, the body's. A
// command that waits on a dialog the user has in front of them is answered
// by the dialog's closing: its caller waits for as long as a dialog is
// reasonably left open. A command whose work is bounded by its own steps
// (a re-transcription, an upload, a model or update download, a model
// file's import, a split or merge, the search index's harvest: each
// request, copy and engine pass ends by itself) is waited for until that
// work answers, which may take much longer than a minute for a long
// recording, a slow cloud or a large file: a caller told "did not answer in
// time" while the work goes on would read a failure that is not one.

#include <chrono>
#include <string>
#include <string_view>

namespace ql::commands {

inline constexpr std::chrono::milliseconds kOrdinaryReplyLimit{60'000};
inline constexpr std::chrono::milliseconds kModelWorkLimit{10 * 60'000};
inline constexpr std::chrono::milliseconds kUserDialogReplyLimit{12 * 60 * 60'000};
inline constexpr std::chrono::milliseconds kLongWorkReplyLimit{12 * 60 * 60'000};
// A stopped body's time to end (its runner's kill, its requests' close).
inline constexpr std::chrono::milliseconds kModelWorkGrace{5'000};

struct CommandLimits {
  std::chrono::milliseconds ordinary = kOrdinaryReplyLimit;
  std::chrono::milliseconds model_work = kModelWorkLimit;
};

// The process's limits: the constants above, unless the test bridge
// lowered them (so a real-process test sees a limit pass in seconds). Safe
// for concurrent use.
CommandLimits command_limits();
void set_command_limits(CommandLimits limits);

// How long a caller waits for the reply of `command`: the ordinary limit,
// for a user-dialog command kUserDialogReplyLimit, for a model-work or
// long-work command kLongWorkReplyLimit.
std::chrono::milliseconds reply_limit(std::string_view command);

// The reply of a model-work command stopped at its limit.
std::string model_work_stopped_text(std::chrono::milliseconds limit);

}  // namespace ql::commands
