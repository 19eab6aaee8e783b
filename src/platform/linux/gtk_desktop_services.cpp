#include "platform/linux/gtk_desktop_services.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <atomic>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "core/logger.hpp"

namespace ql::platform {

namespace {

// Keeps a menu item's id for its "activate" handler.
struct TrayItemSlot {
  AppIndicatorTray::State* state;
  std::string id;
  GtkWidget* entry = nullptr;  // owned by the menu
};

constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kStatusNotifierWatcherPath = "/StatusNotifierWatcher";
// How long after its creation the icon is looked for among the watcher's
// items, and how many times it is created in all before giving up.
constexpr guint kTrayRegistrationCheckMs = 4000;
constexpr int kTrayCreationAttempts = 4;
constexpr int kWatcherCallTimeoutMs = 2000;
// Where AppIndicator exports its items: one child object per indicator.
constexpr const char* kIndicatorItemRoot = "/org/ayatana/NotificationItem";

// Whether the watcher's RegisteredStatusNotifierItems (a "(v)" reply
// holding "as") lists an item of the connection `unique_name`: watchers
// name an item by its sender's bus name, followed by its object path.
bool tray_item_listed(GVariant* reply, std::string_view unique_name) {
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  bool listed = false;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const gchar* item = nullptr;
    while (!listed && g_variant_iter_next(&iter, "&s", &item)) {
      const std::string_view name(item);
      listed = name.starts_with(unique_name) &&
               (name.size() == unique_name.size() || name[unique_name.size()] == '/');
    }
  }
  g_variant_unref(value);
  return listed;
}

// AppIndicator starts two bus requests at its creation. When the watcher's
// answer comes before the session bus, the library asks GLib for a proxy
// on the connection it does not have yet, GLib refuses with this
// assertion, and the library never tells the watcher of its item. The
// registration check mends exactly that (it registers the item itself),
// so while an indicator starts, this refusal is logged as the race it is
// rather than printed as an unexplained CRITICAL. Every other message of
// the domain goes to GLib's default handler as before.
constexpr std::string_view kIndicatorBusRace =
    "g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION (connection)' failed";
std::atomic<int> g_indicators_starting{0};

void route_indicator_bus_race() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_handler(
        "GLib-GIO", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        +[](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
          if (message && std::string_view(message) == kIndicatorBusRace && g_indicators_starting.load() > 0) {
            QL_INFO("[Tray]",
                    "AppIndicator asked for the tray's watcher before it had the session bus; the registration "
                    "check registers the icon");
            return;
          }
          g_log_default_handler(domain, level, message, nullptr);
        },
        nullptr);
  });
}

// Puts `folder` on the search path of this process's own icon theme, once.
// AppIndicator's fallback to an XEmbed icon, where no StatusNotifier host
// answers, looks the item's theme path up in that list before it adds it,
// and its search runs past the end of the list when the path is not in it:
// already there, the search stops at it. The same lookup then finds the
// icon by name for the XEmbed icon. User-interface thread.
void add_to_own_icon_theme(const std::string& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!theme) return;
  gchar** path = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &path, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i) present = g_strcmp0(path[i], folder.c_str()) == 0;
  g_strfreev(path);
  if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

}  // namespace

struct AppIndicatorTray::State : std::enable_shared_from_this<AppIndicatorTray::State> {
  Runtime& runtime;
  std::string icon;
  // The icon's folder, as the item's theme path; empty: none.
  std::string icon_folder;
  TrayOptions options;
  AppIndicator* indicator = nullptr;  // user-interface thread only
  GtkWidget* menu = nullptr;
  std::vector<std::unique_ptr<TrayItemSlot>> slots;
  // What the menu shows now, items and separators in order.
  std::vector<TrayMenuItem> shown;
  // The registration check: its pending timer and the creations so far
  // (user-interface thread only).
  guint registration_check = 0;
  int creations = 0;
  // Whether the watcher was told of the current indicator's item by this
  // state rather than by AppIndicator.
  bool registered_by_hand = false;
  // From the indicator's creation until the registration check has its
  // answer (user-interface thread only): the span in which AppIndicator's
  // bus race can show.
  bool starting = false;

