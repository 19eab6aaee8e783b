#pragma once
// Why a managed state is missing when the start could not make it (the
// library whose file cannot be opened): managed in the state's place, it is
// what every command that needs the state answers, in the user's words,
// instead of naming a missing internal value.

#include <string>

namespace ql {

template <class T>
struct UnavailableState {
  std::string text;
};

}  // namespace ql
