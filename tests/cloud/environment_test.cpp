// Which environment a request goes to, from the front end's flags or from
// the settings and the stored tokens; the token environment check; the
// selected workspace.

#include <gtest/gtest.h>

#include "cloud/environment.hpp"
#include "cloud_app.hpp"
#include "support/log_capture.hpp"

namespace ql::cloud::test {
namespace {

using nlohmann::json;
using E = QuilloryEnvironment;

TEST(CloudEnvironment, NamesAndFlags) {
  // Each name must parse back to the value it came from, so a change to one direction alone fails
  // here.
  for (auto e : {E::Production, E::Staging, E::Local}) EXPECT_EQ(parse_environment_name(environment_name(e)), e);
  EXPECT_EQ(environment_name(E::Staging), "staging");
  // Names match exactly: another case, a leading blank, an empty text and a shortened form are all
  // refused, with no default chosen.
  for (std::string_view text : {"Production", " local", "", "prod"}) EXPECT_FALSE(parse_environment_name(text)) << text;

  // The first flag asks for staging and the second for local. Local wins when both are true, and
  // an empty flag counts as false.
  EXPECT_EQ(environment_from_flags(std::nullopt, std::nullopt), E::Production);
  EXPECT_EQ(environment_from_flags(true, std::nullopt), E::Staging);
  EXPECT_EQ(environment_from_flags(true, false), E::Staging);
  EXPECT_EQ(environment_from_flags(true, true), E::Local);
  EXPECT_EQ(environment_from_flags(false, true), E::Local);
}

TEST(CloudEnvironment, SettingsThenStoredTokensChooseTheEnvironment) {
  // Each row gives what is stored and the three answers expected from it. The two flags are never
  // both true, and the environment always agrees with them.
  struct Case {
    const char* name;
    std::optional<json> settings;           // nullopt: no settings written
    std::optional<std::string> tokens;      // nullopt: no token store managed
    bool use_local;
    bool use_staging;
    E environment;
  };
  // Local is settled first: a boolean use_local_ql decides, otherwise the stored tokens do. With
  // only use_staging true and local tokens, use_local_ql is absent, so the tokens make it local
  // and the staging answer turns false. Staging follows the same rule with its own flag. A value
  // that is not a boolean, such as the string "true" or null, counts as not set.
  const Case cases[] = {
      {"explicit false beats local tokens", json{{"use_local_ql", false}}, "local", false, false, E::Production},
      {"absent flag follows local tokens", json::object(), "local", true, false, E::Local},
      {"local tokens win over use_staging", json{{"use_staging", true}}, "local", true, false, E::Local},
      {"local and staging both set", json{{"use_local_ql", true}, {"use_staging", true}}, "production", true, false,
       E::Local},
      {"string \"true\" is ignored", json{{"use_staging", "true"}, {"use_local_ql", "true"}}, "production", false,
       false, E::Production},
      {"string \"true\" falls back to staging tokens", json{{"use_staging", "true"}}, "staging", false, true,
       E::Staging},
      {"null counts as not set", json{{"use_staging", nullptr}, {"use_local_ql", nullptr}}, "staging", false, true,
       E::Staging},
      {"explicit false beats staging tokens", json{{"use_staging", false}}, "staging", false, false, E::Production},
      {"staging flag without tokens", json{{"use_staging", true}}, std::nullopt, false, true, E::Staging},
      {"no settings, no tokens", std::nullopt, std::nullopt, false, false, E::Production},
      {"tokens naming no environment", std::nullopt, "moon", false, false, E::Production},
  };
  for (const auto& c : cases) {
    CloudApp a;
    // An empty object still writes settings, while an empty optional writes none; both leave the
    // flags unset.
    if (c.settings) a.settings(*c.settings);
    if (c.tokens) a.tokens(*c.tokens);
    EXPECT_EQ(use_local_environment(a.cloud.environment), c.use_local) << c.name;
    EXPECT_EQ(use_staging_environment(a.cloud.environment), c.use_staging) << c.name;
    EXPECT_EQ(settings_environment(a.cloud.environment), c.environment) << c.name;
  }
}

TEST(CloudEnvironment, UnreadableSettingsOrTokensFallBackWithoutFailing) {
  {
    CloudApp a;
    // With the store broken neither flag can be read, so both count as not set and the staging
    // tokens decide.
    a.break_settings_store();
    a.tokens(std::string("staging"));
    EXPECT_FALSE(use_local_environment(a.cloud.environment));
    EXPECT_TRUE(use_staging_environment(a.cloud.environment));
  }
  {
    CloudApp a;
    // The number 1 is not a boolean and is ignored. The tokens then fail to load, which counts as
    // having none, so production is what remains.
    a.settings({{"use_staging", 1}});
    a.tokens(fail("expected value at line 1 column 1"));
    EXPECT_EQ(settings_environment(a.cloud.environment), E::Production);
  }
}

TEST(CloudEnvironment, TokenEnvironmentCheck) {
  {
    CloudApp a;
    a.tokens(std::string("staging"));
    ql::test::LogCapture log;
    // The check compares the environment the tokens were issued for with the one requested. A
    // difference is refused in words meant for the user, and the log line names both sides.
    auto checked = check_token_environment(a.cloud.environment, E::Production);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message,
              "Authentication error: You are logged into staging but trying to access production. Please logout and "
              "login again.");
    EXPECT_TRUE(log.contains("[GraphQL] Environment mismatch! Token is for staging but requesting production"));
    // The same stored tokens pass once the requested environment matches, so the refusal above
    // came from the mismatch alone.
    EXPECT_TRUE(check_token_environment(a.cloud.environment, E::Staging));
  }
  {
    CloudApp a;  // no tokens: the check passes and the request decides later
    EXPECT_TRUE(check_token_environment(a.cloud.environment, E::Local));
    // A token store that answers with an error is treated like one that is absent: the check
    // passes, and this error is not passed on.
    a.tokens(fail("Not authenticated"));
    EXPECT_TRUE(check_token_environment(a.cloud.environment, E::Local));
  }
}

TEST(CloudEnvironment, SelectedWorkspaceIsReturnedAsStoredOrRefused) {
  const std::string none = "API error: No workspace selected. Select a workspace in Settings > Account.";
  // One text column serves both outcomes, because a row's id and the error's text cannot be
  // mistaken for each other.
  struct Case {
    std::optional<json> stored;
    std::string expected;  // the id, or the error's text form
  };
  const Case cases[] = {
      {json("org_1"), "org_1"},
      {json("  org 1 "), "  org 1 "},
      {json(" \t\n"), none},
      {json(""), none},
      {json(42), none},
      {json(nullptr), none},
      {std::nullopt, none},
  };
  for (const auto& c : cases) {
    CloudApp a;
    if (c.stored) a.settings({{"selected_workspace", *c.stored}});
    auto workspace = require_selected_workspace(a.app.settings);
    // An id with any visible character is returned with its blanks, as "  org 1 " shows. Tabs and
    // line breaks count as blank, and a number is refused, not turned into text.
    EXPECT_EQ(workspace ? *workspace : workspace.error().message(), c.expected) << (c.stored ? c.stored->dump() : "-");
  }
  CloudApp a;
  a.break_settings_store();
  auto workspace = require_selected_workspace(a.app.settings);
  ASSERT_FALSE(workspace);
  // A store that cannot be opened has the kind ApiError but its own text, so it does not read as
  // "No workspace selected".
  EXPECT_EQ(workspace.error().kind(), CloudError::Kind::ApiError);
  EXPECT_TRUE(workspace.error().message().starts_with("API error: Failed to open settings: ")) << workspace.error().message();
}

}  // namespace
}  // namespace ql::cloud::test
