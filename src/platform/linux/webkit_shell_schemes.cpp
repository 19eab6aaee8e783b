// The shell's custom schemes: "app" (the front end's pages) and "asset"
// (recording media), answered by the options' handlers, and the rule that
// keeps a window on its own pages.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "core/logger.hpp"
#include "platform/linux/webkit_shell_internal.hpp"

namespace ql::platform {
namespace {

bool web_is_app_uri(std::string_view uri) {
  return uri.starts_with(kWebAppOrigin) &&
         (uri.size() == std::string_view(kWebAppOrigin).size() || uri[std::string_view(kWebAppOrigin).size()] == '/');
}

bool web_is_external_link(std::string_view uri) {
  for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"})
    if (uri.starts_with(scheme)) return true;
  return false;
}

// The body of a scheme answer as a stream WebKit reads; ranged slices are
// read into memory (they are bounded), whole files streamed from disk.
GInputStream* web_body_stream(const SchemeResponse& r, gint64& length, std::string& failure) {
  if (!r.file) {
    length = static_cast<gint64>(r.body.size());
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* s = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return s;
  }
  std::error_code ec;
  const auto whole = std::filesystem::file_size(r.file->path, ec);
  if (!ec && r.file->offset == 0 && r.file->length == whole) {
    GFile* file = g_file_new_for_path(r.file->path.c_str());
    GError* error = nullptr;
    GFileInputStream* in = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (!in) {
      failure = error ? error->message : "cannot read the file";
      if (error) g_error_free(error);
      return nullptr;
    }
    length = static_cast<gint64>(whole);
    return G_INPUT_STREAM(in);
  }
  std::ifstream in(r.file->path, std::ios::binary);
  std::string data(r.file->length, '\0');
  in.seekg(static_cast<std::streamoff>(r.file->offset));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (static_cast<std::uint64_t>(in.gcount()) != r.file->length) {
    failure = fmt::format("cannot read {}", r.file->path.string());
    return nullptr;
  }
  length = static_cast<gint64>(data.size());
  GBytes* bytes = g_bytes_new(data.data(), data.size());
  GInputStream* s = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return s;
}

void web_answer_scheme(WebKitURISchemeRequest* request, const SchemeHandler& handler) {
  SchemeRequest r;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) r.method = method;
  if (const char* raw = webkit_uri_scheme_request_get_path(request)) {
    char* decoded = g_uri_unescape_string(raw, nullptr);
    r.path = decoded ? decoded : "";
    g_free(decoded);
  }
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* range = soup_message_headers_get_one(headers, "Range")) r.range = range;
    if (const char* origin = soup_message_headers_get_one(headers, "Origin")) r.origin = origin;
  }
  SchemeResponse answer;
  if (handler) {
    try {
      answer = handler(r);
    } catch (const std::exception& e) {
      answer = SchemeResponse{500, "text/plain", {}, e.what(), std::nullopt};
    }
  }
  gint64 length = 0;
  std::string failure;
  GInputStream* stream = web_body_stream(answer, length, failure);
  if (!stream) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, failure.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Pages of the app origin may read media and fetch from both schemes.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kWebAppOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void WebKitShell::Impl::register_schemes() {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"app", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(
      context, "app",
      [](WebKitURISchemeRequest* request, gpointer self) {
        web_answer_scheme(request, static_cast<Impl*>(self)->options.app_scheme);
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      context, "asset",
      [](WebKitURISchemeRequest* request, gpointer self) {
        web_answer_scheme(request, static_cast<Impl*>(self)->options.asset_scheme);
      },
      this, nullptr);
}

gboolean WebKitShell::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && w->shell->shell_link_followed(*w, uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (w->navigation_policy) {
    // A window with a rule of its own (the sign-in window) decides every
    // load itself and opens nothing else: a page of another site must not
    // reach the user's browser or a new window through it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && w->navigation_policy(uri))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && web_is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing but the program's own pages loads in a window; links the
  // user follows open in their default application.
  webkit_policy_decision_ignore(decision);
  if (web_is_external_link(uri) && w->shell->options.open_external) {
    w->shell->options.open_external(uri);
  } else if (!web_is_app_uri(uri)) {
    QL_WARN("[Window]", "Navigation of '{}' away from the app refused", w->label);
  }
  return TRUE;
}

}  // namespace ql::platform
