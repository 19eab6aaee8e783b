#pragma once
// The one list of name parts that mark a value as a secret, wherever a name
// is judged by what it says: an HTTP header's (its value is never logged
// and never follows a redirect to another origin) and a file's (the asset
// scope never serves it).

#include <string_view>

namespace ql {

// Compared without regard to ASCII case, anywhere in the name.
inline constexpr std::string_view kSecretNameParts[] = {"token", "secret", "credential", "password", "apikey",
                                                        "api_key"};

// True when `name` holds one of kSecretNameParts (ASCII case ignored).
bool names_a_secret(std::string_view name);

}  // namespace ql
