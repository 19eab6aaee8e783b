/*
 * Defines cursor, writer, date, UUID, text and argument functions of ql::json with fixed results.
 * Cursor reads record an error and return false, functions returning a Result fail, and the others
 * give an empty, zero, false or null value, hand back their argument, or do nothing. The only
 * state that changes is the error text and flag inside a cursor: fail() sets both, and
 * take_error() returns the text. The four argument helpers, payload_member among them, have the
 * same signatures as those in command_args.cpp, so one program can link only one of the two files.
 */
#include "json/codec.hpp"
#include "json/command_args.hpp"
#include "json/text.hpp"
#include "json/uuid.hpp"
#include "json/value_rules.hpp"

namespace ql::json {
namespace detail {
// Inside a cursor member the unqualified fail finds the class's own fail(), which records the
// message and returns false. That fits only members returning bool, so take_null() is written out
// by hand. Parameters are unnamed and outputs keep the values the caller gave them.
#define STUB(sig) sig { return fail("not implemented yet"); }
// Keeps a view and not a copy, so the characters must outlive the cursor.
TextCursor::TextCursor(std::string_view text) : text_(text) {}
STUB(bool TextCursor::read_string(std::string&, std::string_view))
STUB(bool TextCursor::read_bool(bool&))
STUB(bool TextCursor::read_number(Number&, std::string_view))
STUB(bool TextCursor::read_value(nlohmann::json&))
NullCheck TextCursor::take_null() { return NullCheck::error; }
STUB(bool TextCursor::begin_record(std::string_view, Shape&))
STUB(bool TextCursor::next_key(std::string_view&, bool&))
STUB(bool TextCursor::member_value())
STUB(bool TextCursor::skip_member_value())
STUB(bool TextCursor::end_object())
STUB(bool TextCursor::next_element(bool&))
STUB(bool TextCursor::end_array())
STUB(bool TextCursor::end_record_array())
STUB(bool TextCursor::begin_list(std::size_t&))
STUB(bool TextCursor::read_enum_name(std::string&))
STUB(bool TextCursor::finish_enum())
bool TextCursor::fail(std::string m) { error_ = std::move(m); failed_ = true; return false; }
STUB(bool TextCursor::finish())
std::string TextCursor::take_error() { return error_; }
STUB(bool TextCursor::parse_value(nlohmann::json&))
ValueCursor::ValueCursor(const nlohmann::json& root) : pending_(&root) {}
STUB(bool ValueCursor::read_string(std::string&, std::string_view))
STUB(bool ValueCursor::read_bool(bool&))
STUB(bool ValueCursor::read_number(Number&, std::string_view))
STUB(bool ValueCursor::read_value(nlohmann::json&))
NullCheck ValueCursor::take_null() { return NullCheck::error; }
STUB(bool ValueCursor::begin_record(std::string_view, Shape&))
STUB(bool ValueCursor::next_key(std::string_view&, bool&))
STUB(bool ValueCursor::member_value())
STUB(bool ValueCursor::skip_member_value())
STUB(bool ValueCursor::end_object())
STUB(bool ValueCursor::next_element(bool&))
STUB(bool ValueCursor::end_array())
STUB(bool ValueCursor::end_record_array())
STUB(bool ValueCursor::begin_list(std::size_t&))
STUB(bool ValueCursor::read_enum_name(std::string&))
STUB(bool ValueCursor::finish_enum())
bool ValueCursor::fail(std::string m) { error_ = std::move(m); failed_ = true; return false; }
STUB(bool ValueCursor::finish())
std::string ValueCursor::take_error() { return error_; }
#undef STUB
// A free function has no fail() member to find, so this and the next three call the cursor's own.
// The call is virtual: the message lands in whichever cursor was passed, and the output arguments
// are not written.
bool integer_from(Cursor& c, const Number&, std::string_view, std::int64_t, std::uint64_t, std::int64_t&, std::uint64_t&) { return c.fail("not implemented yet"); }
bool read_timestamp(Cursor& c, SystemTime&) { return c.fail("not implemented yet"); }
bool read_enum_index(Cursor& c, std::string_view, const std::vector<std::string_view>&, std::size_t&) { return c.fail("not implemented yet"); }
bool read_tagged(Cursor& c, std::string_view, std::string_view, const std::vector<std::string_view>&, std::size_t&, nlohmann::json&) { return c.fail("not implemented yet"); }
// Zero for any pair of counts, so a caller that passes the result to reserve() asks for no
// storage.
std::size_t reserve_count(std::size_t, std::size_t) { return 0; }
std::string unexpected_text(const nlohmann::json&) { return {}; }
std::string number_unexpected_text(const Number&) { return {}; }
}  // namespace detail
std::string unknown_variant_text(std::string_view, const std::vector<std::string_view>&) { return {}; }
std::string array_form_text(std::string_view, std::size_t) { return {}; }
// Outside the cursor classes, fail names a free function whose result converts to a failed Result;
// no cursor state is involved.
Result<nlohmann::json> parse(std::string_view) { return fail("not implemented yet"); }
std::string format_float(double) { return {}; }
void append_float(std::string&, double) {}
void append_quoted(std::string&, std::string_view) {}
// The Writer members from here to the two value() overloads leave the writer as it was, so the
// order and nesting of begin and end calls have no effect on it.
void Writer::null() {}
void Writer::boolean(bool) {}
void Writer::integer(std::int64_t) {}
void Writer::unsigned_integer(std::uint64_t) {}
void Writer::number(double) {}
void Writer::string(std::string_view) {}
void Writer::begin_object() {}
void Writer::key(std::string_view) {}
void Writer::end_object() {}
void Writer::begin_array() {}
void Writer::end_array() {}
void Writer::value(const nlohmann::json&) {}
void Writer::value(const nlohmann::ordered_json&) {}
std::string write_value(const nlohmann::json&) { return {}; }
std::string write_value(const nlohmann::ordered_json&) { return {}; }
std::string write_value_pretty(const nlohmann::json&) { return {}; }
std::string write_value_pretty(const nlohmann::ordered_json&) { return {}; }
Result<DateTime> parse_rfc3339(std::string_view) { return fail("not implemented yet"); }
bool is_rfc3339(std::string_view) { return false; }
// Reports failure as nullopt, without a message, where parse_rfc3339 returns an error with text.
std::optional<SystemTime> parse_naive_date_time(std::string_view) { return std::nullopt; }
std::string format_rfc3339(SystemTime, Fraction, UtcOffset) { return {}; }
std::string format_rfc3339(const DateTime&, Fraction) { return {}; }
Result<Uuid> Uuid::parse(std::string_view) { return fail("not implemented yet"); }
std::string Uuid::to_string() const { return {}; }
bool Uuid::is_nil() const { return false; }
Result<std::string> canonical_uuid(std::string_view) { return fail("not implemented yet"); }
bool is_white_space(char32_t) { return false; }
// The three trims return the view they were given, which still points into the caller's buffer and
// needs it alive.
std::string_view trim_white_space(std::string_view t) { return t; }
std::string_view trim_white_space_start(std::string_view t) { return t; }
std::string_view trim_white_space_end(std::string_view t) { return t; }
bool is_blank(std::string_view) { return false; }
std::size_t scalar_count(std::string_view) { return 0; }
std::string_view truncate_scalars(std::string_view t, std::size_t) { return t; }
// Returns 0 and leaves the size_t argument as the caller set it.
char32_t decode_utf8(std::string_view, std::size_t&) { return 0; }
void append_utf8(std::string&, char32_t) {}
std::string invalid_args_text(std::string_view, std::string_view, std::string_view) { return {}; }
std::string missing_key_text(std::string_view, std::string_view) { return {}; }
std::string bytes_payload_text(std::string_view, std::string_view) { return {}; }
// With nullptr for any payload, required_arg takes its missing-key branch and optional_arg returns
// an empty optional. As the text helpers above return empty strings, the error from required_arg
// carries no text.
const nlohmann::json* payload_member(const nlohmann::json&, std::string_view) { return nullptr; }
Result<std::string> require_numeric_id(std::string_view, std::string_view) { return fail("x"); }
void push_query_param_if_present(QueryParams&, std::string_view, const std::optional<std::string>&) {}
std::string value_to_text(const nlohmann::json&) { return {}; }
// Taken by value, so returning it moves the string out instead of copying it again.
std::string normalize_timestamp_text(std::string t) { return t; }
}  // namespace ql::json
