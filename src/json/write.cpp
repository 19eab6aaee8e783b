// JSON output. Floats use the shortest digits that read back as the same
// double, laid out as: a whole number below 1e16 with ".0", a plain decimal
// down to 1e-5, otherwise mantissa and exponent ("1e21", "1.5e-7").

#include "json/write.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/text.hpp"

namespace ql::json {

void append_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // to_chars without a precision gives the shortest digits that round-trip, for example "1.5e+03"
  // for 1500; the longest result, with sign and exponent, fits easily in 64 bytes.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  // k is the number of zeros missing before the decimal point: 1500 has digits "15", exponent 3,
  // kk 4 and k 2, giving "1500.0". A negative k means that some digits belong after the point.
  const int k = kk - length;
  if (negative) out += '-';
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 1e-5 has kk -4 and becomes "0.00001"; 1e-6 has kk -5 and falls to the exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

double float_as_shortest_double(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  char buf[64];
  // The float overload picks the shortest digits for 32 bits; one byte is held back for the
  // terminator strtod needs.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, value);
  if (ec != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

std::string format_float(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

// Copies the text in runs: start marks the first byte not yet written, and a run is flushed only
// when a byte must be replaced, and once more at the end.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A text from outside (a file name, a peer's reply) may
      // hold bytes that are not UTF-8; written as they are, the result would
      // not be JSON at all. Each malformed byte becomes U+FFFD.
      std::size_t next = i;
      // A genuine U+FFFD in the text decodes to the same value as a malformed byte, but its
      // encoding is three bytes long, so the length tells them apart.
      if (ql::text::decode_utf8(text, next) != 0xFFFD || next - i == 3) {
        // The loop's own increment then lands on the next character.
        i = next - 1;
        continue;
      }
      out.append(text, start, i - start);
      start = i + 1;
      out += "\xEF\xBF\xBD";
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Only control characters below 0x20 get here, so the upper two of the four hex digits are
        // zero and 0x1F ends in "1f".
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, start);
  out += '"';
}

void Writer::newline() {
  out_ += '\n';
  out_.append(static_cast<std::size_t>(depth_ * indent_), ' ');
}

// Runs before every value, including an opening bracket, and writes the separator. A value after a
// key needs none because key() has written it; at depth 0 has_items_ is empty and must not be
// read.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = 1;
  if (indent_) newline();
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void Writer::integer(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::number(double v) {
  before_value();
  append_float(out_, v);
}

void Writer::f32(float v) { number(float_as_shortest_double(v)); }

void Writer::string(std::string_view v) {
  before_value();
  append_quoted(out_, v);
}

void Writer::begin_object() {
  // Comes before the push, since the comma concerns the enclosing container.
  before_value();
  out_ += '{';
  ++depth_;
  has_items_.push_back(0);
}

// Needs an open object, as it reads that object's entry in has_items_. Sets after_key_ so that the
// value which follows gets no comma or line of its own.
void Writer::key(std::string_view k) {
  if (has_items_.back()) out_ += ',';
  has_items_.back() = 1;
  if (indent_) newline();
  append_quoted(out_, k);
  out_ += indent_ ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  // Lowered before newline() so that the closing brace lines up with the parent's indentation.
  --depth_;
  bool had = has_items_.back();
  has_items_.pop_back();
  if (indent_ && had) newline();
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  ++depth_;
  has_items_.push_back(0);
}

void Writer::end_array() {
  --depth_;
  bool had = has_items_.back();
  has_items_.pop_back();
  if (indent_ && had) newline();
  out_ += ']';
}

// Walks the tree through the public calls, so separators and indentation match streamed output. It
// recurses once per nesting level, so stack use grows with the depth of the tree.
template <class J>
void Writer::tree(const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: null(); break;
    case nlohmann::json::value_t::boolean: boolean(v.template get<bool>()); break;
    case nlohmann::json::value_t::number_integer: integer(v.template get<std::int64_t>()); break;
    // Kept apart from signed integers, since values above the int64_t maximum would not fit there.
    case nlohmann::json::value_t::number_unsigned: unsigned_integer(v.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: number(v.template get<double>()); break;
    case nlohmann::json::value_t::string: string(v.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array:
      begin_array();
      for (const auto& e : v) tree(e);
      end_array();
      break;
    case nlohmann::json::value_t::object:
      begin_object();
      for (auto it = v.cbegin(); it != v.cend(); ++it) {
        key(it.key());
        tree(it.value());
      }
      end_object();
      break;
    // JSON has no binary type, so the bytes become an array of numbers.
    case nlohmann::json::value_t::binary:
      begin_array();
      for (auto b : v.get_binary()) unsigned_integer(b);
      end_array();
      break;
  }
}

void Writer::value(const nlohmann::json& v) { tree(v); }
void Writer::value(const nlohmann::ordered_json& v) { tree(v); }

std::string write_value(const nlohmann::json& v) {
  std::string out;
  Writer(out).value(v);
  return out;
}
std::string write_value(const nlohmann::ordered_json& v) {
  std::string out;
  Writer(out).value(v);
  return out;
}
std::string write_value_pretty(const nlohmann::json& v) {
  std::string out;
  Writer(out, 2).value(v);
  return out;
}
std::string write_value_pretty(const nlohmann::ordered_json& v) {
  std::string out;
  Writer(out, 2).value(v);
  return out;
}

}  // namespace ql::json
