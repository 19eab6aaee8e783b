#define QL_LOG_TARGET "quillory_recorder_lib::platform::webkit_shell"
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "platform/linux/web_load_failure_words.hpp"
#include "platform/linux/webkit_shell_internal.hpp"

namespace ql::platform {
namespace {

// The failure page's Close link: caught before any window's own rule, it
// closes the window as its title bar's close button would.
constexpr std::string_view kCloseWindowUri = "quillory-window:close";
// The small sign's Reload link: the window's page is loaded again.
constexpr std::string_view kReloadWindowUri = "quillory-window:reload";
// A window narrower or lower than this shows the shell's small sign instead
// of its page: the page's heading, sentences and button need about this
// much room, and cut to a bar's window they say nothing.
constexpr int kShellPageMinWidth = 480;
constexpr int kShellPageMinHeight = 400;
// A page that has not begun to arrive by then is given up: a host that
// takes the connection and never answers must not leave a blank window.
constexpr guint kLoadAnswerLimitSeconds = 30;
// A page whose web process ended is loaded again after this pause (every
// window of the shared process at about the same moment), unless it ended
// its process this many times within the window below.
constexpr guint kPageReloadDelayMs = 500;
constexpr int kPageCrashesBeforeGivingUp = 3;
constexpr auto kPageCrashWindow = std::chrono::minutes(2);

std::string html_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string host_of(const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return uri;
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : uri;
  if (g_uri_get_port(parsed) > 0) host += fmt::format(":{}", g_uri_get_port(parsed));
  g_uri_unref(parsed);
  return host;
}

// A window whose page never loaded and whose view neither loads nor shows
// anything, not even a failed load's address, with no reload on its way.
bool web_window_lost_first_page(const WebWindow& w) {
  if (w.closing || w.page_loaded || w.reload_timer || webkit_web_view_is_loading(w.view)) return false;
  const char* uri = webkit_web_view_get_uri(w.view);
  return !uri || !*uri;
}

}  // namespace

std::string web_load_failure_page(const std::string& page_name, const std::string& host, const std::string& reason) {
  const WebLoadFailureWords words = web_load_failure_words(page_name, host, reason);
  return web_shell_page(words.heading, words.what, words.advice);
}

std::string web_shell_page(const std::string& heading, const std::string& what, const std::string& advice) {
  return fmt::format(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>{}</title>"
      "<style>body{{margin:0;font:15px/1.5 sans-serif;background:#fdfdfc;color:#272622;}}"
      "main{{max-width:32em;margin:4em auto;padding:0 1.5em;}}h1{{font-size:20px;margin:0 0 .5em;}}"
      "a.close{{display:inline-block;margin-top:1.5em;padding:.5em 1.4em;border-radius:999px;"
      "background:#7a3cff;color:#fff;text-decoration:none;}}</style></head><body><main>"
      "<h1>{}</h1><p>{}</p><p>{}</p>"
      "<a class=\"close\" href=\"{}\">Close</a></main></body></html>",
      html_escaped(heading), html_escaped(heading), html_escaped(what), html_escaped(advice), kCloseWindowUri);
}

std::string web_shell_sign(const std::string& words, const std::string& sentence) {
  // On a see-through window only the sign is drawn: the page around it
  // stays clear, and without a compositor the window takes the sign's shape.
  return fmt::format(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>{}</title>"
      "<style>html,body{{margin:0;height:100%;overflow:hidden;background:transparent;}}"
      "body{{display:flex;align-items:center;justify-content:center;font:13px/1.3 sans-serif;}}"
      ".sign{{box-sizing:border-box;max-width:calc(100% - 8px);max-height:calc(100% - 8px);display:flex;"
      "flex-wrap:wrap;align-items:center;justify-content:center;gap:6px 10px;padding:8px 12px;"
      "border-radius:12px;background:#272622;color:#fdfdfc;}}"
      "a.reload{{padding:3px 12px;border-radius:999px;background:#7a3cff;color:#fff;text-decoration:none;}}"
      "</style></head><body><div class=\"sign\" data-ql-box=\"shell-sign\" title=\"{}\">"
      "<span>{}</span><a class=\"reload\" href=\"{}\">Reload</a></div></body></html>",
      html_escaped(words), html_escaped(sentence), html_escaped(words), kReloadWindowUri);
}

bool WebKitShell::Impl::shell_link_followed(WebWindow& w, const std::string& uri) {
  if (uri == kReloadWindowUri) {
    // After the policy decision returns, as Close does: the load replaces
    // the page that asks.
    auto* ticket = new std::pair<Impl*, std::string>(this, w.label);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto [impl, label] = *static_cast<std::pair<Impl*, std::string>*>(data);
          auto it = impl->windows.find(label);
          if (it == impl->windows.end() || impl->stopping || it->second->closing) return G_SOURCE_REMOVE;
          WebWindow& win = *it->second;
          QL_INFO("[Window]", "The page of '{}' is loaded again at the user's request", label);
          win.page_crashes = 0;
          win.shell_sign_shown = false;
          web_apply_input_shape(win, win.input_shape);
          // The sign was shown in the page's place: its address is the page's.
          const char* shown = webkit_web_view_get_uri(win.view);
          const std::string page = shown ? shown : fmt::format("{}/index.html", kWebAppOrigin);
          WebKitWebView* view = win.view;
          if (win.own_page) with_own_pages_process_environment([view, &page] { webkit_web_view_load_uri(view, page.c_str()); });
          else webkit_web_view_load_uri(view, page.c_str());
          return G_SOURCE_REMOVE;
        },
        ticket, [](gpointer data) { delete static_cast<std::pair<Impl*, std::string>*>(data); });
    return true;
  }
  if (uri != kCloseWindowUri) return false;
  // After the policy decision returns: closing may destroy the view that
  // is asking.
  auto* ticket = new std::pair<Impl*, std::string>(this, w.label);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto [impl, label] = *static_cast<std::pair<Impl*, std::string>*>(data);
        if (auto it = impl->windows.find(label); it != impl->windows.end() && !impl->stopping)
          gtk_window_close(GTK_WINDOW(it->second->window));
        return G_SOURCE_REMOVE;
      },
      ticket, [](gpointer data) { delete static_cast<std::pair<Impl*, std::string>*>(data); });
  return true;
}

