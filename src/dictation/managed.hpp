#pragma once
// The dictation states kept in the application's state registry, created
// on first use.

#include <memory>

#include "core/managed_state.hpp"

namespace ql::dictation {

// The managed T, made and managed now when there is none yet. Two first
// calls at once still share one.
template <class T>
std::shared_ptr<T> managed_or_new(StateRegistry& registry) {
  if (auto existing = registry.try_get<T>()) return existing;
  registry.manage(std::make_shared<T>());
  return registry.try_get<T>();
}

}  // namespace ql::dictation
