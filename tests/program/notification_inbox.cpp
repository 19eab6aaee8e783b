/*
 * Answers the desktop's notification interface on a given bus and keeps what was sent, for a test
 * to read. start() registers on_call with the Service's own address as its data; a Notify call
 * then appends to a list and wakes wait_for_any(), which returns a copy. The two run on different
 * threads and share that list under one mutex.
 */
#include "notification_inbox.hpp"

#include <condition_variable>
#include <mutex>

#include "bus_service.hpp"

namespace ql::test {
namespace {

constexpr const char* kInboxServiceName = "org.freedesktop.Notifications";
constexpr const char* kInboxServicePath = "/org/freedesktop/Notifications";

// The argument types here must agree with the format strings in on_call, both for reading
// parameters and for building replies.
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

// What the service was shown; it answers on the bus service's thread.
struct NotificationInbox::Service {
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by the mutex. Entries are never removed, so the ids taken from its length stay unique.
  std::vector<DesktopNotification> shown;
  // Last: it stops answering before the rest goes.
  BusService bus;

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Service*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      guint32 replaces = 0;
      // The "&s" strings are borrowed from the parameters, so they are copied into the list below;
      // a null target skips its value.
      g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                    nullptr);
      guint32 id = 0;
      {
        std::lock_guard lock(self->mutex);
        self->shown.push_back({app ? app : "", summary ? summary : "", body ? body : ""});
        // The length after the append: the first notification gets 1, the second 2, and none gets
        // 0.
        id = static_cast<guint32>(self->shown.size());
      }
      // The entry is stored before the reply goes out, so a sender holding its id can count on it
      // being listed.
      self->changed.notify_all();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
      const gchar* capabilities[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test-inbox", "quillory", "1", "1.2"));
    } else {
      // CloseNotification declares no output, so it gets an empty reply; the entry stays listed.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }
};

NotificationInbox::NotificationInbox() = default;
// Defined here, where Service is a complete type, as deleting it requires.
NotificationInbox::~NotificationInbox() = default;

Result<void> NotificationInbox::start(const std::string& bus_address) {
  service_ = std::make_unique<Service>();
  return service_->bus.start(bus_address,
                             BusObject{.name = kInboxServiceName,
                                       .path = kInboxServicePath,
                                       .xml = kInboxServiceXml,
                                       .on_call = &Service::on_call,
                                       .data = service_.get()},
                             "the notification service");
}

// Returns at once when something was already shown, and an empty list on timeout or before
// start(). Reading does not clear the list, so a later call returns the earlier entries too.
std::vector<DesktopNotification> NotificationInbox::wait_for_any(std::chrono::milliseconds timeout) {
  if (!service_) return {};
  std::unique_lock lock(service_->mutex);
  service_->changed.wait_for(lock, timeout, [&] { return !service_->shown.empty(); });
  return service_->shown;
}

}  // namespace ql::test
