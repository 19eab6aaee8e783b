#pragma once
// Reads a record the way a command's argument is read (from the value tree
// of a JSON text), for tables of cases: the outcome is "ok" or the reader's
// error text.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"

namespace ql::test {

template <class T>
std::string record_outcome(std::string_view text) {
  auto r = json::from_value<T>(*json::parse(text));
  return r ? "ok" : r.error().message;
}

// The record read from `text`; a text it refuses fails the case with the
// reader's error.
template <class T>
T record_value(std::string_view text) {
  auto r = json::from_value<T>(*json::parse(text));
  if (!r) throw std::runtime_error(r.error().message);
  return *r;
}

struct RecordCase {
  std::string text;
  std::string outcome;
};
template <class T>
void expect_record_outcomes(const std::vector<RecordCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(record_outcome<T>(c.text), c.outcome) << c.text;
}

}  // namespace ql::test
