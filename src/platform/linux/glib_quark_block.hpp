#pragma once
// GLib keeps its quarks (the interned names of types, signals and object
// data) in one table that starts as a block of 2,048 entries, allocated by
// GLib's constructor while the program loads. Once the program has made
// more quarks than that (GTK's file chooser brings enough of them), GLib
// moves the table to a larger block and never frees the first one, on
// purpose: quarks are looked up without a lock, and a reader may still be
// in the old block. LeakSanitizer reports that block at exit with a stack
// that ends in g_malloc (GLib is built without frame pointers), which no
// suppression can tell from a leak of our own through GLib.
//
// Under the address sanitizer the program therefore notes the blocks of
// that size allocated before main (allocator hooks installed from the
// executable's .preinit_array, which runs before any library's
// constructor), and main asks `keep_glib_quark_block()` first: it tells
// LeakSanitizer to ignore the one noted block whose entries are the quark
// table's, and nothing else. Without the sanitizer both do nothing.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QL_KEEP_GLIB_QUARK_BLOCK 1
#endif
#endif

namespace ql::platform {

// Called first in main: ignores GLib's first quark block, once noted.
void keep_glib_quark_block();

#if QL_KEEP_GLIB_QUARK_BLOCK
namespace glib_quark_block {
// Installs the hooks; the program's entry file puts it in .preinit_array.
void start_noting();
}  // namespace glib_quark_block
#endif

}  // namespace ql::platform
