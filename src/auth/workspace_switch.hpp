#pragma once
// The workspace switch lock: one process-wide asynchronous mutex that a
// workspace selection and an environment switch hold for their whole run,
// so that the two never interleave and two selections run one after the
// other. Taken before the provider settings' lock, never after it.

#include "core/async_mutex.hpp"

namespace ql::auth {

// Made on first use; lives until the process ends.
AsyncMutex& workspace_switch_lock();

}  // namespace ql::auth
