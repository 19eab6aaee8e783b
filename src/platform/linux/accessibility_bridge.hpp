#pragma once
// GTK's accessibility bridge finds the screen reader's bus through the
// session bus. Without a session bus it cannot work: its start fails, and
// what that failed start allocated stays behind for the whole run (the leak
// check at exit reports it, with stacks too short to tell it from ours).
// The bridge is then not loaded at all; with a session bus nothing changes.

namespace ql::platform {

// Sets NO_AT_BRIDGE=1 (unless set already) when no session bus is named
// (DBUS_SESSION_BUS_ADDRESS) and none listens at $XDG_RUNTIME_DIR/bus.
// Changes the environment: call it first thing in main, before any thread
// starts.
void skip_accessibility_bridge_without_session_bus();

}  // namespace ql::platform
