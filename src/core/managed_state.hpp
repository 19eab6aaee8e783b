#pragma once
// The registry of shared state that commands reach by type (AppState,
// Database, AuthState, ...). Each type is managed at most once.

#include <any>
#include <memory>
#include <mutex>
#include <string>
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
  // state naming the parameter and the command (the text given to
  // answer_unmanaged_with instead, once there is one).
  template <class T>
  Result<std::shared_ptr<T>> get(std::string_view field, std::string_view command) const {
    if (auto v = try_get<T>()) return v;
    std::lock_guard lock(mutex_);
    if (!unmanaged_text_.empty()) return fail(unmanaged_text_);
    return fail(fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
        field, command));
  }

  // From now on a state that is not managed is reported with `text`: a start
  // that leaves states out on purpose (safe mode) says so to the user rather
  // than naming a missing internal value.
  void answer_unmanaged_with(std::string text) {
    std::lock_guard lock(mutex_);
    unmanaged_text_ = std::move(text);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> states_;
  std::string unmanaged_text_;
};

}  // namespace ql
