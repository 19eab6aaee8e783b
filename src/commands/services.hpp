#pragma once
// How a command body reaches a subsystem's services record. The program's
// wiring (src/program/) builds each record once, from the services it
// owns, and puts it under management; a body asks for it by type and hands
// it (or the one service it needs) to the subsystem. Below the command
// bodies nothing looks a service up: it comes in through the record.
//
//   Task<Result<std::string>> summarize(Call& call) {
//     auto llm = services<llm::LlmServices>(call);
//     co_return co_await llm::summarize_with_fallback(*llm, ...);
//   }
//
// A record the program did not wire is a fault of the wiring, not of the
// call: the body throws, and the runner answers the caller with the
// command's failure.

#include <memory>
#include <stdexcept>
#include <typeinfo>

#include <fmt/format.h>

#include "commands/command.hpp"

namespace ql::commands {

// The record of type S the program wired; never null. The shared pointer
// keeps the record alive while a body that suspends still uses it, also
// when shut-down clears the registry meanwhile.
template <class S>
std::shared_ptr<S> services(const Call& call) {
  if (auto record = call.app().state.try_get<S>()) return record;
  throw std::logic_error(fmt::format("the program wires no {} for {}", typeid(S).name(), call.command()));
}

}  // namespace ql::commands
