#pragma once
// Where the core's events reach the pages: the shell's windows, the test
// bridge's browser pages and, on the simulated shell, the terminal.

#include <memory>
#include <shared_mutex>

#include "app/loopback_bridge.hpp"
#include "core/event_bus.hpp"
#include "platform/shell.hpp"

namespace ql::program {

// Sets the bus's front-end sink for its lifetime. The payload reaches the
// pages with its members in the order its emitter built them. Events are
// printed only when `print` (the simulated shell, where the terminal is the
// window); with real windows their payloads (transcript text among them)
// would end in the session's journal.
//
// The sink reaches the shell and the bridge, which go before the runtime's
// tasks have all ended: an event a task emits while the program ends (a
// dictation that finishes after the quit) would call into a shell already
// destroyed. The destructor closes the gate, after any delivery under way,
// so it must go before either of them; an event after that reaches no page.
class FrontEndSink {
 public:
  FrontEndSink(EventBus& events, platform::Shell& shell, app::LoopbackBridge* bridge, bool print);
  ~FrontEndSink();
  FrontEndSink(const FrontEndSink&) = delete;
  FrontEndSink& operator=(const FrontEndSink&) = delete;

 private:
  struct Gate {
    std::shared_mutex mutex;
    bool open = true;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace ql::program
