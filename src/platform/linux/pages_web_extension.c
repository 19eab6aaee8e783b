// Loaded by WebKit into the web process of the program's own pages (the
// shell names its folder only when that process starts, never for an
// outside page's): gives the C library's free memory back to the system
// while the pages live.
//
// The pages run for hours in one process, and what a flow frees (a
// recording's page and player, a settings tab, a window's page) stays in
// the C library's heaps: the library returns memory only from the top of
// a heap, and the freed blocks sit below blocks still in use. Trimming
// the heaps hands the whole pages inside those free blocks back. The
// pages tell nothing of their flows to the process (they change views
// without loading anything), so a slow timer looks instead: every few
// seconds it reads how much is free in the heaps and how much is
// resident, and trims only when either moved since the last trim. A
// trim costs a walk of the heaps' free blocks and gives back nothing
// that is in use; a page that needs the memory again takes fresh pages.
//
// Built without the sanitizers: the web process is WebKit's, not ours,
// and carries no sanitizer run time.

#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include <webkit2/webkit-web-extension.h>

enum { kLookEverySeconds = 5 };
// Below this, what moved is the pages' ordinary churn.
static const size_t kWorthATrim = (size_t)1 << 20;

static size_t free_at_last_trim;
static size_t resident_at_last_trim;

static size_t resident_bytes(void) {
  FILE* statm = fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long size = 0, resident = 0;
  const int read = fscanf(statm, "%lu %lu", &size, &resident);
  fclose(statm);
  return read == 2 ? (size_t)resident * (size_t)sysconf(_SC_PAGESIZE) : 0;
}

static int moved(size_t now, size_t then) { return (now > then ? now - then : then - now) >= kWorthATrim; }

static gboolean look(gpointer unused) {
  (void)unused;
  const size_t free_now = mallinfo2().fordblks;
  if (moved(free_now, free_at_last_trim) || moved(resident_bytes(), resident_at_last_trim)) {
    malloc_trim(0);
    // As the trim left them: read before it, the next look would find its
    // own trim moved them and trim once more for nothing.
    free_at_last_trim = mallinfo2().fordblks;
    resident_at_last_trim = resident_bytes();
  }
  return G_SOURCE_CONTINUE;
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  (void)extension;
  // The pages are views over the program's data (a list, a form, a meter),
  // whose scripts the engine's first two tiers run well: its optimizing
  // compilers cost their threads' heaps, their compiled code and its data,
  // which stay for the life of the process and grow with every flow whose
  // scripts turn hot. Set here, before the pages' script engine starts.
  jsc_options_set_boolean(JSC_OPTIONS_USE_DFG, FALSE);
  jsc_options_set_boolean(JSC_OPTIONS_USE_FTL, FALSE);
  // Every collection of the pages' script heap is a whole one. A young-
  // generation collection frees nothing that lived through one before: the
  // script objects of a view the user left, and the document nodes they
  // hold, wait for a whole collection, which the engine runs from a timer
  // and WebKit's memory relief only asks that timer for. On a busy machine
  // that timer went minutes without a whole collection while the young ones
  // ran, and the process grew by some 40 MB for each round of use and kept
  // it. The pages' heap holds about 10 MB in use: a whole collection of it
  // costs a few milliseconds.
  jsc_options_set_boolean("useGenerationalGC", FALSE);
  g_timeout_add_seconds(kLookEverySeconds, look, NULL);
}
