#include "notification_inbox.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ql::test {
namespace {

constexpr const char* kInboxServiceName = "org.freedesktop.Notifications";
constexpr const char* kInboxServicePath = "/org/freedesktop/Notifications";
constexpr int kInboxCallTimeoutMs = 20'000;

constexpr const char* kInboxServiceXml = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)XML";

}  // namespace

// The service runs on a thread of its own with its own GLib main context.
struct NotificationInbox::Service {
  std::string address;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<DesktopNotification> shown;
  bool ready = false;
  std::string failure;

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Service*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      guint32 replaces = 0;
      g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                    nullptr);
      guint32 id = 0;
      {
        std::lock_guard lock(self->mutex);
        self->shown.push_back({app ? app : "", summary ? summary : "", body ? body : ""});
        id = static_cast<guint32>(self->shown.size());
      }
      self->changed.notify_all();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
      const gchar* capabilities[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test-inbox", "quillory", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  void run() {
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInboxServiceXml, nullptr);
      static const GDBusInterfaceVTable vtable = {&Service::on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, kInboxServicePath, node->interfaces[0], &vtable, this, nullptr, &error);
      g_dbus_node_info_unref(node);
    }
    GVariant* owned = bus ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "RequestName",
                                                        g_variant_new("(su)", kInboxServiceName, 4u /* do not queue */),
                                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                                                        kInboxCallTimeoutMs, nullptr, &error)
                          : nullptr;
    {
      std::lock_guard lock(mutex);
      if (!owned) failure = error ? error->message : "no bus";
      ready = true;
    }
    if (error) g_error_free(error);
    if (owned) g_variant_unref(owned);
    changed.notify_all();
    g_main_loop_run(loop);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
  }

  ~Service() {
    if (thread.joinable()) {
      g_main_context_invoke(
          context,
          [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop);
      thread.join();
    }
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
  }
};

NotificationInbox::NotificationInbox() = default;
NotificationInbox::~NotificationInbox() = default;

Result<void> NotificationInbox::start(const std::string& bus_address) {
  service_ = std::make_unique<Service>();
  auto& s = *service_;
  s.address = bus_address;
  s.context = g_main_context_new();
  s.loop = g_main_loop_new(s.context, FALSE);
  s.thread = std::thread([&s] { s.run(); });
  std::unique_lock lock(s.mutex);
  s.changed.wait_for(lock, std::chrono::seconds(30), [&] { return s.ready; });
  if (!s.ready) return fail("the notification service did not come up");
  if (!s.failure.empty()) return fail("the notification service could not take its name: " + s.failure);
  return {};
}

std::vector<DesktopNotification> NotificationInbox::wait_for_any(std::chrono::milliseconds timeout) {
  if (!service_) return {};
  std::unique_lock lock(service_->mutex);
  service_->changed.wait_for(lock, timeout, [&] { return !service_->shown.empty(); });
  return service_->shown;
}

}  // namespace ql::test
