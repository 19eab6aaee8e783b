/*
 * Delivers named JSON events, on the emitting thread, to one sink and to listeners kept in a map
 * by id. A single mutex guards the map and the sink, but callbacks run from a copy made under it,
 * once it is free again. The recorder is itself a catch-all listener: it appends events under a
 * mutex of its own, and its queries copy the results out under that mutex.
 */
#include "core/event_bus.hpp"

#include <fmt/format.h>

namespace ql {

bool EventBus::is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<void> EventBus::emit(std::string_view name, const Payload& payload) {
  if (!is_valid_event_name(name)) {
    return fail(fmt::format(
        "invalid event name `{}`: only alphanumeric, '-', '/', ':' and '_' are permitted", name));
  }
  // Callbacks are copied under the lock and called after it, so a listener may itself listen,
  // unlisten or emit; std::mutex is not recursive and would deadlock otherwise. A listener removed
  // while an emit is under way can therefore still receive that event.
  std::vector<Listener> targets;
  {
    std::lock_guard lock(mutex_);
    // The sink comes first, then the listeners in id order, which is the order they were added.
    if (sink_) targets.push_back(sink_);
    for (auto& [id, e] : listeners_) {
      if (e.name.empty() || e.name == name) targets.push_back(e.listener);
    }
  }
  const std::string n(name);
  for (auto& t : targets) t(n, payload);
  return {};
}

EventBus::ListenerId EventBus::listen(std::string name, Listener listener) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  listeners_.emplace(id, Entry{std::move(name), std::move(listener)});
  return id;
}

// The empty name marks a catch-all entry. It cannot clash with a real event, since emit refuses
// empty names.
EventBus::ListenerId EventBus::listen_all(Listener listener) { return listen(std::string(), std::move(listener)); }

void EventBus::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

// next_id_ keeps counting, so an id from before the clear never matches a listener added later.
void EventBus::clear() {
  std::map<ListenerId, Entry> listeners;
  Listener sink;
  {
    std::lock_guard lock(mutex_);
    listeners.swap(listeners_);
    sink.swap(sink_);
  }
  // Destroyed outside the lock: a listener's captures may reach the bus.
}

void EventBus::set_front_end_sink(Listener sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

EventRecorder::EventRecorder(EventBus& bus) : bus_(bus) {
  // The callback captures `this`, which is why the recorder cannot be copied and why its
  // destructor takes the listener off the bus.
  id_ = bus_.listen_all([this](const std::string& name, const EventBus::Payload& payload) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(name, payload);
  });
}

EventRecorder::~EventRecorder() { bus_.unlisten(id_); }

std::vector<std::pair<std::string, nlohmann::json>> EventRecorder::events() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, nlohmann::json>> out;
  out.reserve(events_.size());
  // Converting to nlohmann::json sorts the keys; payload_texts_of dumps the stored value instead,
  // to keep the emitted order.
  for (auto& e : events_) out.emplace_back(e.first, nlohmann::json(e.second));
  return out;
}

std::vector<std::string> EventRecorder::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& e : events_) out.push_back(e.first);
  return out;
}

std::vector<nlohmann::json> EventRecorder::payloads_of(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> out;
  for (auto& e : events_) {
    if (e.first == name) out.push_back(nlohmann::json(e.second));
  }
  return out;
}

std::vector<std::string> EventRecorder::payload_texts_of(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& e : events_) {
    if (e.first == name) out.push_back(e.second.dump());
  }
  return out;
}

std::size_t EventRecorder::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& e : events_) n += e.first == name;
  return n;
}

void EventRecorder::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace ql
