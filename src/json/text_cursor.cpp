// Reading JSON text token by token. Error texts and the positions they carry
// are part of the contract with the front end and the cloud callers: every
// error names the line (from 1) and the column (bytes of that line read so
// far) where reading stopped.
//
// This file holds the cursor's errors and its walk through arrays and
// objects; text_cursor_scalars.cpp reads the numbers and strings.

#include <algorithm>
#include <string>

#include "json/codec.hpp"
#include "json/cursor.hpp"
#include "json/text_cursor_errors.hpp"

namespace ql::json::detail {
namespace {

// Would the text at `p` start a JSON value other than a string?
bool starts_non_string_value(std::string_view rest) {
  // The literals are matched as whole words, so a cut-off `nul` counts as no value and key_error
  // then asks for a quote.
  if (rest.empty()) return false;
  char c = rest[0];
  if (c == '-' || c == '[' || c == '{' || (c >= '0' && c <= '9')) return true;
  return rest.starts_with("true") || rest.starts_with("false") || rest.starts_with("null");
}

}  // namespace

// first_ holds one flag per container opened by enter, and end_seq, end_map or finish_enum takes
// it off again.
TextCursor::TextCursor(std::string_view text) : text_(text) { first_.reserve(16); }

// The first error wins: once failed_ is set, later calls leave the text and position alone. It
// returns false in both cases, so callers can write `return error_at(...)`.
bool TextCursor::error_at(std::size_t index, std::string_view message) {
  if (failed_) return false;
  index = std::min(index, text_.size());
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  if (index > 0) {
    auto prefix = text_.substr(0, index);
    auto nl = prefix.rfind('\n');
    if (nl != std::string_view::npos) {
      start_of_line = nl + 1;
      line = 1 + static_cast<std::size_t>(std::count(prefix.begin(), prefix.begin() + static_cast<long>(nl) + 1, '\n'));
    }
  }
  error_.assign(message);
  error_ += " at line ";
  error_ += std::to_string(line);
  error_ += " column ";
  error_ += std::to_string(index - start_of_line);
  failed_ = true;
  return false;
}

// For a byte that was looked at but not consumed: the extra 1 counts it in the column, and the
// clamp keeps an error at the end of the text from pointing past it.
bool TextCursor::peek_error(std::string_view message) { return error_at(std::min(text_.size(), index_ + 1), message); }

bool TextCursor::fail(std::string message) { return error_at(index_, message); }

// Only the text is moved out. failed_ stays set, so finish still returns false and no later error
// is recorded.
std::string TextCursor::take_error() { return std::move(error_); }

// Returns the next byte without consuming it, or -1 at the end of the text. The cast to unsigned
// char keeps bytes from 0x80 up positive, so they can't be mistaken for the end.
int TextCursor::skip_white_space() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') ++index_;
    else return static_cast<unsigned char>(c);
  }
  return -1;
}

// The caller has matched and consumed the first letter. Each byte is consumed before it is
// compared, so reading stops just past a wrong one. What follows the word is not checked here: the
// `x` of `nullx` is left for the next structural check to reject.
bool TextCursor::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) return error(kEofValue);
    char c = text_[index_++];
    if (c != expected) return error(kExpectedIdent);
  }
  return true;
}

// Tells a value in key position, as in `{1:2}`, from a byte that starts no value at all, as in
// `{,`.
bool TextCursor::key_error() {
  return peek_error(starts_non_string_value(text_.substr(index_)) ? kKeyMustBeString : kExpectedQuote);
}

