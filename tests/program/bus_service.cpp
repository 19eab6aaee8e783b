/*
 * Runs a D-Bus object on a worker thread with its own main loop. The starting thread blocks until
 * the worker has set the ready flag under the mutex, along with the connection and any failure
 * text. The worker then dispatches calls until the destructor quits the loop and joins it.
 */
#include "bus_service.hpp"

#include <chrono>

namespace ql::test {
namespace {

// Shorter than the 30 s wait in start: if connecting took 2 s, a stalled request fails at 22 s and
// its own error is still reported.
constexpr int kNameRequestTimeoutMs = 20'000;

}  // namespace

Result<void> BusService::start(const std::string& address, const BusObject& object, const std::string& what) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this, address, object] { run(address, object); });
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(30), [&] { return ready_; });
  if (!ready_) return fail(what + " did not come up");
  if (!failure_.empty()) return fail(what + " could not take its name: " + failure_);
  return {};
}

void BusService::run(const std::string& address, const BusObject& object) {
  // Must precede the registration, since GDBus delivers an object's calls to the context that was
  // the thread's default when it was registered.
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(object.xml, nullptr);
    vtable_ = {object.on_call, object.on_get, nullptr, {}};
    g_dbus_connection_register_object(bus, object.path, node->interfaces[0], &vtable_, object.data, nullptr, &error);
    g_dbus_node_info_unref(node);
  }
  // Requested after the export, so a client that sees the name appear already finds the object.
  GVariant* owned = bus ? g_dbus_connection_call_sync(
                              bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "RequestName", g_variant_new("(su)", object.name, 4u /* do not queue */),
                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNameRequestTimeoutMs, nullptr, &error)
                        : nullptr;
  {
    std::lock_guard lock(mutex_);
    bus_ = bus;
    if (!owned) failure_ = error ? error->message : "no bus";
    ready_ = true;
  }
  if (error) g_error_free(error);
  if (owned) g_variant_unref(owned);
  changed_.notify_all();
  // Entered after a failure too, so the destructor ends the thread the same way in both cases.
  g_main_loop_run(loop_);
  if (bus) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_main_context_pop_thread_default(context_);
}

BusService::~BusService() {
  if (thread_.joinable()) {
    // Queues the quit on the worker's context; if the loop is not running yet, the quit waits
    // there instead of being lost.
    g_main_context_invoke(
        context_,
        [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
}

}  // namespace ql::test
