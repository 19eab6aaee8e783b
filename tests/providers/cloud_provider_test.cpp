// The outside providers' names, as settings and commands spell them.

#include <gtest/gtest.h>

#include "providers/cloud_provider.hpp"

namespace ql::providers {
namespace {

// Checks that provider names match in any letter case but otherwise exactly: a leading space is
// not trimmed, and the error repeats it.
TEST(CloudProviderNames, ParsedAfterFullLowerCasing) {
  struct Case {
    std::string_view name;
    std::string expected;
  };
  const Case cases[] = {
      {"deepgram", "deepgram"},  {"OpenAI", "openai"}, {"ANTHROPIC", "anthropic"},
      {"Groq", "groq"},          {" groq", "Unknown provider:  groq"},
      {"", "Unknown provider: "}, {"open ai", "Unknown provider: open ai"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_cloud_provider(c.name);
    // One string covers both outcomes, the name written back or the error's text.
    EXPECT_EQ(parsed ? std::string(cloud_provider_name(*parsed)) : parsed.error().message, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ql::providers
