#pragma once
// Query strings in application/x-www-form-urlencoded form, as HTML forms
// send them: pairs in the order given (a key may repeat), a space as "+",
// every byte outside A-Z a-z 0-9 "*-._" as "%XX" (upper-case hex); and one
// path segment percent-encoded so that no "/", "?" or "#" inside it can
// change the address. Pure; safe from any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql::net {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// "k1=v1&k2=v2", each side form-encoded; empty for no pairs.
std::string form_urlencoded(const FormPairs& pairs);
// `url` with the pairs appended after "?" (or "&" when it has a query).
std::string with_form_query(std::string url, const FormPairs& pairs);
// Every byte outside the unreserved set (A-Z a-z 0-9 "-._~") as "%XX".
std::string percent_encode_segment(std::string_view segment);

}  // namespace ql::net
