// Signing in through the real login window: the WebKitGTK shell on the
// test's Xvfb opens the identity provider's page (a loopback fake of the
// local stack's provider), the provider redirects to "quillory://callback",
// the window's navigation rule catches it and the sign-in completes with
// the code exchange.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/net/fake_identity_provider.hpp"
#include "support/net/fake_server.hpp"
#include "support/webkit_probe/probe_process.hpp"
#include "support/xvfb_server.hpp"

namespace ql {
namespace {

using namespace std::chrono_literals;

TEST(SignInWindowOnXvfb, TheProvidersRedirectIsCaughtAndTheCodeExchanged) {
  test::XvfbServer xvfb;
  auto started = xvfb.start(1280, 800);
  ASSERT_TRUE(started) << "This test needs Xvfb and could not start it: " << started.error().message;
  // The local stack on this computer: plain http on loopback.
  test::FakeServer server;
  test::FakeIdentityProvider provider(server.router(), server.url("/realms/quillory"));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  test::WebKitProbe probe(xvfb.display_name(), "sign-in", {"QL_PROBE_LOCAL_API_BASE=" + base}, QL_SIGN_IN_PROBE);
  ASSERT_TRUE(probe.started());
  auto url = probe.wait_for_line("[probe] started ", 120s);
  ASSERT_TRUE(url) << probe.output();
  EXPECT_TRUE(url->starts_with(base + "/realms/quillory/protocol/openid-connect/auth?response_type=code&")) << *url;

  auto signed_in = probe.wait_for_line("[probe] signed in ", 120s);
  ASSERT_TRUE(signed_in) << probe.output();
  EXPECT_EQ(*signed_in, "local window closed");
  EXPECT_TRUE(probe.wait_for_line("[probe] event auth-completed null", 5s)) << probe.output();
  EXPECT_TRUE(probe.wait_for_line("[probe] tray relabelled", 5s)) << probe.output();
  EXPECT_EQ(probe.output().find("[probe] event auth-error"), std::string::npos) << probe.output();

  // One authorisation, one code grant carrying the flow's verifier.
  std::size_t authorisations = 0;
  for (const auto& request : server.requests())
    if (request.path == test::FakeIdentityProvider::path("auth")) ++authorisations;
  EXPECT_EQ(authorisations, 1u);
  EXPECT_EQ(provider.grants("authorization_code"), 1u);
  ASSERT_EQ(provider.token_requests().size(), 1u);
  EXPECT_NE(provider.token_requests()[0].body.find("&code_verifier="), std::string::npos);
  EXPECT_EQ(probe.stop(30s), 0);
}

}  // namespace
}  // namespace ql
