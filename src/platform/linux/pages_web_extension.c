// Loaded by WebKit into the web process of the program's own pages (the
// shell names its folder only when that process starts, never for an
// outside page's): keeps what the pages leave behind from staying in the
// process while they live, at as little processor time as it can.
//
// The pages run for hours in one process, and what a flow frees (a
// recording's page and player, a settings tab, a window's page) stays:
// its script objects and the document nodes they hold until the script
// heap is collected whole, and the blocks the C library freed in its
// heaps, which it returns only from the top of a heap while the freed
// blocks sit below blocks still in use. The pages tell nothing of their
// flows to the process (they change views without loading anything), so
// a slow timer looks instead: every few seconds it reads how much is
// resident and how much is free in the heaps. When the process grew since
// the last whole collection, it collects the script heap whole; when
// either moved since the last trim, it trims the heaps, handing the whole
// pages inside their free blocks back. A trim costs a walk of the heaps'
// free blocks and gives back nothing that is in use; a page that needs
// the memory again takes fresh pages.
//
// Built without the sanitizers: the web process is WebKit's, not ours,
// and carries no sanitizer run time.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include <JavaScriptCore/JSBase.h>
#include <webkit2/webkit-web-extension.h>

#include "engine_allocator_pace.h"

enum { kLookEverySeconds = 5 };
// Below this, what moved is the pages' ordinary churn.
static const size_t kWorthATrim = (size_t)1 << 20;
// Growth since the last whole collection that is worth another: a view
// left behind holds more than this, a minute of a recording's page less.
static const size_t kWorthACollection = (size_t)2 << 20;

static size_t free_at_last_trim;
static size_t resident_at_last_trim;
static size_t resident_at_last_collection;

// The engine's call that collects the script heap whole, at once, on this
// thread (looked up when the extension starts: absent, every collection
// of the heap is a whole one instead).
typedef void (*CollectWhole)(JSContextRef);
static CollectWhole collect_whole;

// The pages of the process, by weak reference: any one of them names the
// script heap they all share.
enum { kPages = 16 };
static WebKitWebPage* pages[kPages];

static size_t resident_bytes(void) {
  FILE* statm = fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long size = 0, resident = 0;
  const int read = fscanf(statm, "%lu %lu", &size, &resident);
  fclose(statm);
  return read == 2 ? (size_t)resident * (size_t)sysconf(_SC_PAGESIZE) : 0;
}

static int moved(size_t now, size_t then) { return (now > then ? now - then : then - now) >= kWorthATrim; }

static void collect_script_heap(void) {
  for (int i = 0; i < kPages; ++i) {
    if (!pages[i]) continue;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(pages[i]);
    JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : NULL;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context) {
      collect_whole(context);
      return;
    }
  }
}

static gboolean look(gpointer unused) {
  (void)unused;
  // The young collections free what a flow made and dropped at once; what
  // lived through one (a view the user left) waits for a whole one, which
  // the engine runs from a timer that a busy machine put off for minutes.
  // Collected here, a view left behind is freed within seconds of growth,
  // and a recording that only redraws its timer costs no whole collection.
  if (collect_whole && resident_bytes() >= resident_at_last_collection + kWorthACollection) {
    collect_script_heap();
    resident_at_last_collection = resident_bytes();
  }
  const size_t free_now = mallinfo2().fordblks;
  if (moved(free_now, free_at_last_trim) || moved(resident_bytes(), resident_at_last_trim)) {
    malloc_trim(0);
    // As the trim left them: read before it, the next look would find its
    // own trim moved them and trim once more for nothing.
    free_at_last_trim = mallinfo2().fordblks;
    resident_at_last_trim = resident_bytes();
  }
  // Growth is counted from the lowest the process came down to since.
  if (resident_bytes() < resident_at_last_collection) resident_at_last_collection = resident_bytes();
  return G_SOURCE_CONTINUE;
}

static void page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer unused) {
  (void)extension;
  (void)unused;
  for (int i = 0; i < kPages; ++i)
    if (!pages[i]) {
      pages[i] = page;
      g_object_add_weak_pointer(G_OBJECT(page), (gpointer*)&pages[i]);
      return;
    }
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  ql_pace_engine_allocator();
  // The pages are views over the program's data (a list, a form, a meter),
  // whose scripts the engine's first two tiers run well: its optimizing
  // compilers cost their threads' heaps, their compiled code and its data,
  // which stay for the life of the process and grow with every flow whose
  // scripts turn hot. Set here, before the pages' script engine starts.
  jsc_options_set_boolean(JSC_OPTIONS_USE_DFG, FALSE);
  jsc_options_set_boolean(JSC_OPTIONS_USE_FTL, FALSE);
  collect_whole = (CollectWhole)dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
  if (collect_whole) {
    g_signal_connect(extension, "page-created", G_CALLBACK(page_created), NULL);
  } else {
    // Without the call, every collection of the pages' script heap is a
    // whole one, so that what a view the user left held never waits for
    // the engine's timer (about 40 MB a round of use on a busy machine).
    jsc_options_set_boolean("useGenerationalGC", FALSE);
  }
  resident_at_last_collection = resident_bytes();
  g_timeout_add_seconds(kLookEverySeconds, look, NULL);
}
