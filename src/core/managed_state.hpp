#pragma once
// The registry of shared state that commands reach by type (AppState,
// Database, AuthState, ...). Each type is managed at most once.

#include <any>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include <fmt/format.h>

#include "core/error.hpp"

namespace ql {

class StateRegistry {
 public:
  // False (and nothing changes) when a value of this type is already managed.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The managed value, or nullptr.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // Drops every managed value (shut-down: the states go while the runtime
  // they use is still there). Each is destroyed here unless someone else
  // still holds it; none is destroyed under the registry's lock.
  void clear() {
    std::unordered_map<std::type_index, std::any> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(states_);
    }
  }

  // The managed value, or the command surface's error for an unmanaged
  // state naming the parameter and the command.
  template <class T>
  Result<std::shared_ptr<T>> get(std::string_view field, std::string_view command) const {
    if (auto v = try_get<T>()) return v;
    return fail(fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
        field, command));
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> states_;
};

}  // namespace ql
