// Reading records from a parsed value tree. Members are met in the tree's
// own order (ascending key bytes), so a repeated key was already reduced to
// its last value and errors carry no position.

#include "json/codec.hpp"
#include "json/cursor.hpp"

namespace ql::json::detail {

// Keeps a pointer to root, not a copy, so the tree must outlive the cursor. pending_ is the value
// the next read looks at; frames_ holds one entry per open object or array.
ValueCursor::ValueCursor(const nlohmann::json& root) : pending_(&root) { frames_.reserve(16); }

// Keeps the first error and ignores later ones. The result is false in both cases, so a reader can
// return it directly.
bool ValueCursor::fail(std::string message) {
  if (failed_) return false;
  error_ = std::move(message);
  failed_ = true;
  return false;
}

std::string ValueCursor::take_error() { return std::move(error_); }

namespace {
std::string type_error(const nlohmann::json& found, std::string_view expected) {
  std::string m = "invalid type: ";
  m += unexpected_text(found);
  m += ", expected ";
  m += expected;
  return m;
}
}  // namespace

bool ValueCursor::read_string(std::string& out, std::string_view expected) {
  if (!pending_->is_string()) return fail(type_error(*pending_, expected));
  out = pending_->get_ref<const std::string&>();
  return true;
}

bool ValueCursor::read_bool(bool& out) {
  if (!pending_->is_boolean()) return fail(type_error(*pending_, "a boolean"));
  out = pending_->get<bool>();
  return true;
}

// A non-negative integer is reported as unsigned even when the tree stores it as signed, so
// callers meet signed_integer only for negatives: 5 arrives in u, -5 in i.
bool ValueCursor::read_number(Number& out, std::string_view expected) {
  const auto& v = *pending_;
  switch (v.type()) {
    case nlohmann::json::value_t::number_unsigned:
      out.kind = Number::Kind::unsigned_integer;
      out.u = v.get<std::uint64_t>();
      return true;
    case nlohmann::json::value_t::number_integer: {
      auto i = v.get<std::int64_t>();
      if (i >= 0) {
        out.kind = Number::Kind::unsigned_integer;
        out.u = static_cast<std::uint64_t>(i);
      } else {
        out.kind = Number::Kind::signed_integer;
        out.i = i;
      }
      return true;
    }
    case nlohmann::json::value_t::number_float:
      out.kind = Number::Kind::floating;
      out.f = v.get<double>();
      return true;
    default:
      return fail(type_error(v, expected));
  }
}

bool ValueCursor::read_value(nlohmann::json& out) {
  out = *pending_;
  return true;
}

NullCheck ValueCursor::take_null() { return pending_->is_null() ? NullCheck::null : NullCheck::not_null; }

// Opens an object or an array, and shape tells the caller whether to go on with next_key or
// next_element. Nothing is pushed on a type error, so no end call is due then.
bool ValueCursor::begin_record(std::string_view expected, Shape& shape) {
  const auto& v = *pending_;
  if (v.is_object()) {
    shape = Shape::object;
    frames_.push_back(Frame{&v, v.cbegin(), 0});
    return true;
  }
  if (v.is_array()) {
    shape = Shape::array;
    frames_.push_back(Frame{&v, v.cbegin(), 0});
    return true;
  }
  return fail(type_error(v, expected));
}

// Makes the member's value pending and moves the iterator past it at once, so a value left unread
// is simply skipped. key is a view into the tree's own string.
bool ValueCursor::next_key(std::string_view& key, bool& has) {
  Frame& f = frames_.back();
  if (f.it == f.container->cend()) {
    has = false;
    return true;
  }
  key = f.it.key();
  pending_ = &f.it.value();
  ++f.it;
  has = true;
  return true;
}

// next_key has already made the value pending, so there is nothing to step over.
bool ValueCursor::member_value() { return true; }

bool ValueCursor::skip_member_value() { return true; }

bool ValueCursor::end_object() {
  frames_.pop_back();
  return true;
}

bool ValueCursor::next_element(bool& has) {
  Frame& f = frames_.back();
  if (f.index >= f.container->size()) {
    has = false;
    return true;
  }
  pending_ = &(*f.container)[f.index++];
  has = true;
  return true;
}

bool ValueCursor::end_array() {
  frames_.pop_back();
  return true;
}

// Closes a record given as an array and refuses leftovers: with two of three elements taken, index
// is 2 and the error names length 3. The frame stays open on failure.
bool ValueCursor::end_record_array() {
  Frame& f = frames_.back();
  if (f.index < f.container->size())
    return fail("invalid length " + std::to_string(f.container->size()) + ", expected fewer elements in array");
  frames_.pop_back();
  return true;
}

bool ValueCursor::begin_list(std::size_t& hint, std::string_view expected) {
  const auto& v = *pending_;
  if (!v.is_array()) return fail(type_error(v, expected));
  hint = v.size();
  frames_.push_back(Frame{&v, v.cbegin(), 0});
  return true;
}

bool ValueCursor::read_enum_name(std::string& out) {
  // Cleared first so that finish_enum cannot see the payload of an earlier enum.
  enum_value_ = nullptr;
  const auto& v = *pending_;
  if (v.is_string()) {
    out = v.get_ref<const std::string&>();
    return true;
  }
  if (v.is_object()) {
    if (v.size() != 1) return fail("invalid value: map, expected map with a single key");
    out = v.begin().key();
    enum_value_ = &v.begin().value();
    return true;
  }
  return fail(type_error(v, "string or map"));
}

// Accepts a bare name or a null payload: "a" and {"a":null} pass, {"a":1} fails.
bool ValueCursor::finish_enum() {
  if (enum_value_ == nullptr) return true;
  const auto* value = enum_value_;
  enum_value_ = nullptr;
  if (!value->is_null()) return fail(type_error(*value, "unit"));
  return true;
}

bool ValueCursor::finish() { return !failed_; }

}  // namespace ql::json::detail
