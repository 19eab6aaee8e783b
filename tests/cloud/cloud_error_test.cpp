// CloudError's text and debug forms, and the Quillory cloud's statuses and
// refused live-socket upgrades as errors.

#include <gtest/gtest.h>

#include "cloud/cloud_error.hpp"
#include "net/net_error.hpp"

namespace ql::cloud {
namespace {

// Pins how a CloudError reads to people and in logs, and how foreign failures turn into one. The
// first test compares message(), debug_text() and to_error() with fixed texts. The other two feed
// HTTP statuses and failed socket connects to the mapping functions and compare the results with
// errors built by the named factories, so they lean on CloudError's equality. A refused upgrade is
// expected to give the same errors as a REST answer with that status, while a connect that failed
// without a status becomes a WebSocket error.
TEST(CloudError, TextAndDebugForms) {
  struct Case {
    CloudError error;
    // Expected from message() and again from to_error().message, so converting to the general
    // error must not lose or reword the text.
    std::string text;
    // Texts inside the debug form are quoted and escaped: a quote becomes \" and a line break
    // becomes \n, while the plain text keeps both raw.
    std::string debug;
  };
  const Case cases[] = {
      {CloudError::no_api_key(), "No API key configured", "NoApiKey"},
      {CloudError::invalid_api_key(), "Invalid API key", "InvalidApiKey"},
      {CloudError::network("connection refused"), "Network error: connection refused",
       "NetworkError(\"connection refused\")"},
      {CloudError::provider("500 Internal Server Error", "{\"e\":1}"),
       "Provider error (500 Internal Server Error): {\"e\":1}",
       "ProviderError { code: \"500 Internal Server Error\", message: \"{\\\"e\\\":1}\" }"},
      {CloudError::rate_limited(), "Rate limited", "RateLimited"},
      {CloudError::websocket("closed"), "WebSocket error: closed", "WebSocketError(\"closed\")"},
      {CloudError::not_authenticated(), "Not authenticated with Quillory", "NotAuthenticated"},
      {CloudError::permission_denied(),
       "Your Quillory account doesn't have permission for this action. Check your workspace role or plan, or "
       "contact support.",
       "PermissionDenied(\"\")"},
      {CloudError::permission_denied("plan limit"),
       "Your Quillory account doesn't have permission for this action (plan limit). Check your workspace role or "
       "plan, or contact support.",
       "PermissionDenied(\"plan limit\")"},
      {CloudError::insufficient_credits(), "Insufficient credits", "InsufficientCredits"},
      {CloudError::io("disk full"), "IO error: disk full", "IoError(\"disk full\")"},
      {CloudError::api("No workspace selected."), "API error: No workspace selected.",
       "ApiError(\"No workspace selected.\")"},
      {CloudError::parse("missing field `text`\nat 1"), "Parse error: missing field `text`\nat 1",
       "ParseError(\"missing field `text`\\nat 1\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.debug_text(), c.debug);
    EXPECT_EQ(c.error.to_error().message, c.text);
  }
  // A copy carries its texts.
  CloudError copy = cases[3].error;
  // Index 3 is the provider row. A row inserted above it would shift the index and break the
  // code() check, which expects the factory's first argument.
  EXPECT_EQ(copy, cases[3].error);
  EXPECT_EQ(copy.code(), "500 Internal Server Error");
}

TEST(CloudError, QuilloryStatusesBecomeVariants) {
  // Trimming has to come before the cut to 200. Cutting first would spend four places on the
  // leading line breaks and spaces and leave 196 x's.
  const std::string padded = "\n\n  " + std::string(250, 'x') + "  \n";
  // One space and 250 two-byte letters make 501 bytes. The expected substr(1, 400) is 200 letters,
  // so the limit counts characters, not bytes, and cannot split a letter.
  const std::string accents = " " + [] {
    std::string s;
    for (int i = 0; i < 250; ++i) s += "\xC3\xA9";  // é, two bytes each
    return s;
  }();
  struct Case {
    std::uint16_t status;
    std::string body;
    CloudError expected;
  };
  // Only the 403 rows trim and shorten the body; the 500 row keeps the spaces around "spaced". A
  // blank 403 body equals no reason at all. Even 200 yields an API error, since the function has
  // no success result.
  const Case cases[] = {
      {401, "{\"error\":\"expired\"}", CloudError::not_authenticated()},
      {402, "{\"credits\":0}", CloudError::insufficient_credits()},
      {429, "slow down", CloudError::rate_limited()},
      {403, padded, CloudError::permission_denied(std::string(200, 'x'))},
      {403, accents, CloudError::permission_denied(accents.substr(1, 400))},
      {403, "", CloudError::permission_denied()},
      {403, " \n\t ", CloudError::permission_denied()},
      {404, "no such recording", CloudError::api("404 Not Found: no such recording")},
      {500, "  spaced  ", CloudError::api("500 Internal Server Error:   spaced  ")},
      {599, "body", CloudError::api("599 <unknown status code>: body")},
      {200, "", CloudError::api("200 OK: ")},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud_error_from_status(c.status, c.body), c.expected) << c.status;

  EXPECT_EQ(cloud_error_from_status(599, "body").message(), "API error: 599 <unknown status code>: body");
  auto padded_403 = cloud_error_from_status(403, padded);
  EXPECT_EQ(padded_403.text().size(), 200u);
  EXPECT_EQ(padded_403.message(), "Your Quillory account doesn't have permission for this action (" +
                                      std::string(200, 'x') +
                                      "). Check your workspace role or plan, or contact support.");
}

TEST(CloudError, RefusedUpgradeMapsLikeARestAnswerOtherFailuresAreSocketErrors) {
  // Carries the status and body of the refusal, which are what the mapping reads; the message
  // "upgrade refused" appears in none of the expected results.
  auto refused = [](int status, std::string body) {
    return net::NetError{net::NetErrorKind::UpgradeRefused, "upgrade refused", status, std::move(body)};
  };
  EXPECT_EQ(cloud_error_from_ws_connect(refused(402, R"({"error":"no credits"})")).message(), "Insufficient credits");
  EXPECT_EQ(cloud_error_from_ws_connect(refused(401, "")), CloudError::not_authenticated());
  // A body that is not UTF-8 is read with U+FFFD in place of the bad byte.
  EXPECT_EQ(cloud_error_from_ws_connect(refused(500, "bad \xFF byte")),
            CloudError::api("500 Internal Server Error: bad \xEF\xBF\xBD byte"));

  // No status came back, so there is nothing to map by number: the net error's own message is kept
  // behind a fixed prefix.
  net::NetError dns{net::NetErrorKind::Connect, "cannot resolve api.quillory.com", std::nullopt, {}};
  EXPECT_EQ(cloud_error_from_ws_connect(dns).message(),
            "WebSocket error: Quillory transcription connect failed: cannot resolve api.quillory.com");
}

}  // namespace
}  // namespace ql::cloud
