/*
 * Keeps the process-wide reply limits and works out from a command's mode how long its caller
 * waits. The limits start at the header's constants and can be replaced at run time.
 */
#include "commands/reply_limits.hpp"

#include <atomic>

#include <fmt/format.h>

#include "commands/dispatch.hpp"

namespace ql::commands {
namespace {

std::atomic<std::int64_t> g_ordinary_ms{kOrdinaryReplyLimit.count()};
std::atomic<std::int64_t> g_model_work_ms{kModelWorkLimit.count()};

// Part seconds are dropped, and minutes are used only when they come out whole: 600000 ms reads
// "10 minutes", 90000 ms "90 seconds".
std::string duration_words(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  if (seconds >= 60 && seconds % 60 == 0) {
    const auto minutes = seconds / 60;
    return fmt::format("{} minute{}", minutes, minutes == 1 ? "" : "s");
  }
  return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
}

}  // namespace

CommandLimits command_limits() {
  return {std::chrono::milliseconds(g_ordinary_ms.load()), std::chrono::milliseconds(g_model_work_ms.load())};
}

void set_command_limits(CommandLimits limits) {
  g_ordinary_ms.store(limits.ordinary.count());
  g_model_work_ms.store(limits.model_work.count());
}

// Only the ordinary wait follows set_command_limits; the other two are constants. A name outside
// the table gets the ordinary limit.
std::chrono::milliseconds reply_limit(std::string_view command) {
  const auto limits = command_limits();
  const Command* found = find_command(command);
  if (found != nullptr && found->mode == Mode::UserDialog) return kUserDialogReplyLimit;
  if (found != nullptr && (found->mode == Mode::ModelWork || found->mode == Mode::LongWork)) return kLongWorkReplyLimit;
  return limits.ordinary;
}

std::string model_work_stopped_text(std::chrono::milliseconds limit) {
  return fmt::format(
      "The AI engine did not finish within {}, so the request was stopped. Try again, or choose a faster engine in "
      "Settings \u2192 AI & Models.",
      duration_words(limit));
}

}  // namespace ql::commands
