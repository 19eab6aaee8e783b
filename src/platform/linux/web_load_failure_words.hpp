#pragma once
// What the shell's own page says when a window's page cannot be loaded: the
// failure in a user's words and what to do. The network library's own text
// ("Error resolving …", "Could not connect: …") goes to the log only.

#include <string>

// GLib's error record, without GLib's headers for the callers.
struct _GError;

namespace ql::platform {

// Why the load that failed with `error` (the web view's load-failed error)
// brought no page, as the end of "{host} could not be reached: …", ending
// with a full stop. `timed_out`: the shell stopped the load after
// `limit_seconds` without an answer (the error is then the cancellation).
std::string web_load_failure_reason(const _GError* error, bool timed_out, unsigned limit_seconds);

struct WebLoadFailureWords {
  std::string heading;
  std::string what;
  std::string advice;
};

// The page's words for a window whose page could not be loaded from `host`
// for `reason` (web_load_failure_reason). `page_name` says what the page is
// for a window of another site ("sign-in" for the sign-in window); empty
// for the program's own pages.
WebLoadFailureWords web_load_failure_words(const std::string& page_name, const std::string& host,
                                           const std::string& reason);

}  // namespace ql::platform
