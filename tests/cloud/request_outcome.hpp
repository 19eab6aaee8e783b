#pragma once
// Reads a record from JSON text the way its user does, and reduces the
// outcome to "ok" or the reader's error text, for tables of cases.

#include <string>
#include <string_view>

#include "json/codec.hpp"

namespace ql::cloud::test {

// From the value tree, as command arguments are read.
template <class T>
std::string argument_outcome(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return "parse: " + tree.error().message;
  auto r = json::from_value<T>(*tree);
  return r ? "ok" : r.error().message;
}

// From the text itself, as replies are read.
template <class T>
std::string reply_outcome(std::string_view text) {
  auto r = json::read<T>(text);
  return r ? "ok" : r.error().message;
}

template <class T>
T argument(std::string_view text) {
  auto r = json::from_value<T>(*json::parse(text));
  if (!r) throw std::runtime_error(r.error().message);
  return *r;
}

}  // namespace ql::cloud::test