  State(Runtime& rt, std::string i, std::string folder) : runtime(rt), icon(std::move(i)), icon_folder(std::move(folder)) {}
  ~State() {
    if (bus) g_object_unref(bus);
  }

  // The session bus, taken once and held as long as the tray lives: the
  // indicator reaches the same shared connection, which therefore cannot
  // be closed and made anew under it while it starts (an indicator that
  // met a connection going away never registers). Null without a bus.
  // Safe from any thread.
  GDBusConnection* session_bus() {
    std::lock_guard lock(bus_mutex);
    if (bus) return bus;
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      QL_WARN("[Tray]", "The session bus cannot be reached: {}", error ? error->message : "unknown error");
      if (error) g_error_free(error);
    }
    return bus;
  }

  // Creates the indicator with the options' title and menu, shown.
  // User-interface thread.
  bool make_indicator() {
    const std::string icon_name = icon.empty() ? "audio-input-microphone" : icon;
    const bool own_folder = !icon.empty() && !icon_folder.empty();
    if (own_folder) add_to_own_icon_theme(icon_folder);
    indicator = app_indicator_new(options.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return false;
    if (own_folder) app_indicator_set_icon_theme_path(indicator, icon_folder.c_str());
    ++creations;
    registered_by_hand = false;
    route_indicator_bus_race();
    set_starting(true);
    app_indicator_set_title(indicator, options.tooltip.c_str());
    build_menu(options.menu);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return true;
  }

  void set_starting(bool now) {
    if (now == starting) return;
    starting = now;
    g_indicators_starting.fetch_add(now ? 1 : -1);
  }

  // Hides and drops the indicator. User-interface thread.
  void drop_indicator() {
    set_starting(false);
    if (!indicator) return;
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator);
    indicator = nullptr;
  }

  // Looks for the icon among the watcher's items a while after its
  // creation; an icon that is not there is created again, a few times.
  // User-interface thread.
  void check_registration_later() {
    if (registration_check) g_source_remove(registration_check);
    registration_check = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kTrayRegistrationCheckMs,
        +[](gpointer data) -> gboolean {
          if (auto self = static_cast<std::weak_ptr<State>*>(data)->lock()) {
            self->registration_check = 0;
            self->ask_watcher();
          }
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<State>(weak_from_this()), +[](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
  }

  void ask_watcher() {
    GDBusConnection* connection = session_bus();
    if (!connection || !indicator) return;
    g_dbus_connection_call(
        connection, kStatusNotifierWatcher, kStatusNotifierWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kStatusNotifierWatcher, "RegisteredStatusNotifierItems"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherCallTimeoutMs, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          auto self = weak->lock();
          if (self) self->registration_answered(G_DBUS_CONNECTION(source), reply, error);
          if (reply) g_variant_unref(reply);
          if (error) g_error_free(error);
        },
        new std::weak_ptr<State>(weak_from_this()));
  }

  void registration_answered(GDBusConnection* connection, GVariant* reply, GError* error) {
    if (!indicator) return;
    if (!reply) {
      // No watcher: the desktop has no StatusNotifier host (AppIndicator
      // shows an XEmbed icon where there is a system tray, and registers
      // by itself should a watcher come).
      QL_INFO("[Tray]", "No StatusNotifier watcher answers ({}); the tray icon is not checked",
              error ? error->message : "no reply");
      set_starting(false);
      return;
    }
    const char* unique = g_dbus_connection_get_unique_name(connection);
    if (unique && tray_item_listed(reply, unique)) {
      QL_INFO("[Tray]", "Tray icon registered with the desktop's tray");
      set_starting(false);
      return;
    }
    if (!registered_by_hand) {
      // AppIndicator starts two bus requests at its creation and, when the
      // watcher's answer comes first, never registers: its item is on the
      // bus but the watcher was never told (GLib's "g_dbus_proxy_new:
      // assertion 'G_IS_DBUS_CONNECTION (connection)' failed" at start).
      // A new indicator meets the same race, so tell the watcher first.
      registered_by_hand = true;
      register_exported_item(connection);
      return;
    }
    if (creations >= kTrayCreationAttempts) {
      QL_ERROR("[Tray]", "The tray icon did not register with the desktop's tray after {} attempts", creations);
      set_starting(false);
      return;
    }
    QL_WARN("[Tray]", "The tray icon is not registered with the desktop's tray; creating it again");
    drop_indicator();
    if (!make_indicator()) {
      QL_ERROR("[Tray]", "The tray icon cannot be created again");
      return;
    }
    check_registration_later();
  }

  // Looks up the item AppIndicator exports on this connection and hands
  // its path to the watcher, then checks again; without an exported item
  // the check finds nothing and the indicator is made anew.
  void register_exported_item(GDBusConnection* connection) {
    const char* unique = g_dbus_connection_get_unique_name(connection);
    if (!unique) {
      check_registration_later();
      return;
    }
    g_dbus_connection_call(
        connection, unique, kIndicatorItemRoot, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kWatcherCallTimeoutMs, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
          auto* connection = G_DBUS_CONNECTION(source);
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(connection, result, &error);
          std::vector<std::string> paths;
          if (reply) {
            const gchar* xml = nullptr;
            g_variant_get(reply, "(&s)", &xml);
            if (GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr)) {
              for (GDBusNodeInfo** child = node->nodes; child && *child; ++child)
                if ((*child)->path) paths.push_back(std::string(kIndicatorItemRoot) + "/" + (*child)->path);
              g_dbus_node_info_unref(node);
            }
            g_variant_unref(reply);
          }
          if (error) g_error_free(error);
          auto self = weak->lock();
          if (!self || !self->indicator) return;
          if (paths.empty()) {
            QL_WARN("[Tray]", "The tray icon has no item on the bus to register");
          } else {
            for (const auto& path : paths) {
              QL_INFO("[Tray]", "Registering the tray icon's item {} with the desktop's tray", path);
              g_dbus_connection_call(connection, kStatusNotifierWatcher, kStatusNotifierWatcherPath,
                                     kStatusNotifierWatcher, "RegisterStatusNotifierItem",
                                     g_variant_new("(s)", path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     kWatcherCallTimeoutMs, nullptr, nullptr, nullptr);
            }
          }
          self->check_registration_later();
        },
        new std::weak_ptr<State>(weak_from_this()));
  }

  void deliver_menu(const std::string& id) {
    auto handler = options.on_menu;
    if (!handler) return;
    TrayMenuEvent event{id};
    // The handlers wait: for the recording state before a Quit, for the
    // window shell, which answers on this very thread. A blocking thread
    // may; a runtime worker must not, it may be the one the wait needs.
    boost::asio::post(runtime.blocking_pool(), [handler, event] { handler(event); });
  }

  // Builds the menu and hands it to the indicator. The indicator keeps a
  // reference of its own and drops it when it gets the next menu; this
  // state holds one too, so that the old menu is still there to destroy.
  // The first item also answers a middle click on the icon: AppIndicator
  // reports no other click, and the first item is what a double-click does
  // on desktops that report one (the dashboard).
  void build_menu(const std::vector<TrayMenuItem>& items) {
    GtkWidget* menu_widget = gtk_menu_new();
    g_object_ref_sink(menu_widget);
    GtkWidget* first = nullptr;
    std::vector<std::unique_ptr<TrayItemSlot>> fresh;
    for (const auto& item : items) {
      if (item.separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_widget), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
      gtk_widget_set_sensitive(entry, item.enabled);
      auto slot = std::make_unique<TrayItemSlot>(TrayItemSlot{this, item.id, entry});
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                         auto* s = static_cast<TrayItemSlot*>(data);
                         s->state->deliver_menu(s->id);
                       }),
                       slot.get());
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_widget), entry);
      if (!first) first = entry;
      fresh.push_back(std::move(slot));
    }
    gtk_widget_show_all(menu_widget);
    // The middle-click target goes first: AppIndicator looks for the old
    // target in the new menu, and walks off the old menu's top into a
    // GTK critical when it does not find it there.
    app_indicator_set_secondary_activate_target(indicator, nullptr);
    app_indicator_set_menu(indicator, GTK_MENU(menu_widget));
    app_indicator_set_secondary_activate_target(indicator, first);
    release_menu();
    menu = menu_widget;
    slots = std::move(fresh);
    shown = items;
  }

  // Shows `items` in the menu: in place when only labels or enabled states
  // changed, so that the items keep their ids on the bus and a click the
  // desktop sends for an item it has just read still reaches it; otherwise
  // a new menu. User-interface thread.
  void show_menu(const std::vector<TrayMenuItem>& items) {
    const auto same_shape = [&] {
      if (!menu || items.size() != shown.size()) return false;
      for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].separator != shown[i].separator || items[i].id != shown[i].id) return false;
      return true;
    };
    if (!same_shape()) {
      build_menu(items);
      return;
    }
    std::size_t slot = 0;
    for (const auto& item : items) {
      if (item.separator) continue;
      GtkWidget* entry = slots[slot++]->entry;
      if (g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(entry)), item.label.c_str()) != 0)
        gtk_menu_item_set_label(GTK_MENU_ITEM(entry), item.label.c_str());
      if (gtk_widget_get_sensitive(entry) != static_cast<gboolean>(item.enabled))
        gtk_widget_set_sensitive(entry, item.enabled);
    }
    shown = items;
  }

  // Destroys the menu this state holds (the indicator no longer uses it).
  void release_menu() {
    if (!menu) return;
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    menu = nullptr;
  }

 private:
  std::mutex bus_mutex;
  GDBusConnection* bus = nullptr;
};

