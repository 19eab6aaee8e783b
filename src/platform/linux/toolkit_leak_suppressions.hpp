#pragma once
// What LeakSanitizer is told to ignore in a program that shows GTK and
// WebKitGTK windows: memory the toolkit's libraries keep until the process
// ends and never free (fontconfig's caches, JavaScriptCore's per-thread
// data), reported as leaks at exit. A program built with the sanitizers
// returns this from `__lsan_default_suppressions`, so that its own leaks
// are still caught when it runs as a whole.
//
// Each line names a library whose frames mark an allocation as the
// toolkit's; none of them is called with memory of ours to keep, nor at
// all by our code (our D-Bus use is GLib's own client): GLib itself is not
// listed, so leaks of what our code allocates through it are still caught.
// The accessibility bridge and its D-Bus library keep what a start without
// a session bus allocated (see accessibility_bridge.hpp).

namespace ql::platform {

inline constexpr const char* kToolkitLeakSuppressions =
    "leak:libfontconfig.so\n"
    "leak:libjavascriptcoregtk-4.1.so\n"
    "leak:libatk-bridge-2.0.so\n"
    "leak:libatspi.so\n"
    "leak:libdbus-1.so\n";

}  // namespace ql::platform
