#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "platform/linux/webkit_shell_internal.hpp"

// The pages' texts for tests: compiled in only where the build has the
// test facilities (cmake/TestFacilities.cmake); elsewhere nothing is
// recorded and nothing is traced.
namespace ql::platform {
#if QL_TEST_FACILITIES
namespace {

// Tests only: the folder the pages' texts are written to.
constexpr const char* kPageTextDirEnv = "QL_TEST_PAGE_TEXT_DIR";
constexpr guint kPageTextPeriodMs = 500;
// The visible text, then the value of each visible text field, which
// innerText leaves out: a line of its own each, "[input] " or "[textarea] "
// and the value as a JSON string, so that a reader tells a field's value
// from the page's words. Password fields are never written. Then where
// the page draws the boxes a check asks about, "[box] <name> x,y,w,h" in
// the window's pixels, followed by " disabled" for a control that cannot
// act now (a check waits for it as a user does): each element marked
// data-ql-box="<name>", each
// toast ("toast") and each toast's buttons ("toast-action", "toast-cancel"),
// so that a check can tell whether two of them cover each other, and press
// a toast's button where a user would.
constexpr const char* kPageTextScript = R"js((() => {
  if (!document.body) return '';
  const typed = ['text', 'search', 'url', 'email', 'tel', 'number'];
  const lines = [];
  for (const field of document.querySelectorAll('input, textarea')) {
    if (field.tagName === 'INPUT' && !typed.includes(field.type)) continue;
    if (!field.value || field.getClientRects().length === 0) continue;
    lines.push('[' + field.tagName.toLowerCase() + '] ' + JSON.stringify(field.value));
  }
  const toastPart = (e) => !e.matches('[data-button]') ? 'toast' :
    e.matches('[data-cancel]') ? 'toast-cancel' : 'toast-action';
  const boxes = '[data-ql-box], [data-sonner-toast], [data-sonner-toast] [data-button]';
  for (const box of document.querySelectorAll(boxes)) {
    const r = box.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) continue;
    lines.push('[box] ' + (box.dataset.qlBox || toastPart(box)) + ' ' +
      [r.left, r.top, r.width, r.height].map(Math.round).join(',') +
      (box.matches(':disabled, [aria-disabled="true"]') ? ' disabled' : ''));
  }
  return document.body.innerText + (lines.length ? '\n' + lines.join('\n') : '');
})())js";
// The pointer and focus events the page receives, kept by the page until
// the next read: what was pressed, released and clicked (the element's tag,
// role and first words, and the data-ql-box it lies in as "[box <name>]"),
// and whether the document had the focus.
constexpr const char* kInputTraceScript = R"js((() => {
  if (!window.__qlInputTrace) {
    window.__qlInputTrace = [];
    const name = (t) => {
      if (!(t instanceof Element)) return t === window ? "window" : String(t && t.nodeName);
      const e = t.closest("button,[role],a,input") || t;
      const words = (e.textContent || "").trim().replace(/\s+/g, " ").slice(0, 24) ||
        String(e.getAttribute("class") || "").slice(0, 40);
      const box = t.closest("[data-ql-box]");
      return e.tagName.toLowerCase() + (e.getAttribute("role") ? "[" + e.getAttribute("role") + "]" : "") +
        (e.getAttribute("aria-label") ? "(" + e.getAttribute("aria-label") + ")" : "") + (words ? " '" + words + "'" : "") +
        (box ? " [box " + box.dataset.qlBox + "]" : "");
    };
    for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup", "click", "focus", "blur"])
      window.addEventListener(type, (e) => window.__qlInputTrace.push(
        Date.now() + " page " + type + (e.clientX !== undefined ? " " + Math.round(e.clientX) + "," + Math.round(e.clientY) : "") +
        " " + name(e.target) + (document.hasFocus() ? "" : " (no focus)")), true);
  }
  const views = Array.from(document.querySelectorAll("[data-view]"), (e) => e.dataset.view).join(">") || "none";
  if (views !== window.__qlInputViews) window.__qlInputTrace.push(Date.now() + " page views " + views);
  window.__qlInputViews = views;
  return window.__qlInputTrace.splice(0).join("\n");
})())js";

// What a page's answer to one of the scripts above goes to, once the shell
// knows it is still running.
using PageAnswer = void (*)(WebKitShell::Impl& impl, const std::string& label, const std::string& text);

struct PageTextTicket {
  std::weak_ptr<WebKitShell::Impl> impl;
  std::string label;
  PageAnswer answer;
};

