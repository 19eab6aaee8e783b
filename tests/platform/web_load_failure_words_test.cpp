// The shell's page for a window whose page could not be loaded: the
// network library's texts never reach it, each failure is said in a
// user's words, and the sign-in window's page says that the sign-in page
// cannot be reached and what to do.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/web_load_failure_words.hpp"

namespace ql::platform {
namespace {

struct FailureCase {
  GQuark domain;
  int code;
  const char* library_text;
  const char* said;
};

TEST(WebLoadFailureWordsTest, EachFailureIsSaidInUserWordsWithoutTheLibrarysText) {
  const FailureCase cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND,
       "Error resolving \xE2\x80\x9C" "auth.quillory.com\xE2\x80\x9D: Name or service not known",
       "its address could not be found. This computer may be offline, or the address may be wrong."},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE,
       "Error resolving \xE2\x80\x9C" "auth.quillory.com\xE2\x80\x9D: Temporary failure in name resolution",
       "its address could not be found. This computer may be offline, or the address may be wrong."},
      // A WebKit that passes the resolver's text under an error of its own.
      {g_quark_from_static_string("WebKitNetworkError"), 399,
       "Error resolving \xE2\x80\x9C" "auth.quillory.com\xE2\x80\x9D: Name or service not known",
       "its address could not be found. This computer may be offline, or the address may be wrong."},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "Could not connect: Connection refused",
       "nothing answered there; the service may not be running."},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, "Could not connect: Network is unreachable",
       "the network cannot reach it. This computer may be offline."},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Socket I/O timed out", "it did not answer in time."},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "Connection terminated unexpectedly",
       "the connection was closed before the page arrived."},
      {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, "TLS handshake failed", "a secure connection could not be made."},
      {G_IO_ERROR, G_IO_ERROR_FAILED, "Unacceptable TLS certificate", "the connection failed."},
  };
  for (const FailureCase& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, c.library_text);
    const std::string reason = web_load_failure_reason(error, /*timed_out=*/false, 30);
    g_error_free(error);
    EXPECT_EQ(reason, c.said) << c.library_text;
    const WebLoadFailureWords words = web_load_failure_words("sign-in", "auth.quillory.com", reason);
    for (const std::string& part : {words.heading, words.what, words.advice})
      EXPECT_EQ(part.find(c.library_text), std::string::npos) << part;
  }
  EXPECT_EQ(web_load_failure_reason(nullptr, /*timed_out=*/true, 30), "it did not answer within 30 seconds.");
}

TEST(WebLoadFailureWordsTest, TheSignInWindowSaysItsPageCannotBeReachedAndWhatToDo) {
  const auto signing_in = web_load_failure_words("sign-in", "auth.quillory.com", "its address could not be found.");
  EXPECT_EQ(signing_in.heading, "The sign-in page cannot be reached");
  EXPECT_EQ(signing_in.what, "auth.quillory.com could not be reached: its address could not be found.");
  EXPECT_EQ(signing_in.advice,
            "Check your internet connection, then close this window and try again. If it keeps failing, the "
            "sign-in service may be down for a while.");
  // A page of the program's own keeps the shell's general words.
  const auto own = web_load_failure_words("", "127.0.0.1:9", "it did not answer in time.");
  EXPECT_EQ(own.heading, "This page cannot be shown");
  EXPECT_EQ(own.what, "127.0.0.1:9 could not be reached: it did not answer in time.");
}

}  // namespace
}  // namespace ql::platform
