#pragma once
// Failure toasts kept by id until the front end says it has shown them. A
// toast raised while no window listens is still shown when a window next
// starts listening: the sender stores it and emits "recorder-toast" at once,
// a window that starts later lists what is kept, and each shown toast is
// acknowledged by its id and forgotten. Kept in memory only.

#include <map>
#include <mutex>
#include "core/nlohmann.hpp"
#include <string>
#include <string_view>
#include <vector>

#include "core/event_bus.hpp"

namespace ql::recording_core {

inline constexpr const char* kRecorderToastEvent = "recorder-toast";

// Put under management at set-up; reached by type. Safe for concurrent use
// by multiple threads: each operation holds the lock only for the map
// operation, and the event is emitted after it is released.
class PendingFailureToasts {
 public:
  // Writes `id` into the payload's "id" (a payload that is not an object
  // becomes an empty object first), keeps a copy under `id` (replacing an
  // earlier one with that id), then emits "recorder-toast" with the payload.
  // A failed emit is ignored: the toast stays kept for the next listener.
  void push(EventBus& events, std::string id, nlohmann::ordered_json payload);

  // Copies of the kept payloads, ids in ascending byte order.
  std::vector<nlohmann::ordered_json> list() const;

  // Forgets the toast with `id`; an id that is not kept changes nothing.
  void acknowledge(std::string_view id);

 private:
  mutable std::mutex mutex_;
  // std::string compares byte by byte as unsigned chars: "1..." before "9...".
  std::map<std::string, nlohmann::ordered_json, std::less<>> toasts_;
};

}  // namespace ql::recording_core
