// The updater's own rules: channels and manifest addresses, release dates,
// version order, the changelog's sections, and minisign signatures made by
// the minisign tool.

#include <gtest/gtest.h>

#include <fstream>

#include "updater/embedded_changelog.hpp"
#include "updater/minisign.hpp"
#include "updater/semver.hpp"
#include "updater/update_service.hpp"
#include "support/minisign_keys.hpp"
#include "support/temp_dir.hpp"

namespace ql::updater {
namespace {

// Feeds the updater's rules tables of inputs and expected answers, then verifies signatures over
// files written to a temporary folder. The tables put accepted forms beside near misses, so a
// parser or matcher that grows looser fails on a named row. Version text links most of the groups:
// the same forms are ordered, looked up in the changelog and searched for in a signature's trusted
// comment. The tests that need real signatures generate their own keys and skip themselves when
// the signing tool is absent.
TEST(UpdateChannel, OnlyExactlyBetaSelectsTheBetaManifest) {
  for (const auto& [channel, file] : std::vector<std::pair<std::string, std::string>>{
           {"stable", "latest-linux-x86_64.json"},
           {"beta", "latest-beta-linux-x86_64.json"},
           {"Beta", "latest-linux-x86_64.json"},
           {" beta", "latest-linux-x86_64.json"},
           {"nightly", "latest-linux-x86_64.json"},
       }) {
    // The channel is compared whole, with its case and spaces, so "Beta" and " beta" are not the
    // beta channel. An unknown name is no error either: it gets the stable manifest.
    EXPECT_EQ(manifest_url_for_channel("https://h", channel), "https://h/" + file) << channel;
  }
}

TEST(ReleaseDate, FormatsTheDateTimeAndOffset) {
  // The hour loses its leading zero, while minutes and seconds keep two digits. A fraction drops
  // trailing zeros but keeps one digit: .250 becomes .25 and .000 becomes .0. The time is not
  // converted to UTC, so midnight at +05:30 stays 0:00:00, and text without a time gives nullopt.
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"2026-10-02T18:04:05Z", "2026-10-02 18:04:05.0 +00:00:00"},
           {"2026-10-02T08:04:05.250Z", "2026-10-02 8:04:05.25 +00:00:00"},
           {"2026-01-09T00:00:00.000+05:30", "2026-01-09 0:00:00.0 +05:30:00"},
           {"2026-01-09T23:59:59-07:00", "2026-01-09 23:59:59.0 -07:00:00"},
           {"2026-01-09", std::nullopt},
           {"yesterday", std::nullopt},
       }) {
    EXPECT_EQ(format_release_date(in), out) << in;
  }
}

TEST(Version, OrdersAsSemanticVersions) {
  auto v = [](std::string_view text) { return parse_version(text).value(); };
  EXPECT_LT(v("0.4.1"), v("0.4.10"));
  EXPECT_LT(v("0.4.9"), v("0.5.0"));
  // Numeric prerelease parts compare as numbers, 2 before 11, where a text compare would put "11"
  // first.
  EXPECT_LT(v("1.0.0-beta.2"), v("1.0.0-beta.11"));
  EXPECT_LT(v("1.0.0-alpha"), v("1.0.0"));
  EXPECT_LT(v("1.0.0-1"), v("1.0.0-alpha"));
  // A lowercase v in front and the build part after the + take no part in the comparison.
  EXPECT_EQ(v("v1.2.3+build.7"), v("1.2.3"));
  for (const char* bad : {"1.2", "01.2.3", "1.2.3-", "V1.2.3", ""}) EXPECT_FALSE(parse_version(bad)) << bad;
}

// The CRLF line ends have to come out as plain \n in the sections below. 0.3.11 stands before
// 0.3.1 so that a prefix match on the heading would find the wrong section first.
constexpr std::string_view kChangelog =
    "# Changelog\r\n\r\nIntro.\r\n\r\n"
    "## [0.3.11] - 2026-02-01\r\n- eleven\r\n"
    "## [0.3.2] - 2026-01-20\r\n"
    "## [0.3.1] - 2026-01-10\r\n\r\n### Fixes\r\n- one\r\n---\r\n"
    "## [0.3.0] - 2026-01-01\r\n  \r\n\r\n"
    "## [0.2.0] - 2025-12-01\r\n- two\r\n\r\n## Earlier Releases\r\nSee the archive.\r\n";