// Runs `script` in `view`'s page and hands its text (empty when it answers
// anything but a string) to the ticket's `answer`; a page that does not
// answer, or a shell that is stopping, hands nothing.
void ask_page(WebKitWebView* view, const char* script, PageTextTicket* ticket) {
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PageTextTicket> t(static_cast<PageTextTicket*>(data));
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!value) return;
        std::string text;
        if (jsc_value_is_string(value)) {
          gchar* chars = jsc_value_to_string(value);
          text = chars ? chars : "";
          g_free(chars);
        }
        g_object_unref(value);
        auto impl = t->impl.lock();
        if (!impl || impl->stopping) return;
        t->answer(*impl, t->label, text);
      },
      ticket);
}

// Replaced whole: a reader never sees half a text.
void write_page_text_whole(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return;
  }
  std::error_code ec;
  std::filesystem::rename(partial, file, ec);
}

gint64 wall_ms() { return g_get_real_time() / 1000; }

void append_line(const std::filesystem::path& file, const std::string& text) {
  if (text.empty()) return;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text << "\n";
}

// What the toolkit hands the window, before the page sees it.
void watch_window_input(WebWindow& w) {
  const auto press = +[](GtkWidget*, GdkEventButton* e, gpointer d) -> gboolean {
    auto* win = static_cast<WebWindow*>(d);
    win->shell->trace_input(*win, fmt::format("{} {} {},{}", e->type == GDK_BUTTON_RELEASE ? "release" : "press",
                                              e->button, static_cast<int>(e->x), static_cast<int>(e->y)));
    return FALSE;
  };
  g_signal_connect(w.view, "button-press-event", G_CALLBACK(press), &w);
  g_signal_connect(w.view, "button-release-event", G_CALLBACK(press), &w);
  const auto focus = +[](GtkWidget*, GdkEventFocus* e, gpointer d) -> gboolean {
    auto* win = static_cast<WebWindow*>(d);
    win->shell->trace_input(*win, e->in ? "focus in" : "focus out");
    return FALSE;
  };
  g_signal_connect(w.window, "focus-in-event", G_CALLBACK(focus), &w);
  g_signal_connect(w.window, "focus-out-event", G_CALLBACK(focus), &w);
}

}  // namespace

void WebKitShell::Impl::trace_input(const WebWindow& w, const std::string& what) {
  if (page_text_dir.empty()) return;
  append_line(std::filesystem::path(page_text_dir) / (w.label + ".input.txt"), fmt::format("{} shell {}", wall_ms(), what));
}

void WebKitShell::Impl::start_page_text_record() {
  const char* dir = std::getenv(kPageTextDirEnv);
  if (!dir || !*dir) return;
  page_text_dir = dir;
  std::error_code ec;
  std::filesystem::create_directories(page_text_dir, ec);
  page_text_timer = g_timeout_add(
      kPageTextPeriodMs,
      [](gpointer self) -> gboolean {
        static_cast<Impl*>(self)->record_page_texts();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void WebKitShell::Impl::record_page_texts() {
  for (auto& [label, w] : windows) {
    // Marked on the view itself: a window made again has a view of its own.
    if (!g_object_get_data(G_OBJECT(w->view), "ql-input-watched")) {
      g_object_set_data(G_OBJECT(w->view), "ql-input-watched", GINT_TO_POINTER(1));
      watch_window_input(*w);
    }
    ask_page(w->view, kInputTraceScript,
             new PageTextTicket{weak_from_this(), label, [](Impl& impl, const std::string& label, const std::string& lines) {
                                  append_line(std::filesystem::path(impl.page_text_dir) / (label + ".input.txt"), lines);
                                }});
    ask_page(w->view, kPageTextScript,
             new PageTextTicket{weak_from_this(), label, [](Impl& impl, const std::string& label, const std::string& text) {
                                  auto& written = impl.page_texts_written[label];
                                  if (written == text && std::filesystem::exists(impl.page_text_dir + "/" + label + ".txt")) return;
                                  written = text;
                                  write_page_text_whole(std::filesystem::path(impl.page_text_dir) / (label + ".txt"), text);
                                }});
  }
}

#else
void WebKitShell::Impl::trace_input(const WebWindow&, const std::string&) {}
void WebKitShell::Impl::start_page_text_record() {}
void WebKitShell::Impl::record_page_texts() {}
#endif

}  // namespace ql::platform
