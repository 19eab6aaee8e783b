#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "platform/linux/webkit_shell_internal.hpp"

namespace ql::platform {
namespace {

// Tests only: the folder the pages' texts are written to.
constexpr const char* kPageTextDirEnv = "QL_TEST_PAGE_TEXT_DIR";
constexpr guint kPageTextPeriodMs = 500;
// The visible text, then the value of each visible text field, which
// innerText leaves out: a line of its own each, "[input] " or "[textarea] "
// and the value as a JSON string, so that a reader tells a field's value
// from the page's words. Password fields are never written.
constexpr const char* kPageTextScript = R"js((() => {
  if (!document.body) return '';
  const typed = ['text', 'search', 'url', 'email', 'tel', 'number'];
  const fields = [];
  for (const field of document.querySelectorAll('input, textarea')) {
    if (field.tagName === 'INPUT' && !typed.includes(field.type)) continue;
    if (!field.value || field.getClientRects().length === 0) continue;
    fields.push('[' + field.tagName.toLowerCase() + '] ' + JSON.stringify(field.value));
  }
  return document.body.innerText + (fields.length ? '\n' + fields.join('\n') : '');
})())js";

struct PageTextTicket {
  std::weak_ptr<WebKitShell::Impl> impl;
  std::string label;
};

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

}  // namespace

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
    auto* ticket = new PageTextTicket{weak_from_this(), label};
    webkit_web_view_evaluate_javascript(
        w->view, kPageTextScript, -1, nullptr, nullptr, nullptr,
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
          auto& written = impl->page_texts_written[t->label];
          if (written == text && std::filesystem::exists(impl->page_text_dir + "/" + t->label + ".txt")) return;
          written = text;
          write_page_text_whole(std::filesystem::path(impl->page_text_dir) / (t->label + ".txt"), text);
        },
        ticket);
  }
}

}  // namespace ql::platform
