// The program's entry: everything happens in run().

#include "core/private_files.hpp"
#include "platform/linux/accessibility_bridge.hpp"
#include "platform/linux/glib_quark_block.hpp"
#include "platform/linux/toolkit_leak_suppressions.hpp"
#include "program/run.hpp"

// Under the sanitizers the program runs with leak detection at exit: the
// toolkit's own lasting allocations are not ours to report.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return ql::platform::kToolkitLeakSuppressions;
}

#if QL_KEEP_GLIB_QUARK_BLOCK
// Before any shared library's constructor, so that GLib's first quark
// block is seen as it is allocated.
__attribute__((section(".preinit_array"), used)) static void (*const ql_note_glib_quark_block)() =
    &ql::platform::glib_quark_block::start_noting;
#endif

int main(int argc, char** argv) {
  // Before any file is made: what the program writes is the user's alone.
  ql::keep_new_files_private();
  ql::platform::keep_glib_quark_block();
  ql::platform::skip_accessibility_bridge_without_session_bus();
  return ql::program::run(argc, argv);
}
