#pragma once
// HTTP header lists that keep the order they were given in, and the rule for
// which headers are secret (their values never reach a log line or an error
// text).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql::net {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// An ordered list of headers; names compare without regard to ASCII case.
// Not synchronised: one owner at a time.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<Header> list) : list_(list) {}

  // Appends, keeping any earlier header of the same name.
  void add(std::string name, std::string value) { list_.push_back({std::move(name), std::move(value)}); }
  // Replaces the first header of that name in place (removing later ones),
  // or appends when there is none.
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);
  // The value of the first header of that name.
  std::optional<std::string_view> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const std::vector<Header>& list() const { return list_; }
  bool operator==(const Headers&) const = default;

 private:
  std::vector<Header> list_;
};

bool iequals_ascii(std::string_view a, std::string_view b);

// True for headers whose value is a credential: Authorization,
// Proxy-Authorization, Cookie, Set-Cookie, X-Access, any name holding one of the
// program's secret name parts (kSecretNameParts: "token", "secret",
// "credential", "password", ...) or "key", "signature", "session" or "auth"
// (ASCII case ignored), plus the names in `extra`.
bool is_sensitive_header(std::string_view name, const std::vector<std::string>& extra = {});

// "Name: value" lines joined with "; ", the value of a sensitive header
// replaced by "<redacted>". For log lines.
std::string headers_for_log(const Headers& headers, const std::vector<std::string>& extra_sensitive = {});

// The URL without user information, query or fragment, for log lines and
// error texts (a query may carry a key).
std::string url_for_log(std::string_view url);

}  // namespace ql::net
