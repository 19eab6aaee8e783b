/*
 * Folds only the letters of the name, so the entries of kSecretNameParts must themselves be lower
 * case; an empty name matches nothing.
 */
#include "core/secret_names.hpp"

#include <algorithm>
#include <cctype>

namespace ql {

bool names_a_secret(std::string_view name) {
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  return std::ranges::any_of(kSecretNameParts, [&](std::string_view part) {
    return std::ranges::search(name, part, [&](char a, char b) { return lower(static_cast<unsigned char>(a)) == b; })
        .begin() != name.end();
  });
}

}  // namespace ql
