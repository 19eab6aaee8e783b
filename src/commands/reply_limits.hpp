#pragma once
// How long a command may take. A caller (a window's page, the test bridge)
// waits a minute for an ordinary command's reply. A command that runs a
// language model (a summary, a title, a question) may rightly take longer
// on a slow local model, so it runs under a limit of its own that covers
// the work it starts: the body is stopped when the limit passes (its local
// runner killed, its requests dropped, nothing written after) and the
// caller is told so in one sentence, within the wait the caller was given.
// So exactly one outcome reaches the caller, and it reaches it in time. A
// command that waits on a dialog the user has in front of them is answered
// by the dialog's closing: its caller waits for as long as a dialog is
// reasonably left open.

#include <chrono>
#include <string>
#include <string_view>

namespace ql::commands {

inline constexpr std::chrono::milliseconds kOrdinaryReplyLimit{60'000};
inline constexpr std::chrono::milliseconds kModelWorkLimit{10 * 60'000};
inline constexpr std::chrono::milliseconds kUserDialogReplyLimit{12 * 60 * 60'000};
// A whole recording heard again: a few hours of audio on a slow engine.
inline constexpr std::chrono::milliseconds kSpeechWorkReplyLimit{6 * 60 * 60'000};
// A stopped body's time to end (its runner's kill, its requests' close).
inline constexpr std::chrono::milliseconds kModelWorkGrace{5'000};
// What the caller waits past the body's limit and grace for the answer to
// travel.
inline constexpr std::chrono::milliseconds kReplyMargin{10'000};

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
// for a model-work command its limit, grace and margin, and for a
// user-dialog command kUserDialogReplyLimit, for a speech-work command
// kSpeechWorkReplyLimit.
std::chrono::milliseconds reply_limit(std::string_view command);

// The reply of a model-work command stopped at its limit.
std::string model_work_stopped_text(std::chrono::milliseconds limit);

}  // namespace ql::commands