void WebKitShell::Impl::on_load_started(WebWindow& w) {
  if (w.load_answer_timer) g_source_remove(std::exchange(w.load_answer_timer, 0));
  w.load_timed_out = false;
  auto* ticket = new std::pair<Impl*, std::string>(this, w.label);
  w.load_answer_timer = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kLoadAnswerLimitSeconds,
      [](gpointer data) -> gboolean {
        auto [impl, label] = *static_cast<std::pair<Impl*, std::string>*>(data);
        if (auto it = impl->windows.find(label); it != impl->windows.end()) {
          it->second->load_answer_timer = 0;
          it->second->load_timed_out = true;
          // Reported to load-failed as a cancelled load.
          webkit_web_view_stop_loading(it->second->view);
        }
        return G_SOURCE_REMOVE;
      },
      ticket, [](gpointer data) { delete static_cast<std::pair<Impl*, std::string>*>(data); });
}

void WebKitShell::Impl::on_load_answered(WebWindow& w) {
  if (w.load_answer_timer) g_source_remove(std::exchange(w.load_answer_timer, 0));
}

gboolean WebKitShell::Impl::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                           gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  w->shell->on_load_answered(*w);
  const bool timed_out = std::exchange(w->load_timed_out, false);
  // A load that another navigation replaced, or that a window's own rule
  // refused (the sign-in window's callback), is no failure to show.
  const bool replaced = error && error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
  const bool refused = error && (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR);
  if (!timed_out && (!error || replaced || refused)) return FALSE;
  const std::string uri = failing_uri ? failing_uri : "";
  // The page says it in the user's words; the log keeps what WebKit said.
  const std::string reason = web_load_failure_reason(error, timed_out, kLoadAnswerLimitSeconds);
  if (timed_out)
    QL_WARN("[Window]", "The page of '{}' could not be loaded from {}: no answer within {} s", w->label, host_of(uri),
            kLoadAnswerLimitSeconds);
  else
    QL_WARN("[Window]", "The page of '{}' could not be loaded from {}: {} ({} {})", w->label, host_of(uri),
            error->message ? error->message : "", g_quark_to_string(error->domain), error->code);
  const std::string page = web_load_failure_page(w->page_name, host_of(uri), reason);
  // The failure page is what there is to see: it is not held for a word
  // the page that failed will never send.
  w->page_drawn = true;
  webkit_web_view_load_alternate_html(view, page.c_str(), uri.c_str(), nullptr);
  return TRUE;
}

gboolean WebKitShell::Impl::on_load_failed_with_tls_errors(WebKitWebView* view, gchar* failing_uri,
                                                           GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  w->shell->on_load_answered(*w);
  const std::string uri = failing_uri ? failing_uri : "";
  QL_WARN("[Window]", "The page of '{}' from {} has a certificate that cannot be trusted", w->label, host_of(uri));
  const std::string page = web_load_failure_page(
      w->page_name, host_of(uri), "its certificate cannot be trusted, so the connection was not made.");
  webkit_web_view_load_alternate_html(view, page.c_str(), uri.c_str(), nullptr);
  return TRUE;
}

