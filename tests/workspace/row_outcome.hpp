#pragma once
// Helpers of the workspace tests: a row read from a reply's value tree,
// reduced to "ok" or its error for tables of cases, and the golden files.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "support/build_paths.hpp"

namespace ql::workspace::test {

// The GraphQL transport parses the reply first and reads `data` from the
// value tree, so that is how these are read.
template <class T>
std::string row_outcome(std::string_view text) {
  auto tree = ::ql::json::parse(text);
  if (!tree) return "parse: " + tree.error().message;
  auto r = ::ql::json::from_value<T>(*tree);
  return r ? "ok" : r.error().message;
}

template <class T>
T row(std::string_view text) {
  auto tree = ::ql::json::parse(text);
  if (!tree) throw std::runtime_error(tree.error().message);
  auto r = ::ql::json::from_value<T>(*tree);
  if (!r) throw std::runtime_error(r.error().message);
  return *std::move(r);
}

struct RowCase {
  std::string text;
  std::string outcome;  // "ok" or the reader's error text
};

template <class T>
void expect_rows(const std::vector<RowCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(row_outcome<T>(c.text), c.outcome) << c.text;
}

// The golden file's bytes.
inline std::string golden(const std::string& name) {
  std::ifstream file(ql::test::beside_test_program(QL_WORKSPACE_GOLDEN) + "/" + name, std::ios::binary);
  if (!file) throw std::runtime_error("no golden file " + name);
  std::stringstream s;
  s << file.rdbuf();
  return s.str();
}

}  // namespace ql::workspace::test
