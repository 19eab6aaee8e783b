#pragma once
// The source tree's CHANGELOG.md, compiled into the program.

#include <string_view>

namespace ql::updater {
extern const std::string_view kEmbeddedChangelog;
}  // namespace ql::updater
