// The scalar tokens of the text cursor (json/cursor.hpp): numbers and
// strings, read into values or skipped. The error texts and their
// positions follow the same contract as the rest of the cursor.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/text.hpp"
#include "json/codec.hpp"
#include "json/cursor.hpp"
#include "json/text_cursor_errors.hpp"

namespace ql::json::detail {
namespace {

// Returns -1 for anything that is not a hex digit; decode_hex_escape relies on that to spot bad
// input.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Called with index_ at the first digit (after any minus sign).
bool TextCursor::parse_number(bool positive, std::size_t start, Number& out) {
  // Reached by a lone `-`, whose sign the caller has already consumed.
  if (index_ >= text_.size()) return error(kEofValue);
  char first = text_[index_++];
  std::uint64_t significand = 0;
  bool is_float = false;
  if (first == '0') {
    // A leading zero must stand alone, so `01` is refused while `0` and `0.5` go on.
    if (is_digit(peek())) return peek_error(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(peek())) {
      auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
      // Tests for overflow before multiplying. For 18446744073709551615 the last step compares
      // 1844674407370955161 with (UINT64_MAX - 5) / 10, which is equal, so it fits. A final 6
      // lowers the bound by one and the number becomes a float. The remaining digits are still
      // consumed, as the value is then converted from the text.
      if (!is_float && significand > (UINT64_MAX - digit) / 10) is_float = true;
      if (!is_float) significand = significand * 10 + digit;
      ++index_;
    }
  } else {
    return error(kInvalidNumber);
  }
  if (peek() == '.') {
    is_float = true;
    ++index_;
    bool any = false;
    while (is_digit(peek())) {
      ++index_;
      any = true;
    }
    // A point needs a digit after it: `1.` at the end of the text is an early end, `1.x` an
    // invalid number.
    if (!any) return peek() < 0 ? peek_error(kEofValue) : peek_error(kInvalidNumber);
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++index_;
    if (peek() == '+' || peek() == '-') ++index_;
    if (index_ >= text_.size()) return error(kEofValue);
    if (!is_digit(static_cast<unsigned char>(text_[index_++]))) return error(kInvalidNumber);
    while (is_digit(peek())) ++index_;
  }
  if (!is_float) {
    if (positive) {
      out.kind = Number::Kind::unsigned_integer;
      out.u = significand;
    } else if (significand == 0) {
      // An integer can't hold negative zero, so `-0` becomes a float to keep its sign.
      out.kind = Number::Kind::floating;
      out.f = -0.0;
    } else if (significand <= (std::uint64_t{1} << 63)) {
      out.kind = Number::Kind::signed_integer;
      // The unsigned subtraction wraps, which also gives the right result for 2^63, the one
      // magnitude whose positive form has no int64 value. -9223372036854775808 stays an integer;
      // one lower becomes a float.
      out.i = static_cast<std::int64_t>(0 - significand);
    } else {
      out.kind = Number::Kind::floating;
      out.f = -static_cast<double>(significand);
    }
    return true;
  }
  double value = 0;
  const char* b = text_.data() + start;
  const char* e = text_.data() + index_;
  // Converts the whole token again from its first byte, minus sign included, rather than from
  // `significand`, which stops growing on overflow.
  auto [ptr, ec] = std::from_chars(b, e, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal magnitude.
    std::string_view num(b, static_cast<std::size_t>(e - b));
    // from_chars gives the same code for too large and too small and leaves `value` unset.
    // `magnitude` counts integer digits from the first nonzero one, or is minus the zeros right
    // after the point. `123e400` gives 3 + 400, above 0, and is an error; `0.001e-400` gives -2 -
    // 400 and becomes zero.
    long magnitude = 0;
    std::size_t i = num[0] == '-' ? 1 : 0;
    bool seen_nonzero = false;
    long leading_fraction_zeros = 0;
    bool in_fraction = false;
    for (; i < num.size() && num[i] != 'e' && num[i] != 'E'; ++i) {
      if (num[i] == '.') { in_fraction = true; continue; }
      if (!in_fraction) {
        if (num[i] != '0' || seen_nonzero) { seen_nonzero = true; ++magnitude; }
      } else if (!seen_nonzero) {
        if (num[i] == '0') ++leading_fraction_zeros;
        else seen_nonzero = true;
      }
    }
    if (!seen_nonzero) {
      value = 0;
    } else {
      if (magnitude == 0) magnitude = -leading_fraction_zeros;
      long exponent = 0;
      if (i < num.size()) {
        ++i;
        bool neg = false;
        if (num[i] == '+' || num[i] == '-') neg = num[i++] == '-';
        // The cap keeps a very long exponent from overflowing: 100000000 * 10 + 9 still fits where
        // long has 32 bits.
        for (; i < num.size(); ++i) exponent = std::min(exponent * 10 + (num[i] - '0'), 100000000L);
        if (neg) exponent = -exponent;
      }
      if (magnitude + exponent > 0) return error(kNumberOutOfRange);
      value = 0;
    }
    // A tiny negative number such as `-1e-400` keeps its sign as negative zero.
    if (!positive) value = -0.0;
  } else if (ec != std::errc() || !std::isfinite(value)) {
    return error(kNumberOutOfRange);
  }
  out.kind = Number::Kind::floating;
  out.f = value;
  return true;
}

bool TextCursor::decode_hex_escape(unsigned& out) {
  // The subtraction is unsigned and relies on index_ never being past the end. When fewer than
  // four bytes remain, reading moves to the end so that the error is placed there.
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return error(kEofString);
  }
  unsigned v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(text_[index_ + static_cast<std::size_t>(k)]);
    if (h < 0) ok = false;
    // All four bytes are consumed even when one is bad, so the error falls behind the whole group;
    // the clamp only keeps -1 out of the sum.
    v = v * 16 + static_cast<unsigned>(std::max(h, 0));
  }
  index_ += 4;
  if (!ok) return error(kInvalidEscape);
  out = v;
  return true;
}