void WebKitShell::Impl::cancel_page_reload(WebWindow& w) {
  if (w.reload_timer) g_source_remove(std::exchange(w.reload_timer, 0));
}

void WebKitShell::Impl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                  gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  if (w->closing || w->shell->stopping || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  w->shell->page_stopped(*w, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used more memory than allowed"
                                                                                 : "it crashed");
}

void WebKitShell::Impl::on_loading_changed(WebKitWebView*, GParamSpec*, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  Impl* self = w->shell;
  if (self->stopping || !web_window_lost_first_page(*w)) return;
  // A load stopped on purpose reports its failure next, and the failure
  // page gives the view an address: only a view still without one when
  // the failure would have come lost its page.
  auto* ticket = new std::pair<Impl*, std::string>(self, w->label);
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer d) -> gboolean {
        auto [impl, label] = *static_cast<std::pair<Impl*, std::string>*>(d);
        auto it = impl->windows.find(label);
        if (it == impl->windows.end() || impl->stopping) return G_SOURCE_REMOVE;
        if (web_window_lost_first_page(*it->second))
          impl->page_stopped(*it->second, "the web engine ended it before the page loaded");
        return G_SOURCE_REMOVE;
      },
      ticket, [](gpointer d) { delete static_cast<std::pair<Impl*, std::string>*>(d); });
}

void WebKitShell::Impl::page_stopped(WebWindow& w, const char* why) {
  // The page and everything it listened to are gone with its process.
  w.listening.clear();
  refresh_listened();
  const auto now = std::chrono::steady_clock::now();
  w.page_crashes = (w.page_crashes > 0 && now - w.last_page_crash < kPageCrashWindow) ? w.page_crashes + 1 : 1;
  w.last_page_crash = now;
  cancel_page_reload(w);
  if (w.page_crashes >= kPageCrashesBeforeGivingUp) {
    QL_ERROR("[Window]", "The page of '{}' stopped again ({}); it is not loaded again", w.label, why);
    const char* shown = webkit_web_view_get_uri(w.view);
    const std::string uri = shown && *shown ? shown : w.page_uri;
    const PhysicalSize size = web_app_size(w);
    std::string page;
    if (size.width < kShellPageMinWidth || size.height < kShellPageMinHeight) {
      // Reload is this window's way back: a bar has no Close a user
      // would look for, and opening it again is what Reload does.
      page = web_shell_sign("Stopped working",
                            fmt::format("This window stopped working: its page stopped {} times in a row, most "
                                        "recently because {}. Reload loads it again.",
                                        w.page_crashes, why));
      w.shell_sign_shown = true;
      web_apply_input_shape(w, WebWindow::InputShape{});
    } else {
      page = web_shell_page(
          "This window stopped working",
          fmt::format("Its page stopped {} times in a row, most recently because {}.", w.page_crashes, why),
          "Close this window and open it again. If it keeps happening, restart the program.");
    }
    webkit_web_view_load_alternate_html(w.view, page.c_str(), uri.empty() ? "about:blank" : uri.c_str(), nullptr);
    return;
  }
  QL_WARN("[Window]", "The page of '{}' stopped ({}); loading it again", w.label, why);
  auto* ticket = new std::pair<Impl*, std::string>(this, w.label);
  w.reload_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPageReloadDelayMs,
      [](gpointer d) -> gboolean {
        auto [impl, label] = *static_cast<std::pair<Impl*, std::string>*>(d);
        if (auto it = impl->windows.find(label); it != impl->windows.end()) {
          WebWindow& win = *it->second;
          win.reload_timer = 0;
          // The page's process is started anew: ours with our allocator. A
          // view left with no page has nothing to reload: it loads the
          // address it was made with.
          WebKitWebView* view = win.view;
          const char* shown = webkit_web_view_get_uri(view);
          const std::string page = shown && *shown ? std::string() : win.page_uri;
          const auto load = [view, &page] {
            if (page.empty()) webkit_web_view_reload(view);
            else webkit_web_view_load_uri(view, page.c_str());
          };
          if (win.own_page) with_own_pages_process_environment(load);
          else load();
        }
        return G_SOURCE_REMOVE;
      },
      ticket, [](gpointer d) { delete static_cast<std::pair<Impl*, std::string>*>(d); });
}

}  // namespace ql::platform
