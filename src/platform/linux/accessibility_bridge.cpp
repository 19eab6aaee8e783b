/*
 * Turns GTK's accessibility bridge off through the environment when neither a bus address nor a
 * bus socket is found.
 */
#include "platform/linux/accessibility_bridge.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace ql::platform {

void skip_accessibility_bridge_without_session_bus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct ::stat st {};
    // A leftover plain file of that name does not count as a bus.
    if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
  }
  ::setenv("NO_AT_BRIDGE", "1", /*overwrite=*/0);
}

}  // namespace ql::platform
