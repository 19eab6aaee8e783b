#pragma once
// The two sources a record can be read from, behind one small interface that
// the typed readers in codec.hpp drive. Not meant to be used directly.
//
// Every method returns false once an error has been recorded; the caller
// unwinds at once and the top-level reader reports the recorded message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/nlohmann.hpp"
#include "json/outside.hpp"

namespace ql::json::detail {

// A JSON number as the reader classified it: an unsigned integer (no sign,
// no fraction, no exponent), a negative integer, or a float (fraction,
// exponent, -0, or an integer beyond both integer ranges).
struct Number {
  enum class Kind { unsigned_integer, signed_integer, floating } kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

enum class Shape { object, array };
enum class NullCheck { null, not_null, error };

class Cursor {
 public:
  virtual ~Cursor() = default;

  // Scalars. `expected` is the text a type error names ("a string", "i64").
  virtual bool read_string(std::string& out, std::string_view expected) = 0;
  virtual bool read_bool(bool& out) = 0;
  virtual bool read_number(Number& out, std::string_view expected) = 0;
  // Any JSON value, kept as received.
  virtual bool read_value(nlohmann::json& out) = 0;
  // Consumes a null when one comes next.
  virtual NullCheck take_null() = 0;

  // Records. `expected` is "struct <name>".
  virtual bool begin_record(std::string_view expected, Shape& shape) = 0;
  // Object form: the next member's key, or has == false at the closing brace.
  virtual bool next_key(std::string_view& key, bool& has) = 0;
  // Object form: moves to the value of the member whose key was just read.
  virtual bool member_value() = 0;
  // Object form: skips the value of the member whose key was just read.
  virtual bool skip_member_value() = 0;
  virtual bool end_object() = 0;
  // Array form and lists: whether another element follows.
  virtual bool next_element(bool& has) = 0;
  // Closes an array whose end was already seen by next_element.
  virtual bool end_array() = 0;
  // Closes a record's array form after its last field: more elements fail.
  virtual bool end_record_array() = 0;

  // Lists. `hint` is the element count when known in advance, else 0.
  // `expected` names the list in a type error ("a tuple of size 3").
  virtual bool begin_list(std::size_t& hint, std::string_view expected = "a sequence") = 0;

  // Enumerations: the value name, from a string or a one-member object
  // holding null. `expected` names the alternatives for error texts.
  virtual bool read_enum_name(std::string& out) = 0;
  // For a one-member object form: reads the member's null (unit) value.
  virtual bool finish_enum() = 0;

  // A data error (missing field, invalid length, value out of range ...),
  // placed where reading stands now. Always returns false.
  virtual bool fail(std::string message) = 0;
  // Ends a top-level read: only white space may follow (text).
  virtual bool finish() = 0;

  virtual std::string take_error() = 0;
  // True when reading from text (positions, duplicate keys).
  virtual bool from_text() const = 0;
};

// Reads directly from UTF-8 text, without building a value tree.
class TextCursor final : public Cursor {
 public:
  explicit TextCursor(std::string_view text);
  bool read_string(std::string& out, std::string_view expected) override;
  bool read_bool(bool& out) override;
  bool read_number(Number& out, std::string_view expected) override;
  bool read_value(nlohmann::json& out) override;
  NullCheck take_null() override;
  bool begin_record(std::string_view expected, Shape& shape) override;
  bool next_key(std::string_view& key, bool& has) override;
  bool member_value() override;
  bool skip_member_value() override;
  bool end_object() override;
  bool next_element(bool& has) override;
  bool end_array() override;
  bool end_record_array() override;
  bool begin_list(std::size_t& hint, std::string_view expected = "a sequence") override;
  bool read_enum_name(std::string& out) override;
  bool finish_enum() override;
  bool fail(std::string message) override;
  bool finish() override;
  std::string take_error() override;
  bool from_text() const override { return true; }

  // Parses one value into a tree (used by parse()).
  bool parse_value(nlohmann::json& out);

 private:
  int peek() const { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1; }
  int skip_white_space();
  bool error_at(std::size_t index, std::string_view message);
  bool error(std::string_view message) { return error_at(index_, message); }
  bool peek_error(std::string_view message);
  bool parse_ident(std::string_view rest);
  bool parse_number(bool positive, std::size_t start, Number& out);
  bool parse_str(std::string_view& out);
  bool parse_escape(std::string& buffer);
  bool decode_hex_escape(unsigned& out);
  bool ignore_str();
  bool ignore_number();
  bool ignore_value();
  bool peek_invalid_type(std::string_view expected);
  bool parse_any(nlohmann::json& out);
  bool enter();
  bool key_error();
  bool has_next_element(bool& has);
  bool has_next_key(bool& has);
  bool object_colon();
  bool end_seq();
  bool end_map();

  std::string_view text_;
  std::size_t index_ = 0;
  // Entering a level past kMaxNesting fails with "recursion limit exceeded".
  int remaining_depth_ = static_cast<int>(kMaxNesting) + 1;
  // One flag per open array/object: whether its first element was read.
  std::vector<bool> first_;
  std::string scratch_;
  std::string error_;
  bool failed_ = false;
  bool enum_object_ = false;
};

// Reads from a parsed value tree; members are met in the tree's key order.
class ValueCursor final : public Cursor {
 public:
  explicit ValueCursor(const nlohmann::json& root);
  bool read_string(std::string& out, std::string_view expected) override;
  bool read_bool(bool& out) override;
  bool read_number(Number& out, std::string_view expected) override;
  bool read_value(nlohmann::json& out) override;
  NullCheck take_null() override;
  bool begin_record(std::string_view expected, Shape& shape) override;
  bool next_key(std::string_view& key, bool& has) override;
  bool member_value() override;
  bool skip_member_value() override;
  bool end_object() override;
  bool next_element(bool& has) override;
  bool end_array() override;
  bool end_record_array() override;
  bool begin_list(std::size_t& hint, std::string_view expected = "a sequence") override;
  bool read_enum_name(std::string& out) override;
  bool finish_enum() override;
  bool fail(std::string message) override;
  bool finish() override;
  std::string take_error() override;
  bool from_text() const override { return false; }

 private:
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator it;
    std::size_t index = 0;
  };
  const nlohmann::json* pending_;
  const nlohmann::json* enum_value_ = nullptr;
  std::vector<Frame> frames_;
  std::string error_;
  bool failed_ = false;
};

// "invalid type: <unexpected>, expected <expected>" for a value tree node.
std::string unexpected_text(const nlohmann::json& value);
std::string number_unexpected_text(const Number& n);

}  // namespace ql::json::detail
