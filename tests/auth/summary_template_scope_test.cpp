/*
 * Builds cache scopes from a workspace context, an optional account subject, a token and an API
 * base, then compares their hashes to pin which inputs change the key and which leave it alone.
 * Tokens are put together in memory by token_for, so a test picks the exact payload the subject is
 * read from. An input that cannot give a full key must give no scope at all. The folder test runs
 * separately, inside a temporary home.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "auth/summary_template_scope.hpp"
#include "support/temp_dir.hpp"

namespace ql::auth {
namespace {

// A token whose payload is {"sub": <subject>}, unsigned.
std::string token_for(std::string_view payload_json) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : payload_json) {
    bits = (bits << 8) | c;
    count += 8;
    // Bits already written stay in the upper part of the accumulator; the mask with 63 hides them,
    // and unsigned shifts drop them in time.
    while (count >= 6) {
      out += kAlphabet[(bits >> (count - 6)) & 63];
      count -= 6;
    }
  }
  // Leftover bits are filled with zeros on the right and no padding sign follows. The two bytes of
  // "[]" give two full characters and four spare bits, so the piece is W10.
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  return "header." + out + ".signature";
}

TEST(SummaryTemplateCacheScope, LocalKeyFollowsTheOriginNotThePath) {
  const cloud::CloudWorkspaceContext local{"ws-1", std::nullopt, true};
  const auto token = token_for(R"({"sub":" user-1 "})");
  const auto a = summary_template_cache_scope(local, std::nullopt, token, "http://127.0.0.1:8080/api");
  const auto b = summary_template_cache_scope(local, std::nullopt, token, "http://127.0.0.1:8080/other/path");
  const auto c = summary_template_cache_scope(local, std::nullopt, token, "http://127.0.0.1:8081/api");
  // An upper-case scheme must fold to the same origin too.
  const auto d = summary_template_cache_scope(local, std::nullopt, token, "HTTP://127.0.0.1:80/api");
  const auto e = summary_template_cache_scope(local, std::nullopt, token, "http://127.0.0.1/");
  ASSERT_TRUE(a && b && c && d && e);
  EXPECT_EQ(a->environment, "local");
  EXPECT_EQ(a->principal_hash, cloud::sha256_hex("user-1"));
  EXPECT_EQ(a->rest_origin_hash, cloud::sha256_hex("http://127.0.0.1:8080"));
  EXPECT_EQ(a->cache_scope, b->cache_scope);
  EXPECT_NE(a->cache_scope, c->cache_scope);
  EXPECT_EQ(d->cache_scope, e->cache_scope) << "the default port is left out of the origin";
  EXPECT_EQ(a->cache_scope.size(), 64u);
  // A local scope needs an origin with a host, so these two bases give none.
  EXPECT_FALSE(summary_template_cache_scope(local, std::nullopt, token, "not a url"));
  EXPECT_FALSE(summary_template_cache_scope(local, std::nullopt, token, "file:///tmp/x"));
}

TEST(SummaryTemplateCacheScope, EnvironmentSubjectAndWorkspace) {
  const auto token = token_for(R"({"sub":"user-1"})");
  const cloud::CloudWorkspaceContext production{" ws-1 ", std::nullopt, std::nullopt};
  const cloud::CloudWorkspaceContext staging{"ws-1", true, false};
  const auto p1 = summary_template_cache_scope(production, std::nullopt, token, "http://a:1");
  const auto p2 = summary_template_cache_scope(production, std::nullopt, token, "http://b:2");
  const auto s = summary_template_cache_scope(staging, std::nullopt, token, "http://a:1");
  ASSERT_TRUE(p1 && p2 && s);
  EXPECT_EQ(p1->workspace_id, "ws-1");
  EXPECT_EQ(p1->cache_scope, p2->cache_scope) << "the API base takes no part outside local";
  EXPECT_FALSE(p1->rest_origin_hash);
  EXPECT_EQ(s->environment, "staging");
  EXPECT_NE(p1->cache_scope, s->cache_scope);
  // Outside local the origin hash goes in as nullopt.
  EXPECT_EQ(p1->cache_scope, cloud::hash_cache_scope("production", "ws-1", cloud::sha256_hex("user-1"), std::nullopt));

  EXPECT_FALSE(summary_template_cache_scope(production, std::nullopt, token_for(R"({"name":"x"})"), ""));
  EXPECT_FALSE(summary_template_cache_scope(production, std::nullopt, std::string("no-dots"), ""));
  // The token names no subject here, so the one passed in is trimmed and used, and reaches the
  // same key.
  const auto fallback = summary_template_cache_scope(production, std::string(" user-1 "), token_for("[]"), "");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->cache_scope, p1->cache_scope);
  // A workspace id of blanks is empty once trimmed.
  EXPECT_FALSE(summary_template_cache_scope({"  ", std::nullopt, std::nullopt}, std::nullopt, token, ""));
}

TEST(SummaryTemplateCacheDir, IsMadeUnderTheLocalDataFolderAndFoundAgain) {
  ::ql::test::TestHome home;
  const auto first = summary_template_cache_dir();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, home.app_data() / "quillory-summary-templates");
  EXPECT_TRUE(std::filesystem::is_directory(*first));
  const auto again = summary_template_cache_dir();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *first);
}

}  // namespace
}  // namespace ql::auth
