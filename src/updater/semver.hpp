#pragma once
// Semantic versions as release manifests write them ("1.2.3", "v1.2.3-beta.2",
// "1.2.3+build"), ordered by the semantic-version rules: numbers first, a
// pre-release before its release, pre-release identifiers compared one by
// one (numeric ones as numbers, below text ones); build metadata ignored.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ql::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;

  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// One leading "v" is allowed.
Result<Version> parse_version(std::string_view text);

}  // namespace ql::updater
