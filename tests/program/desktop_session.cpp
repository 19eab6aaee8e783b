#include "desktop_session.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "bus_service.hpp"
#include "core/fs_util.hpp"
#include "support/child_process.hpp"
#include "x_desktop.hpp"

namespace ql::test {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Bounds each single call on the bus, so a program that has stopped answering gives an error
// instead of a hang.
constexpr int kBusCallTimeoutMs = 20'000;
// How long a freshly registered icon's menu may take to hold its items.
constexpr auto kMenuFillsIn = std::chrono::seconds(30);

// Whether something listens on the Unix socket at `path`.
bool accepts_connections(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto text = path.string();
  // The path must fit with its terminating zero. On Linux `sun_path` has 108 bytes, so 107
  // characters pass and 108 are refused.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The types declared here have to match the code below: `on_call` unpacks one string, and `on_get`
// returns a boolean, an int32 and an array of strings.
constexpr const char* kWatcherXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// Takes ownership of the error and frees it, so the caller must not use it again. Null is allowed.
std::string gerror_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

// The watcher's state; it answers on the bus service's thread.
struct DesktopSession::Watcher {
  // Guards `items` and `losing_registrations`, which the bus service's thread and the test's
  // thread both use.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TrayItem> items;
  // Registrations are answered and forgotten until the items have been
  // asked for this many more times.
  int losing_registrations = 0;
  // Last: it stops answering before the rest goes.
  BusService bus;

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      // `&s` borrows the string from `parameters`, so `service` must not be kept beyond this call;
      // the item below gets its own copy.
      g_variant_get(parameters, "(&s)", &service);
      // An item names itself by its object path (AppIndicator) or by a
      // bus name; the sender is the bus name either way.
      TrayItem item{sender, service && service[0] == '/' ? service : "/StatusNotifierItem"};
      {
        std::lock_guard lock(self->mutex);
        if (self->losing_registrations > 0) {
          // Answered, and forgotten: as a tray that lost the call.
          g_dbus_method_invocation_return_value(invocation, nullptr);
          // Returns at once because an invocation may be answered only once, and the end of the
          // function answers again.
          return;
        }
        self->items.push_back(item);
      }
      self->changed.notify_all();
      // The signal carries bus name and path joined, the same text `on_get` lists: ":1.5" and
      // "/StatusNotifierItem" give ":1.5/StatusNotifierItem". It is sent after the lock is
      // released.
      g_dbus_connection_emit_signal(self->bus.connection(), nullptr, kWatcherPath, kWatcherName,
                                    "StatusNotifierItemRegistered",
                                    g_variant_new("(s)", (item.bus_name + item.path).c_str()), nullptr);
    }
    // Also the whole answer to a host's registration, which is accepted and not recorded.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    // Claims a host, so that a program which looks for one before showing an icon finds a usable
    // tray.
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    std::lock_guard lock(self->mutex);
    // Only reads of the item list get this far, so only they count. With 2 set, a registration is
    // dropped before the first read and again before the second, and the next one after that is
    // kept.
    if (self->losing_registrations > 0) --self->losing_registrations;
    for (const auto& item : self->items) g_variant_builder_add(&names, "s", (item.bus_name + item.path).c_str());
    return g_variant_builder_end(&names);
  }
};

// Defined here because `Watcher` is complete only in this file, which the pointer that owns it
// needs.
DesktopSession::DesktopSession() = default;

// The watcher leaves the bus before the bus is ended. A pid that is not positive means the process
// was never started or failed to start. The X screen is a member and so goes after both.
DesktopSession::~DesktopSession() {
  watcher_.reset();
  if (wm_pid_ > 0) end_program(wm_pid_);
  if (bus_pid_ > 0) end_program(bus_pid_);
}

