/*
 * Sends chat progress over the application's event bus, with a token as a text payload and
 * completion as a null one, both through emit_chat_event, which discards the emit result.
 */
#include "cloud/chat_events.hpp"

#include <string>

namespace ql::cloud {

void emit_chat_event(const platform::AppHandle& app, std::string_view name, const EventBus::Payload& payload) {
  (void)app.events.emit(name, payload);
}

void emit_router_token(const platform::AppHandle& app, std::string_view token_event, std::string_view piece) {
  emit_chat_event(app, token_event, EventBus::Payload(std::string(piece)));
}

void emit_router_complete(const platform::AppHandle& app) { emit_chat_event(app, kLlmCompleteEvent, nullptr); }

}  // namespace ql::cloud
