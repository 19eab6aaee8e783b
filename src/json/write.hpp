#pragma once
// JSON writers: compact and two-space indented output, strings escaped the
// one way the whole codebase uses, floats in their shortest round-trip form
// ("3.0", "0.5", "1e21"), non-finite numbers as null.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/nlohmann.hpp"

namespace ql::json {

// The shortest text that reads back as the same double: a whole number keeps
// ".0" (3.0), an exponent is used for very large or small magnitudes (1e21,
// 1.5e-7). Non-finite values give "null".
std::string format_float(double value);
void append_float(std::string& out, double value);
// The double that prints a 32-bit float's own shortest decimal form (0.7f
// as 0.7, not the 0.699999988079071 it widens to); a non-finite float stays
// non-finite, which the writers write as null.
double float_as_shortest_double(float value);

// Appends `text` as a JSON string literal (quotes included); a byte that is
// not part of well-formed UTF-8 is written as U+FFFD.
void append_quoted(std::string& out, std::string_view text);

// Streaming writer used by the record writers. With indent 0 the output is
// compact; with indent 2 it is one member or element per line, ": " between
// key and value, and empty containers written as {} and [].
class Writer {
 public:
  explicit Writer(std::string& out, int indent = 0) : out_(out), indent_(indent) {}

  void null();
  void boolean(bool v);
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void number(double v);
  // A 32-bit float in its own shortest form (float_as_shortest_double).
  void f32(float v);
  void string(std::string_view v);
  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();
  // A value tree: objects in the tree's own member order (sorted keys for
  // nlohmann::json, insertion order for nlohmann::ordered_json).
  void value(const nlohmann::json& v);
  void value(const nlohmann::ordered_json& v);

 private:
  template <class J>
  void tree(const J& v);
  void before_value();
  void newline();
  std::string& out_;
  int indent_;
  int depth_ = 0;
  // Per open container: has it got an element yet.
  std::string has_items_;
  bool after_key_ = false;
};

// Compact JSON of a value tree (nlohmann::json: sorted keys).
std::string write_value(const nlohmann::json& v);
std::string write_value(const nlohmann::ordered_json& v);
// Two-space indented JSON of a value tree.
std::string write_value_pretty(const nlohmann::json& v);
std::string write_value_pretty(const nlohmann::ordered_json& v);

}  // namespace ql::json
