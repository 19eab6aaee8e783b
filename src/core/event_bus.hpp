#pragma once
// Named events with JSON payloads, to the front end and to in-process
// listeners. Names use only letters, digits, "-", "/", ":" and "_".

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/nlohmann.hpp"

#include "core/error.hpp"

namespace ql {

// Payloads travel in the order their emitter built them (a record's fields
// in declaration order); a sorted-key value converts implicitly either way,
// so emitters and listeners may use nlohmann::json where order is no
// concern.
class EventBus {
 public:
  using Payload = nlohmann::ordered_json;
  using Listener = std::function<void(const std::string& name, const Payload& payload)>;
  using ListenerId = std::uint64_t;

  static bool is_valid_event_name(std::string_view name);

  // Delivers to the front-end sink and to the listeners of `name` and of
  // every event, on the calling thread. A bad name is refused with an error
  // and nothing is delivered. Safe for concurrent use by multiple threads.
  Result<void> emit(std::string_view name, const Payload& payload);

  ListenerId listen(std::string name, Listener listener);
  ListenerId listen_all(Listener listener);
  void unlisten(ListenerId id);
  // Where front-end deliveries go (the shell's web views).
  void set_front_end_sink(Listener sink);
  // Drops every listener and the sink; the ids handed out stay unknown, so
  // a later unlisten of one does nothing.
  void clear();

 private:
  struct Entry {
    std::string name;  // empty: every event
    Listener listener;
  };
  std::mutex mutex_;
  ListenerId next_id_ = 1;
  std::map<ListenerId, Entry> listeners_;
  Listener sink_;
};

// Records every event emitted on a bus, for tests.
class EventRecorder {
 public:
  explicit EventRecorder(EventBus& bus);
  ~EventRecorder();
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  std::vector<std::pair<std::string, nlohmann::json>> events() const;
  std::vector<std::string> names() const;
  std::vector<nlohmann::json> payloads_of(std::string_view name) const;
  // The payloads of `name` as compact JSON text, keys in emitted order.
  std::vector<std::string> payload_texts_of(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  void clear();

 private:
  EventBus& bus_;
  EventBus::ListenerId id_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, EventBus::Payload>> events_;
};

}  // namespace ql