// Each step needs the ones before it, and the first failure returns at once. Processes already
// started stay recorded in their pids, so the destructor still ends them.
Result<void> DesktopSession::start(int width, int height, bool tray, bool window_manager) {
  QL_TRY(xvfb_.start(width, height));
  if (window_manager) {
    QL_TRY(name_primary_output(display()));
    const auto wm_log = dir_.path() / "openbox.log";
    wm_pid_ =
        spawn_program({"openbox", "--sm-disable"}, {"DISPLAY=" + display(), "HOME=" + dir_.path().string()}, &wm_log);
    if (wm_pid_ < 0) return fail("openbox could not be started (scripts/setup.sh installs it)");
    if (!wait_for_window_manager(display(), std::chrono::seconds(30)))
      return fail("openbox did not take the screen: " + read_file(wm_log).value_or(""));
  }
  const auto socket = dir_.path() / "bus";
  // The same address goes to the daemon, the watcher and, through `env`, the program under test,
  // so all three meet on this bus and not on the user's.
  bus_address_ = "unix:path=" + socket.string();
  const auto log = dir_.path() / "dbus.log";
  // `--nofork` keeps the daemon in the process that was spawned, so `bus_pid_` is the one to end
  // later.
  bus_pid_ =
      spawn_program({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_address_}, {}, &log);
  if (bus_pid_ < 0) return fail("dbus-daemon could not be started (scripts/setup.sh installs the dbus package)");
  // dbus-daemon binds its socket before it listens on it: on a busy machine
  // the file can be there while a connection is still refused.
  for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !accepts_connections(socket) && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The loop above ends on success and on timeout alike, so one more try tells them apart.
  if (!accepts_connections(socket))
    return fail("the session bus did not come up: " + read_file(log).value_or(""));
  // Without a tray `watcher_` stays null, and the tray methods answer with nothing, zero or an
  // error.
  if (tray) {
    watcher_ = std::make_unique<Watcher>();
    // The callbacks get the watcher as a bare pointer, so it must stay at this address for as long
    // as its bus service answers.
    QL_TRY(watcher_->bus.start(bus_address_,
                               BusObject{.name = kWatcherName,
                                         .path = kWatcherPath,
                                         .xml = kWatcherXml,
                                         .on_call = &Watcher::on_call,
                                         .on_get = &Watcher::on_get,
                                         .data = watcher_.get()},
                               "the watcher"));
  }
  return {};
}

std::map<std::string, std::string> DesktopSession::env() const {
  // `NO_AT_BRIDGE` keeps GTK from connecting to the accessibility bus, which this session does not
  // start.
  return {{"DISPLAY", display()}, {"DBUS_SESSION_BUS_ADDRESS", bus_address_}, {"NO_AT_BRIDGE", "1"}};
}

// `earlier` is how many registrations the caller already knows of: with 1, this waits for the
// second and returns `items[1]`. Items are only ever appended, so an index keeps its meaning. The
// wait releases the mutex, which lets `on_call` add the item.
std::optional<TrayItem> DesktopSession::wait_for_tray_item(std::chrono::milliseconds timeout, std::size_t earlier) {
  if (!watcher_) return std::nullopt;
  std::unique_lock lock(watcher_->mutex);
  watcher_->changed.wait_for(lock, timeout, [&] { return watcher_->items.size() > earlier; });
  if (watcher_->items.size() <= earlier) return std::nullopt;
  return watcher_->items[earlier];
}

void DesktopSession::lose_tray_registrations(int asks) {
  if (!watcher_) return;
  std::lock_guard lock(watcher_->mutex);
  watcher_->losing_registrations = asks;
}

// Counts only the registrations that were kept. Taken before an action, the number can serve as
// `earlier` when waiting for the icon that follows.
std::size_t DesktopSession::tray_items_registered() {
  if (!watcher_) return 0;
  std::lock_guard lock(watcher_->mutex);
  return watcher_->items.size();
}