// Called after a backslash.
bool TextCursor::parse_escape(std::string& buffer) {
  if (index_ >= text_.size()) return error(kEofString);
  char c = text_[index_++];
  switch (c) {
    case '"': buffer += '"'; return true;
    case '\\': buffer += '\\'; return true;
    case '/': buffer += '/'; return true;
    case 'b': buffer += '\b'; return true;
    case 'f': buffer += '\f'; return true;
    case 'n': buffer += '\n'; return true;
    case 'r': buffer += '\r'; return true;
    case 't': buffer += '\t'; return true;
    case 'u': break;
    default: return error(kInvalidEscape);
  }
  unsigned n = 0;
  if (!decode_hex_escape(n)) return false;
  // A low surrogate may only come second, so it is refused here before pairing is tried.
  if (n >= 0xDC00 && n <= 0xDFFF) return error(kLoneSurrogate);
  if (n < 0xD800 || n > 0xDBFF) {
    text::append_utf8(buffer, n);
    return true;
  }
  if (index_ >= text_.size()) return error(kEofString);
  if (text_[index_++] != '\\') return error(kUnexpectedEndOfHexEscape);
  if (index_ >= text_.size()) return error(kEofString);
  if (text_[index_++] != 'u') return error(kUnexpectedEndOfHexEscape);
  unsigned n2 = 0;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error(kLoneSurrogate);
  text::append_utf8(buffer, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// Called after the opening quote. The result views the text when the string
// holds no escape, else the scratch buffer.
bool TextCursor::parse_str(std::string_view& out) {
  // `start` marks the beginning of the run not yet copied. In `a\nb` the backslash sends `a` to
  // scratch_, parse_escape adds the newline, `start` moves to `b`, and the closing quote appends
  // that last run. A view of scratch_ lasts until the next string with an escape.
  std::size_t start = index_;
  bool copied = false;
  const char* data = text_.data();
  const std::size_t n = text_.size();
  for (;;) {
    while (index_ < n) {
      auto c = static_cast<unsigned char>(data[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == n) return error(kEofString);
    char c = data[index_];
    if (c == '"') {
      std::string_view piece(data + start, index_ - start);
      ++index_;
      if (copied) {
        scratch_.append(piece);
        out = scratch_;
      } else {
        out = piece;
      }
      // The byte scan lets everything from 0x80 up through, so the encoding is checked once on the
      // finished string, after the closing quote is consumed.
      if (!text::is_valid_utf8(out)) return error(kInvalidCodePoint);
      return true;
    }
    if (c == '\\') {
      if (!copied) {
        scratch_.clear();
        copied = true;
      }
      scratch_.append(data + start, index_ - start);
      ++index_;
      if (!parse_escape(scratch_)) return false;
      start = index_;
      continue;
    }
    ++index_;
    return error(kControlCharacter);
  }
}

bool TextCursor::ignore_str() {
  const std::size_t n = text_.size();
  for (;;) {
    while (index_ < n) {
      auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == n) return error(kEofString);
    char c = text_[index_];
    if (c == '"') {
      ++index_;
      return true;
    }
    if (c != '\\') return error(kControlCharacter);
    ++index_;
    if (index_ >= n) return error(kEofString);
    char e = text_[index_++];
    switch (e) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': {
        unsigned ignored = 0;
        if (!decode_hex_escape(ignored)) return false;
        break;
      }
      default: return error(kInvalidEscape);
    }
  }
}

// Follows parse_number's grammar but computes nothing, so `1e999` is skipped without a range
// error. Where the text ends inside a number it reports kInvalidNumber, not kEofValue.
bool TextCursor::ignore_number() {
  if (index_ >= text_.size()) return error(kInvalidNumber);
  char first = text_[index_++];
  if (first == '0') {
    if (is_digit(peek())) return peek_error(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) ++index_;
  } else {
    return error(kInvalidNumber);
  }
  if (peek() == '.') {
    ++index_;
    bool any = false;
    while (is_digit(peek())) {
      ++index_;
      any = true;
    }
    if (!any) return peek_error(kInvalidNumber);
  }
  if (peek() == 'e' || peek() == 'E') {
    ++index_;
    if (peek() == '+' || peek() == '-') ++index_;
    if (index_ >= text_.size() || !is_digit(static_cast<unsigned char>(text_[index_++])))
      return error(kInvalidNumber);
    while (is_digit(peek())) ++index_;
  }
  return true;
}

}  // namespace ql::json::detail
