#pragma once
// Body of send_feedback: the user's report, delivered to the chat webhook
// and the feedback API together.

#include "commands/command.hpp"

namespace ql::commands::bodies {

Task<Result<void>> send_feedback(Call& call);

}  // namespace ql::commands::bodies
