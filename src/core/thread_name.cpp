#include "core/thread_name.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace ql {

void set_current_thread_name(std::string_view name) {
  char text[16] = {};  // 15 bytes and the terminating zero
  std::memcpy(text, name.data(), std::min(name.size(), sizeof text - 1));
  (void)pthread_setname_np(pthread_self(), text);
}

}  // namespace ql