AppIndicatorTray::AppIndicatorTray(UiRunner ui, Runtime& runtime, std::string icon, std::filesystem::path icon_folder)
    : ui_(std::move(ui)), state_(std::make_shared<State>(runtime, std::move(icon), icon_folder.string())) {}

AppIndicatorTray::~AppIndicatorTray() {
  auto state = state_;
  (void)ui_([state] {
    if (state->registration_check) g_source_remove(state->registration_check);
    state->registration_check = 0;
    state->drop_indicator();
    state->release_menu();
  }, std::nullopt);
}

Result<void> AppIndicatorTray::create(TrayOptions options) {
  auto state = state_;
  auto result = std::make_shared<Result<void>>();
  QL_TRY(ui_([state, result, options = std::move(options)]() mutable {
    if (state->indicator) {
      *result = fail(fmt::format("a tray icon with id {} already exists", state->options.id));
      return;
    }
    state->options = std::move(options);
    // The bus first: the indicator then finds the connection held.
    (void)state->session_bus();
    if (!state->make_indicator()) {
      *result = fail("the tray icon cannot be created");
      return;
    }
    state->check_registration_later();
    *result = {};
  }, std::nullopt));
  return *result;
}

Result<void> AppIndicatorTray::set_menu(std::vector<TrayMenuItem> menu) {
  auto state = state_;
  auto result = std::make_shared<Result<void>>();
  QL_TRY(ui_([state, result, menu = std::move(menu)] {
    if (!state->indicator) {
      *result = fail("the tray icon has not been created");
      return;
    }
    state->options.menu = menu;
    state->show_menu(menu);
    *result = {};
  }, std::nullopt));
  return *result;
}