namespace {

// A call on the watcher's connection (safe from any thread); the reply or
// the bus's error text.
Result<GVariant*> desktop_call(GDBusConnection* bus, const TrayItem& item, const std::string& path,
                               const char* interface, const char* method, GVariant* parameters,
                               const GVariantType* reply_type) {
  // On success the caller owns the reply and must unref it. The call takes over freshly made
  // `parameters`, so they are not freed here. A null `reply_type` accepts a reply of whatever
  // type.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, item.bus_name.c_str(), path.c_str(), interface, method, parameters,
                                                reply_type, G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
  if (!reply) return fail(fmt::format("{}.{}: {}", interface, method, gerror_text(error)));
  return reply;
}

// Takes over the reply and frees it. Strings and object paths come back bare, so the "Menu"
// property can be used directly as a path; printing them would put quotes around them. Other types
// are printed, a boolean as "true" for example.
Result<std::string> variant_text(GVariant* reply) {
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    text = g_variant_get_string(value, nullptr);
  } else {
    gchar* printed = g_variant_print(value, FALSE);
    text = printed;
    g_free(printed);
  }
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

// The menu's top-level items as (id, label).
Result<std::vector<std::pair<int, std::string>>> menu_items(GDBusConnection* bus, const TrayItem& item,
                                                            const std::string& menu_path) {
  // Asks for the children of the root, id 0, to a depth of 1 and with only their labels, so
  // submenus are not descended into.
  const char* properties[] = {"label", nullptr};
  GVariant* reply = QL_TRY(desktop_call(bus, item, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                        g_variant_new("(ii^as)", 0, 1, properties), G_VARIANT_TYPE("(u(ia{sv}av))")));
  guint revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  // Index 2 is the third part of the (id, properties, children) layout. Each child is wrapped in a
  // variant and has to be unwrapped before it can be read.
  GVariant* children = g_variant_get_child_value(layout, 2);
  std::vector<std::pair<int, std::string>> out;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* grandchildren = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &props, &grandchildren);
    const gchar* label = nullptr;
    std::string text;
    // An item without a label, such as a separator, keeps an empty text. The label is borrowed
    // from `props`, so it is copied before `props` is released.
    if (g_variant_lookup(props, "label", "&s", &label)) text = label;
    out.emplace_back(id, text);
    g_variant_unref(props);
    g_variant_unref(grandchildren);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return out;
}

}  // namespace

Result<std::string> DesktopSession::tray_property(const TrayItem& item, const std::string& name) {
  if (!watcher_) return fail("no tray in this session");
  GVariant* reply =
      QL_TRY(desktop_call(watcher_->bus.connection(), item, item.path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), G_VARIANT_TYPE("(v)")));
  return variant_text(reply);
}

Result<std::vector<std::string>> DesktopSession::tray_menu_labels(const TrayItem& item) {
  // With no tray this fails and returns here, so `watcher_` is not null on the next line. The menu
  // is read once, without waiting for it to fill; `click_tray_menu_item` does wait.
  const std::string menu = QL_TRY(tray_property(item, "Menu"));
  auto items = QL_TRY(menu_items(watcher_->bus.connection(), item, menu));
  std::vector<std::string> labels;
  for (auto& [id, label] : items) labels.push_back(label);
  return labels;
}

Result<void> DesktopSession::click_tray_menu_item(const TrayItem& item, const std::string& label) {
  const std::string menu = QL_TRY(tray_property(item, "Menu"));
  // The icon registers before its menu is exported item by item: a menu
  // read just after the registration can lack the item still, as a user's
  // opening the menu that early would find it filling in. It is read again
  // until the item is there; a failed call is said at once.
  for (auto give_up = std::chrono::steady_clock::now() + kMenuFillsIn;;) {
    auto items = QL_TRY(menu_items(watcher_->bus.connection(), item, menu));
    for (auto& [id, text] : items) {
      if (text != label) continue;
      // The id comes from the reading just made. The event carries a dummy value and a zero
      // timestamp, and the first item whose label matches exactly is the one clicked.
      GVariant* reply =
          QL_TRY(desktop_call(watcher_->bus.connection(), item, menu, "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr));
      g_variant_unref(reply);
      return {};
    }
    // Tested after a reading, so the menu is read at least once, and then about every 100
    // milliseconds until the time is up.
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return fail(fmt::format("the tray menu has no item \"{}\"", label));
}

Result<void> DesktopSession::middle_click_tray_icon(const TrayItem& item) {
  if (!watcher_) return fail("no tray in this session");
  // `SecondaryActivate` is what a tray sends for a middle click. It takes a screen position, given
  // here as 0, 0.
  GVariant* reply = QL_TRY(desktop_call(watcher_->bus.connection(), item, item.path, "org.kde.StatusNotifierItem",
                                        "SecondaryActivate", g_variant_new("(ii)", 0, 0), nullptr));
  g_variant_unref(reply);
  return {};
}

}  // namespace ql::test
