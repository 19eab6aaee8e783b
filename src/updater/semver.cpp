/*
 * Parses version texts and orders them by Semantic Versioning precedence. Parsing yields three
 * numbers and a list of pre-release identifiers, empty for a release, and the comparison looks at
 * nothing else. Build text after "+" is dropped while parsing, so versions that differ only there
 * compare equal.
 */
#include "updater/semver.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace ql::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::uint64_t> number(std::string_view part, std::string_view whole) {
  std::uint64_t out = 0;
  // "0" passes but "01" does not. from_chars reports a number too large for 64 bits, which is
  // refused as well.
  if (!all_digits(part) || (part.size() > 1 && part[0] == '0'))
    return fail(fmt::format("Invalid version \"{}\"", whole));
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
  if (ec != std::errc() || end != part.data() + part.size()) return fail(fmt::format("Invalid version \"{}\"", whole));
  return out;
}

// Empty pieces are kept, so "1..3" still has three parts and number refuses the empty one.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto end = text.find(at, start);
    out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) return c;
  if (pre_release.empty() && other.pre_release.empty()) return std::strong_ordering::equal;
  // A release ranks above its own pre-releases: 1.0.0 is greater than 1.0.0-rc.1.
  if (pre_release.empty()) return std::strong_ordering::greater;
  if (other.pre_release.empty()) return std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(pre_release.size(), other.pre_release.size()); ++i) {
    const auto& a = pre_release[i];
    const auto& b = other.pre_release[i];
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
      // Length decides first, then the digits, so 9 comes before 10 without a conversion that
      // could overflow.
      if (auto c = a.size() <=> b.size(); c != 0) return c;
      if (auto c = a <=> b; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a <=> b; c != 0) {
      return c;
    }
  }
  // With all shared identifiers equal, the longer list is greater: alpha comes before alpha.1.
  return pre_release.size() <=> other.pre_release.size();
}

Result<Version> parse_version(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with('v')) rest.remove_prefix(1);
  // "+" is cut off before "-" is looked for; otherwise the hyphen in "1.2.3+a-b" would start a
  // pre-release.
  rest = rest.substr(0, rest.find('+'));
  auto dash = rest.find('-');
  auto core = split(rest.substr(0, dash), '.');
  if (core.size() != 3) return fail(fmt::format("Invalid version \"{}\"", text));
  Version v;
  v.major = QL_TRY(number(core[0], text));
  v.minor = QL_TRY(number(core[1], text));
  v.patch = QL_TRY(number(core[2], text));
  if (dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (id.empty()) return fail(fmt::format("Invalid version \"{}\"", text));
      v.pre_release.emplace_back(id);
    }
  }
  return v;
}

}  // namespace ql::updater
