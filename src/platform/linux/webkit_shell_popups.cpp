// What a web view would pop up by itself: a page's desktop notifications
// and the context menu, which keeps the editing items only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/linux/webkit_shell_internal.hpp"

namespace ql::platform {
namespace {

// What the web view's context menu keeps: the editing items.
bool web_is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:  // separators
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

// Drops every item but the editing ones, and separators left at either end
// or next to each other. Returns whether anything is left to show.
bool web_keep_editing_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> drop;
  bool last_was_separator = true;  // a separator first is dropped too
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (!web_is_editing_action(webkit_context_menu_item_get_stock_action(item)) || (separator && last_was_separator)) {
      drop.push_back(item);
      continue;
    }
    last_was_separator = separator;
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  // A separator left last goes too.
  const guint n = webkit_context_menu_get_n_items(menu);
  if (n > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
  }
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace

void WebKitShell::Impl::allow_page_notifications() {
  // The pages may show desktop notifications (a failed start from the
  // bar, whose window is too small to say it), without being asked.
  g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                     WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(kWebAppOrigin);
                     GList* allowed = g_list_append(nullptr, origin);
                     webkit_web_context_initialize_notification_permissions(c, allowed, nullptr);
                     g_list_free(allowed);
                     webkit_security_origin_unref(origin);
                   }),
                   nullptr);
}

// A page's notification (the web Notification API) goes to the program's
// own notification service: WebKit's lost one now and then when it came
// soon after the window opened, as a failed start from the bar does.
gboolean WebKitShell::Impl::on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  const auto& show = w->shell->options.show_notification;
  if (!show) return FALSE;
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  show(title ? title : "", body ? body : "");
  return TRUE;
}

gboolean WebKitShell::Impl::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                            WebKitHitTestResult* hit, gpointer) {
  // The web view's own items (back, forward, stop, reload, inspect, ...)
  // would let a user reload a window and lose its state: only text fields
  // and selected text get a menu, with their editing items.
  const bool editing =
      webkit_hit_test_result_context_is_editable(hit) || webkit_hit_test_result_context_is_selection(hit);
  if (!editing) return TRUE;
  return web_keep_editing_items(menu) ? FALSE : TRUE;
}

}  // namespace ql::platform
