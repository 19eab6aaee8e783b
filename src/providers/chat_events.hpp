#pragma once
// Emitting the events of the provider chat calls. Events go application-wide
// (to every window and in-process listener); a failure to emit one is
// ignored and the call goes on.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/event_bus.hpp"

namespace ql::providers {

// The event the language-model router's streaming legs end with.
inline constexpr std::string_view kLlmCompleteEvent = "llm-complete";

void emit_chat_event(EventBus& events, std::string_view name, const EventBus::Payload& payload);

// The token event of one generation: `event` tagged with the generation's
// request id. The legs pass it on as the event name they were given; each
// piece then goes out as `event` with {"requestId": <id>, "token": <piece>},
// so a listener tells two generations that stream at once apart.
std::string request_token_event(std::string_view event, std::string_view request_id);

// A streaming leg's piece of reply: `token_event` (the caller's name) with
// the piece as a JSON string, or, for a request_token_event, the tagged
// object under the plain event name.
void emit_router_token(EventBus& events, std::string_view token_event, std::string_view piece);
// A streaming leg's end: "llm-complete" with null, or, for a
// request_token_event, with {"requestId": <id>}.
void emit_router_complete(EventBus& events, std::string_view token_event = {});

// A local run that waits for the model: "llm-waiting" with {"ahead": n,
// "reason": why}, and the request id of a request_token_event as
// "requestId". `ahead`: the requests the model answers first; `reason`:
// "queue" (they are what it waits for) or "transcription" (a recording's
// transcription takes the processors until it ends).
inline constexpr std::string_view kLlmWaitingEvent = "llm-waiting";
inline constexpr std::string_view kLlmWaitingForQueue = "queue";
inline constexpr std::string_view kLlmWaitingForTranscription = "transcription";
void emit_router_waiting(EventBus& events, std::string_view token_event, std::size_t ahead,
                         std::string_view reason = kLlmWaitingForQueue);

}  // namespace ql::providers