bool AppIndicatorTray::host_available() {
  bool registered = false;
  GError* error = nullptr;
  if (GDBusConnection* bus = state_->session_bus()) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kStatusNotifierWatcher, kStatusNotifierWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kStatusNotifierWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherCallTimeoutMs, nullptr, &error);
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
      g_variant_unref(value);
      g_variant_unref(reply);
    }
  }
  if (error) g_error_free(error);
  if (registered) return true;
  auto xembed = std::make_shared<bool>(false);
  (void)ui_(
      [xembed] {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display)) return;
        Display* x = GDK_DISPLAY_XDISPLAY(display);
        const std::string selection = fmt::format("_NET_SYSTEM_TRAY_S{}", DefaultScreen(x));
        *xembed = XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != 0;
      },
      std::nullopt);
  return *xembed;
}

LibnotifyNotifications::LibnotifyNotifications(std::string app_name) : app_name_(std::move(app_name)) {}

Result<void> LibnotifyNotifications::show(const Notification& notification) {
  std::lock_guard lock(mutex_);
  if (!notify_is_initted() && !notify_init(app_name_.c_str()))
    return fail("the desktop's notification service cannot be reached");
  NotifyNotification* n = notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
  GError* error = nullptr;
  const gboolean shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (!shown) {
    std::string text = error ? error->message : "the notification was not shown";
    if (error) g_error_free(error);
    return fail(std::move(text));
  }
  return {};
}