TEST(Changelog, SectionsOfOneVersion) {
  EXPECT_EQ(changelog_section_for_version(kChangelog, "0.3.1"), "### Fixes\n- one\n---");
  EXPECT_EQ(changelog_section_for_version(kChangelog, "v0.3.1"), "### Fixes\n- one\n---");
  EXPECT_EQ(changelog_section_for_version(kChangelog, "vv0.3.1"), "### Fixes\n- one\n---");
  EXPECT_EQ(changelog_section_for_version(kChangelog, "V0.3.1"), std::nullopt);
  EXPECT_EQ(changelog_section_for_version(kChangelog, "0.3.11"), "- eleven");
  // This heading is followed at once by the next one and gives nullopt, while the blank lines
  // under 0.3.0 give an empty section. A caller has to tell the two apart.
  EXPECT_EQ(changelog_section_for_version(kChangelog, "0.3.2"), std::nullopt);
  EXPECT_EQ(changelog_section_for_version(kChangelog, "0.3.0"), "");
  // A second-level heading without a bracketed version does not end a section, so it stays in the
  // text.
  EXPECT_EQ(changelog_section_for_version(kChangelog, "0.2.0"), "- two\n\n## Earlier Releases\nSee the archive.");
  EXPECT_EQ(changelog_section_for_version(kChangelog, "vv"), std::nullopt);
  EXPECT_TRUE(changelog_has_version(kChangelog, "0.3.11"));
  EXPECT_FALSE(changelog_has_version("## [0.4.10] - x\n## [0.4.1\n", "0.4.1"));
}

TEST(Changelog, TheBuiltInCopyHasTheRunningVersion) {
  EXPECT_TRUE(kEmbeddedChangelog.starts_with("# Changelog"));
  EXPECT_TRUE(changelog_section_for_version(kEmbeddedChangelog, "0.4.1"));
}

TEST(Minisign, AcceptsTheSignedFileOnlyWithTheRightKey) {
  auto keys = test::MinisignKeys::generate();
  if (!keys) GTEST_SKIP() << "the minisign tool is not installed (scripts/setup.sh installs it)";
  auto other = test::MinisignKeys::generate();
  ASSERT_TRUE(other);
  test::TempDir dir;
  const std::string package(200'000, 'p');
  const auto file = dir.path() / "package";
  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before the file is verified.
  std::ofstream(file, std::ios::binary) << package;

  for (bool legacy : {false, true}) {
    const auto signature = keys->sign(package, legacy);
    ASSERT_FALSE(signature.empty());
    EXPECT_TRUE(verify_minisign(keys->public_key(), signature, file)) << legacy;
    EXPECT_EQ(verify_minisign(other->public_key(), signature, file).error().message,
              "The update was signed with another key");
  }
  auto changed = package;
  // One byte in the middle changes and the length stays 200,000, so only a check of the whole
  // content can notice.
  changed[100'000] = 'q';
  std::ofstream(file, std::ios::binary) << changed;
  EXPECT_EQ(verify_minisign(keys->public_key(), keys->sign(package), file).error().message,
            "The update's signature does not match");
  EXPECT_FALSE(verify_minisign("not base64!", keys->sign(package), file));
  EXPECT_FALSE(verify_minisign(keys->public_key(), "", file));
}

TEST(Minisign, TheTrustedCommentMustNameTheOfferedVersion) {
  struct Case {
    const char* comment;
    const char* version;
    bool accepted;
  };
  const Case cases[] = {
      {"timestamp:1700000000\tfile:quillory_0.5.0_amd64.AppImage.tar.gz", "0.5.0", true},
      {"timestamp:1700000000\tfile:quillory_v0.5.0.tar.gz", "v0.5.0", true},
      {"timestamp:1700000000\tversion:0.5.0\tfile:package", "0.5.0", true},
      {"version:v1.2.3-beta.1", "1.2.3-beta.1", true},
      {"timestamp:1700000000\tfile:quillory_0.4.1_amd64.tar.gz", "0.5.0", false},
      {"timestamp:1700000000\tfile:quillory_10.5.0_amd64.tar.gz", "0.5.0", false},
      {"timestamp:1700000000\tfile:quillory_0.5.0.1_amd64.tar.gz", "0.5.0", false},
      {"timestamp:1700000000\tfile:quillory_0.5.0-beta.1.tar.gz", "0.5.0", false},
      {"timestamp:1700000000\tfile:quillory_0.5.01.tar.gz", "0.5.0", false},
      {"timestamp:1700000000\tversion:0.4.1\tfile:quillory_0.5.0.tar.gz", "0.5.0", false},
      {"timestamp:1700000000\tfile:package\thashed", "0.5.0", false},
      {"quillory 0.5.0", "0.5.0", false},
      {"", "0.5.0", false},
  };
  for (const auto& c : cases) {
    const auto checked = check_signed_version(c.comment, c.version);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.comment << " for " << c.version;
    if (!checked)
      EXPECT_EQ(checked.error().message, std::string("The update's signature is not for version ") + c.version);
  }

  // The comment that comes back is the one the signature covers.
  auto keys = test::MinisignKeys::generate();
  if (!keys) GTEST_SKIP() << "the minisign tool is not installed (scripts/setup.sh installs it)";
  test::TempDir dir;
  const auto file = dir.path() / "package";
  std::ofstream(file, std::ios::binary) << "bytes";
  // The signature verifies although it names 0.4.1. Which version was signed is a separate
  // question, answered by passing this comment to check_signed_version.
  EXPECT_EQ(verify_minisign(keys->public_key(), keys->sign("bytes", false, "0.4.1"), file),
            "timestamp:1700000000\tfile:quillory_0.4.1_amd64.tar.gz");
}

}  // namespace
}  // namespace ql::updater
