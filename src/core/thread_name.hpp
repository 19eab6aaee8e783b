#pragma once
// Thread names, so that a stack dump, `top -H` or /proc/<pid>/task show
// which of the program's threads is which (a capture thread, the mixer's
// runtime worker, a writer, a server).

#include <string_view>

namespace ql {

// Names the calling thread. The system keeps the first 15 bytes.
void set_current_thread_name(std::string_view name);

}  // namespace ql