namespace {

// A dialog waits for its user, not for a time-out.
constexpr std::chrono::hours kDialogWait{24 * 365};

GtkMessageType gtk_message_type_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

int gtk_run_message(const std::string& title, const std::string& text, MessageKind kind, GtkButtonsType buttons) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, gtk_message_type_of(kind), buttons, "%s",
                                             title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response;
}

// Where a chooser asked for no folder opens: the user's Downloads folder,
// where a model or a file fetched for the program lands, else their home.
// GTK's own default is its list of recent files, which holds none of them.
std::string default_chooser_folder() {
  const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

// `parent`: the window that asked, or null. A chooser with no parent is
// placed anywhere by the window manager and can fall behind the window
// waiting for it; transient for its parent it stays above it, centred on
// it, and (run modal) the parent takes no input while it is open.
std::vector<std::filesystem::path> gtk_run_chooser(const FileDialogOptions& options, GtkFileChooserAction action,
                                                   GtkWindow* parent) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(options.title.c_str(), parent, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(as_chooser, options.multiple);
  gtk_file_chooser_set_current_folder(
      as_chooser, options.start_folder ? options.start_folder->c_str() : default_chooser_folder().c_str());
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(as_chooser, filter);  // takes the filter
  }
  std::vector<std::filesystem::path> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(as_chooser);
    for (GSList* n = names; n; n = n->next) {
      chosen.emplace_back(static_cast<char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
  }
  g_object_unref(chooser);
  return chosen;
}

}  // namespace

Result<void> GtkDialogs::message(const std::string& title, const std::string& text, MessageKind kind) {
  return ui_([title, text, kind] { gtk_run_message(title, text, kind, GTK_BUTTONS_OK); }, kDialogWait);
}

Result<bool> GtkDialogs::ask(const std::string& title, const std::string& text, MessageKind kind) {
  auto answer = std::make_shared<bool>(false);
  QL_TRY(ui_(
      [title, text, kind, answer] { *answer = gtk_run_message(title, text, kind, GTK_BUTTONS_YES_NO) == GTK_RESPONSE_YES; },
      kDialogWait));
  return *answer;
}

Result<std::vector<std::filesystem::path>> GtkDialogs::pick_files(const FileDialogOptions& options) {
  auto chosen = std::make_shared<std::vector<std::filesystem::path>>();
  QL_TRY(ui_(
      [options, chosen, windows = windows_] {
        GtkWindow* parent = windows && !options.parent_window.empty() ? windows(options.parent_window) : nullptr;
        *chosen = gtk_run_chooser(options, GTK_FILE_CHOOSER_ACTION_OPEN, parent);
      },
      kDialogWait));
  return *chosen;
}

Result<std::optional<std::filesystem::path>> GtkDialogs::pick_folder(const FileDialogOptions& options) {
  auto chosen = std::make_shared<std::vector<std::filesystem::path>>();
  QL_TRY(ui_(
      [options, chosen, windows = windows_] {
        GtkWindow* parent = windows && !options.parent_window.empty() ? windows(options.parent_window) : nullptr;
        *chosen = gtk_run_chooser(options, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, parent);
      },
      kDialogWait));
  if (chosen->empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>(chosen->front());
}

}  // namespace ql::platform
