/*
 * Publishes chat progress on the event bus as token, completion and waiting events. A request id
 * can travel inside the token event's name, joined by request_token_event; the emitters split it
 * off again and put it in the payload as "requestId". All emitters send through emit_chat_event,
 * which drops the bus's result, so callers never learn of a failed emit.
 */
#include "providers/chat_events.hpp"

#include <string>

namespace ql::providers {

void emit_chat_event(EventBus& events, std::string_view name, const EventBus::Payload& payload) {
  (void)events.emit(name, payload);
}

namespace {
// Between the event name and the request id of a tagged token event; no
// event name or request id holds it.
constexpr char kRequestSeparator = '\x1f';
}  // namespace

std::string request_token_event(std::string_view event, std::string_view request_id) {
  std::string out(event);
  out += kRequestSeparator;
  out += request_id;
  return out;
}

void emit_router_token(EventBus& events, std::string_view token_event, std::string_view piece) {
  // For "tok\x1f42" the event goes out as "tok" with requestId "42"; a name without the separator
  // sends the bare piece as a string, not an object.
  const auto separator = token_event.find(kRequestSeparator);
  if (separator == std::string_view::npos) {
    emit_chat_event(events, token_event, EventBus::Payload(std::string(piece)));
    return;
  }
  EventBus::Payload payload = EventBus::Payload::object();
  payload["requestId"] = std::string(token_event.substr(separator + 1));
  payload["token"] = std::string(piece);
  emit_chat_event(events, token_event.substr(0, separator), payload);
}

// The token event's name serves only to recover the request id; untagged calls send a null
// payload.
void emit_router_complete(EventBus& events, std::string_view token_event) {
  const auto separator = token_event.find(kRequestSeparator);
  if (separator == std::string_view::npos) {
    emit_chat_event(events, kLlmCompleteEvent, nullptr);
    return;
  }
  EventBus::Payload payload = EventBus::Payload::object();
  payload["requestId"] = std::string(token_event.substr(separator + 1));
  emit_chat_event(events, kLlmCompleteEvent, payload);
}

void emit_router_waiting(EventBus& events, std::string_view token_event, std::size_t ahead, std::string_view reason) {
  EventBus::Payload payload = EventBus::Payload::object();
  // Unlike the other emitters, this sends an object even when untagged, just without "requestId".
  if (const auto separator = token_event.find(kRequestSeparator); separator != std::string_view::npos)
    payload["requestId"] = std::string(token_event.substr(separator + 1));
  payload["ahead"] = ahead;
  payload["reason"] = std::string(reason);
  emit_chat_event(events, kLlmWaitingEvent, payload);
}

}  // namespace ql::providers
