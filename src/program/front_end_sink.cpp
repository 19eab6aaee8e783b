/*
 * Forwards each bus event to the shell, the optional bridge and the optional terminal print while
 * a shared gate is open.
 */
#include "program/front_end_sink.hpp"

#include <mutex>
#include <string>

#include <fmt/format.h>

#include "program/program_output.hpp"

namespace ql::program {

FrontEndSink::FrontEndSink(EventBus& events, platform::Shell& shell, app::LoopbackBridge* bridge, bool print) {
  // The destructor leaves this callback on the bus, so it co-owns the gate and can find it closed
  // afterwards.
  events.set_front_end_sink(
      [&shell, bridge, print, gate = gate_](const std::string& name, const EventBus::Payload& payload) {
        std::shared_lock lock(gate->mutex);
        if (!gate->open) return;
        shell.emit_to_front_end(name, payload);
        if (bridge) bridge->broadcast(name, payload);
        if (print) print_line(fmt::format("[event] {} {}", name, payload.dump()));
      });
}

FrontEndSink::~FrontEndSink() {
  std::unique_lock lock(gate_->mutex);
  gate_->open = false;
}

}  // namespace ql::program
