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
//
// GIO carries its own copy of the shared MIME database reader, which keeps
// what it read in plain malloc'ed caches until the process ends; GTK's file
// chooser asks it for the type of each file it lists. The library names no
// functions, so it is listed whole. What our code allocates through GIO
// is allocated by GLib's allocator, and the stack the leak check records
// for it (walked by frame pointers, which GLib's libraries lack) shows that
// allocator and our own frames, not GIO's: only GIO's direct allocations
// carry a GIO frame.

namespace ql::platform {

inline constexpr const char* kToolkitLeakSuppressions =
    "leak:libfontconfig.so\n"
    "leak:libjavascriptcoregtk-4.1.so\n"
    "leak:libatk-bridge-2.0.so\n"
    "leak:libatspi.so\n"
    "leak:libdbus-1.so\n"
    "leak:libgio-2.0.so\n";

}  // namespace ql::platform