// Skips one value of any depth without building it and without a nesting
// limit (nothing is kept, so nothing grows but a byte per open level).
bool TextCursor::ignore_value() {
  // `enclosing` is the innermost open bracket and `stack` holds those outside it. In `[1,{"a":2}]`
  // the `{` pushes `[`; closing the object pops `[` back into `frame`, and the last `]` finds the
  // stack empty and ends the skip. Neither first_ nor remaining_depth_ is touched.
  std::string stack;
  int enclosing = 0;
  for (;;) {
    int peek_c = skip_white_space();
    if (peek_c < 0) return peek_error(kEofValue);
    int frame = 0;
    switch (peek_c) {
      case 'n': ++index_; if (!parse_ident("ull")) return false; break;
      case 't': ++index_; if (!parse_ident("rue")) return false; break;
      case 'f': ++index_; if (!parse_ident("alse")) return false; break;
      case '-': ++index_; if (!ignore_number()) return false; break;
      case '"': ++index_; if (!ignore_str()) return false; break;
      case '[':
      case '{':
        // The outermost bracket has nothing around it and pushes nothing, which is why an empty
        // stack at a closing bracket means the whole value is done.
        if (enclosing) stack.push_back(static_cast<char>(enclosing));
        enclosing = 0;
        ++index_;
        frame = peek_c;
        break;
      default:
        if (is_digit(peek_c)) {
          if (!ignore_number()) return false;
          break;
        }
        return peek_error(kExpectedValue);
    }
    // A comma is accepted only after a complete value. Straight after an opening bracket it is
    // false, so `[,` falls through to the value switch and fails there.
    bool accept_comma;
    if (frame) {
      accept_comma = false;
    } else if (enclosing) {
      frame = enclosing;
      enclosing = 0;
      accept_comma = true;
    } else if (!stack.empty()) {
      frame = static_cast<unsigned char>(stack.back());
      stack.pop_back();
      accept_comma = true;
    } else {
      // A scalar with no bracket around it is the whole value.
      return true;
    }
    for (;;) {
      int c = skip_white_space();
      if (c == ',' && accept_comma) {
        ++index_;
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        ++index_;
        if (stack.empty()) return true;
        // The container just closed is itself a finished value of the one around it, so the loop
        // goes on with that one and may now meet a comma or another closing bracket.
        frame = static_cast<unsigned char>(stack.back());
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      // After an opening bracket, any other byte must begin the first element or key, and the code
      // below judges it. After a value, it is a missing separator.
      if (c >= 0) {
        if (accept_comma) return peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
        break;
      }
      return peek_error(frame == '[' ? kEofList : kEofObject);
    }
    // In an object the key and colon are skipped here, so the outer loop only ever has to deal
    // with values.
    if (frame == '{') {
      int c = skip_white_space();
      if (c < 0) return peek_error(kEofObject);
      if (c != '"') return key_error();
      ++index_;
      if (!ignore_str()) return false;
      c = skip_white_space();
      if (c < 0) return peek_error(kEofObject);
      if (c != ':') return peek_error(kExpectedColon);
      ++index_;
    }
    enclosing = frame;
  }
}

// Call it with index_ on the first byte of a value. Scalars are read in full so that the message
// can describe them, and a malformed one reports its own error instead. Arrays and objects are
// only named, with the bracket left unread: `[` given to read_bool yields "invalid type: sequence,
// expected a boolean".
bool TextCursor::peek_invalid_type(std::string_view expected) {
  int c = peek();
  std::string unexpected;
  switch (c) {
    case 'n':
      ++index_;
      if (!parse_ident("ull")) return false;
      unexpected = "null";
      break;
    case 't':
      ++index_;
      if (!parse_ident("rue")) return false;
      unexpected = "boolean `true`";
      break;
    case 'f':
      ++index_;
      if (!parse_ident("alse")) return false;
      unexpected = "boolean `false`";
      break;
    case '"': {
      ++index_;
      std::string_view s;
      if (!parse_str(s)) return false;
      unexpected = unexpected_text(nlohmann::json(std::string(s)));
      break;
    }
    case '[': unexpected = "sequence"; break;
    case '{': unexpected = "map"; break;
    default: {
      if (c == '-' || is_digit(c)) {
        std::size_t start = index_;
        bool positive = c != '-';
        if (!positive) ++index_;
        Number n;
        if (!parse_number(positive, start, n)) return false;
        unexpected = number_unexpected_text(n);
        break;
      }
      return peek_error(kExpectedValue);
    }
  }
  std::string message = "invalid type: ";
  message += unexpected;
  message += ", expected ";
  message += expected;
  return error(message);
}

// Opens an array or object whose bracket is the next byte. The count is lowered before the test,
// so with 3 remaining two nested containers open and the third fails. Each success must be matched
// by end_seq, end_map or finish_enum, which give the level back and pop the flag.
bool TextCursor::enter() {
  if (--remaining_depth_ == 0) return peek_error(kRecursionLimit);
  ++index_;
  first_.push_back(true);
  return true;
}

// After `has` comes back true the caller must read or skip exactly one element before asking
// again, as the next call expects a comma or `]`. On false the `]` stays unread for end_seq.
bool TextCursor::has_next_element(bool& has) {
  int c = skip_white_space();
  if (c == ']') {
    has = false;
    return true;
  }
  if (c < 0) return peek_error(kEofList);
  if (c == ',' && !first_.back()) {
    ++index_;
    // The separator is consumed before looking on, so that a `]` right behind it can be reported
    // as a trailing comma.
    c = skip_white_space();
  } else if (first_.back()) {
    // Nothing is consumed for the first element. A leading comma, as in `[,1]`, therefore passes
    // with `has` true and is refused by whatever reads the element.
    first_.back() = false;
  } else {
    return peek_error(kExpectedListCommaOrEnd);
  }
  if (c == ']') return peek_error(kTrailingComma);
  if (c < 0) return peek_error(kEofValue);
  has = true;
  return true;
}

// Follows has_next_element's comma rules, but also requires a quote. That quote is left unread, so
// the caller must step over it before parse_str; a closing `}` is left for end_map.
bool TextCursor::has_next_key(bool& has) {
  int c = skip_white_space();
  if (c == '}') {
    has = false;
    return true;
  }
  if (c < 0) return peek_error(kEofObject);
  if (c == ',' && !first_.back()) {
    ++index_;
    c = skip_white_space();
  } else if (first_.back()) {
    first_.back() = false;
  } else {
    return peek_error(kExpectedObjectCommaOrEnd);
  }
  if (c == '"') {
    has = true;
    return true;
  }
  if (c == '}') return peek_error(kTrailingComma);
  if (c < 0) return peek_error(kEofValue);
  return key_error();
}

bool TextCursor::object_colon() {
  int c = skip_white_space();
  if (c == ':') {
    ++index_;
    return true;
  }
  if (c < 0) return peek_error(kEofObject);
  return peek_error(kExpectedColon);
}

// Also catches callers that stop before the array does. The comma is consumed to see what lies
// behind it: `,]` is a trailing comma, while `,3]` means more elements than were asked for.
bool TextCursor::end_seq() {
  int c = skip_white_space();
  if (c == ']') {
    ++index_;
    ++remaining_depth_;
    first_.pop_back();
    return true;
  }
  if (c == ',') {
    ++index_;
    c = skip_white_space();
    return peek_error(c == ']' ? kTrailingComma : kTrailingCharacters);
  }
  if (c < 0) return peek_error(kEofList);
  return peek_error(kTrailingCharacters);
}

bool TextCursor::end_map() {
  int c = skip_white_space();
  if (c == '}') {
    ++index_;
    ++remaining_depth_;
    first_.pop_back();
    return true;
  }
  if (c == ',') return peek_error(kTrailingComma);
  if (c < 0) return peek_error(kEofObject);
  return peek_error(kTrailingCharacters);
}

bool TextCursor::read_string(std::string& out, std::string_view expected) {
  int c = skip_white_space();
  if (c < 0) return peek_error(kEofValue);
  if (c != '"') return peek_invalid_type(expected);
  ++index_;
  std::string_view s;
  if (!parse_str(s)) return false;
  // The copy is needed because `s` may view scratch_, which the next string with an escape
  // overwrites.
  out.assign(s);
  return true;
}

bool TextCursor::read_bool(bool& out) {
  int c = skip_white_space();
  if (c < 0) return peek_error(kEofValue);
  if (c == 't') {
    ++index_;
    // `out` is set before the rest of the word is checked, so it means nothing when the call
    // returns false.
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++index_;
    out = false;
    return parse_ident("alse");
  }
  return peek_invalid_type("a boolean");
}

bool TextCursor::read_number(Number& out, std::string_view expected) {
  int c = skip_white_space();
  if (c < 0) return peek_error(kEofValue);
  // `start` is taken before the minus sign, because parse_number converts a float from its full
  // text.
  std::size_t start = index_;
  if (c == '-') {
    ++index_;
    return parse_number(false, start, out);
  }
  if (is_digit(c)) return parse_number(true, start, out);
  return peek_invalid_type(expected);
}

// Builds a value by recursion. Each level passes through enter, so the depth limit also bounds the
// call stack. On failure `out` may hold a partly built value.
bool TextCursor::parse_any(nlohmann::json& out) {
  int c = skip_white_space();
  if (c < 0) return peek_error(kEofValue);
  switch (c) {
    case 'n': ++index_; out = nullptr; return parse_ident("ull");
    case 't': ++index_; out = true; return parse_ident("rue");
    case 'f': ++index_; out = false; return parse_ident("alse");
    case '"': {
      ++index_;
      std::string_view s;
      if (!parse_str(s)) return false;
      out = std::string(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      out = nlohmann::json::array();
      for (;;) {
        bool has = false;
        if (!has_next_element(has)) return false;
        if (!has) break;
        nlohmann::json element;
        if (!parse_any(element)) return false;
        out.push_back(std::move(element));
      }
      return end_seq();
    }
    case '{': {
      if (!enter()) return false;
      out = nlohmann::json::object();
      std::string key;
      for (;;) {
        bool has = false;
        if (!has_next_key(has)) return false;
        if (!has) break;
        // Steps over the opening quote that has_next_key left in place.
        ++index_;
        std::string_view k;
        if (!parse_str(k)) return false;
        // The key must be copied before its value is parsed, as an escaped string inside the value
        // would reuse the scratch buffer.
        key.assign(k);
        if (!object_colon()) return false;
        nlohmann::json value;
        if (!parse_any(value)) return false;
        // With duplicate keys the last value wins: `{"a":1,"a":2}` gives 2.
        out[key] = std::move(value);
      }
      return end_map();
    }
    default: {
      if (c == '-' || is_digit(c)) {
        std::size_t start = index_;
        if (c == '-') ++index_;
        Number n;
        if (!parse_number(c != '-', start, n)) return false;
        // Keeps the number's kind in the JSON value: 5 is stored unsigned, -5 signed and 5.0 as
        // floating.
        switch (n.kind) {
          case Number::Kind::unsigned_integer: out = n.u; break;
          case Number::Kind::signed_integer: out = n.i; break;
          case Number::Kind::floating: out = n.f; break;
        }
        return true;
      }
      return peek_error(kExpectedValue);
    }
  }
}

bool TextCursor::read_value(nlohmann::json& out) { return parse_any(out); }

bool TextCursor::parse_value(nlohmann::json& out) { return parse_any(out); }

// An `n` can only begin `null`, so anything else after it is an error. On not_null just the white
// space has been consumed, and the value can still be read normally.
NullCheck TextCursor::take_null() {
  if (skip_white_space() != 'n') return NullCheck::not_null;
  ++index_;
  return parse_ident("ull") ? NullCheck::null : NullCheck::error;
}

// A record may come as an object or as an array. `shape` tells the caller whether to go on with
// next_key and end_object or with next_element and end_record_array.
bool TextCursor::begin_record(std::string_view expected, Shape& shape) {
  int c = skip_white_space();
  if (c < 0) return peek_error(kEofValue);
  if (c == '{') {
    shape = Shape::object;
    return enter();
  }
  if (c == '[') {
    shape = Shape::array;
    return enter();
  }
  return peek_invalid_type(expected);
}

// The key may view the scratch buffer, so use or copy it before reading another string. When `has`
// is true, follow with member_value or skip_member_value to get past the colon; when false, `key`
// is untouched and end_object comes next.
bool TextCursor::next_key(std::string_view& key, bool& has) {
  if (!has_next_key(has)) return false;
  if (!has) return true;
  ++index_;
  return parse_str(key);
}

bool TextCursor::member_value() { return object_colon(); }

bool TextCursor::skip_member_value() { return object_colon() && ignore_value(); }

bool TextCursor::end_object() { return end_map(); }

bool TextCursor::next_element(bool& has) { return has_next_element(has); }

bool TextCursor::end_array() { return end_seq(); }

bool TextCursor::end_record_array() { return end_seq(); }

bool TextCursor::begin_list(std::size_t& hint, std::string_view expected) {
  // The text doesn't tell the number of elements in advance, so the hint is 0.
  hint = 0;
  int c = skip_white_space();
  if (c < 0) return peek_error(kEofValue);
  if (c == '[') return enter();
  return peek_invalid_type(expected);
}

// Accepts `"name"` or `{"name": null}`. enum_object_ records the second form, whose brace is still
// open on return, so finish_enum must follow before anything else is read.
bool TextCursor::read_enum_name(std::string& out) {
  enum_object_ = false;
  int c = skip_white_space();
  if (c < 0) return peek_error(kEofValue);
  if (c == '"') {
    ++index_;
    std::string_view s;
    if (!parse_str(s)) return false;
    out.assign(s);
    return true;
  }
  if (c != '{') return peek_error(kExpectedValue);
  if (!enter()) return false;
  enum_object_ = true;
  return read_string(out, "variant identifier");
}

// Does nothing for the plain string form. For the object form it requires the colon, a `null` and
// the closing brace, then gives back the level that enter took.
bool TextCursor::finish_enum() {
  if (!enum_object_) return true;
  enum_object_ = false;
  if (!object_colon()) return false;
  int c = skip_white_space();
  if (c < 0) return peek_error(kEofValue);
  if (c != 'n') return peek_invalid_type("unit");
  ++index_;
  if (!parse_ident("ull")) return false;
  c = skip_white_space();
  if (c == '}') {
    ++index_;
    ++remaining_depth_;
    first_.pop_back();
    return true;
  }
  if (c < 0) return error(kEofObject);
  return error(kExpectedValue);
}

// Call it once the top-level value is read: only white space may remain. An earlier error is kept
// as it was.
bool TextCursor::finish() {
  if (failed_) return false;
  if (skip_white_space() >= 0) return peek_error(kTrailingCharacters);
  return true;
}

}  // namespace ql::json::detail
