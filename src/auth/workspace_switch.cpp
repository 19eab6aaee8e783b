/*
 * Hands out one function-local static mutex, whose first construction is thread-safe.
 */
#include "auth/workspace_switch.hpp"

namespace ql::auth {

AsyncMutex& workspace_switch_lock() {
  static AsyncMutex lock;
  return lock;
}

}  // namespace ql::auth
