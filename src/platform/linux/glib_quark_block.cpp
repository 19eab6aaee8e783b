#include "platform/linux/glib_quark_block.hpp"

#include <glib.h>

#include <array>
#include <atomic>
#include <cstddef>

#if QL_KEEP_GLIB_QUARK_BLOCK
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace ql::platform {

#if QL_KEEP_GLIB_QUARK_BLOCK

namespace glib_quark_block {
namespace {

constexpr std::size_t kFirstBlockBytes = 2048 * sizeof(gchar*);
std::atomic<bool> noting{true};
// A few: other libraries' constructors may allocate blocks of that size.
std::array<std::atomic<const volatile void*>, 8> noted{};

void on_malloc(const volatile void* block, std::size_t size) {
  if (size != kFirstBlockBytes || !noting.load(std::memory_order_relaxed)) return;
  for (auto& slot : noted) {
    const volatile void* empty = nullptr;
    if (slot.compare_exchange_strong(empty, block)) return;
  }
}

// A noted block freed before main is forgotten: it is not GLib's table, and
// reading it would be a use after free.
void on_free(const volatile void* block) {
  if (!noting.load(std::memory_order_relaxed)) return;
  for (auto& slot : noted) {
    const volatile void* was = block;
    if (slot.compare_exchange_strong(was, nullptr)) return;
  }
}

}  // namespace

void start_noting() { __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free); }

}  // namespace glib_quark_block

void keep_glib_quark_block() {
  using namespace glib_quark_block;
  noting.store(false);
  // GLib's types and its own names have made the first quarks by now: the
  // table's first entry is always empty and its second is quark 1's name.
  const gchar* first = g_quark_to_string(1);
  if (!first) return;
  for (auto& slot : noted) {
    const volatile void* block = slot.load();
    if (!block) continue;
    const auto* entries = static_cast<const gchar* const*>(const_cast<const void*>(block));
    if (entries[0] == nullptr && entries[1] == first) {
      __lsan_ignore_object(const_cast<const void*>(block));
      return;
    }
  }
}

#else

void keep_glib_quark_block() {}

#endif

}  // namespace ql::platform
