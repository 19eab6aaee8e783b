#pragma once
// Which window may call which shell function, and what the granted
// functions may touch. The program's own commands are open to every window;
// a shell function is refused unless a grant names the calling window's
// label, and only pages the program serves itself are granted anything.
//
// Shell functions are named "<facility>:<function>" ("process:exit",
// "dialog:open", "opener:open-url"). The grants are fixed at build time.

#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ql::config {

// The ten window labels that carry grants.
inline constexpr std::string_view kWindowLabels[] = {
    "main",      "dashboard",      "transcript",     "setup",         "screen-recording",
    "dictation", "meeting-prompt", "camera-preview", "meeting-debug", "settings"};

struct Grant {
  std::string_view function;
  std::string_view window_label;  // one exact label
};

// Matches `text` against a glob `pattern`. With `separator` set, "*" and
// "?" stay within one segment and "**" crosses segments; with '\0' every
// "*" matches any run of characters. No character classes.
bool glob_match(std::string_view pattern, std::string_view text, char separator = '/');

// The grant table and the scopes, resolved once. Immutable; safe for
// concurrent use by multiple threads.
class AccessControl {
 public:
  // The built-in table (see capabilities.cpp).
  static AccessControl built_in();

  // Admits the call when the page is one the program serves (`local_origin`)
  // and some grant names `function` for `window_label`. The error is the
  // text the front end receives.
  Result<void> check(std::string_view window_label, std::string_view function, bool local_origin = true) const;
  bool allows(std::string_view window_label, std::string_view function, bool local_origin = true) const {
    return check(window_label, function, local_origin).has_value();
  }

  // The opener's URL scope: "mailto:*", "tel:*", "http://*", "https://*"
  // (the scheme compared in lower case). Anything else, "file:" included,
  // is refused.
  Result<void> check_open_url(std::string_view url) const;

  std::span<const Grant> grants() const { return grants_; }
  std::span<const std::string_view> url_patterns() const { return url_patterns_; }
  // Every function a grant names, each once, sorted.
  std::vector<std::string_view> granted_functions() const;

 private:
  std::vector<Grant> grants_;  // sorted by function, then label
  std::vector<std::string_view> url_patterns_;
};

// The "asset" URL scope: the front end loads the recorder's own media
// through it, and nothing else. A path is admitted only when it is
// absolute, has a media file's extension, is not a token, key, database or
// configuration file, and (with symbolic links resolved) lies below one of
// the roots the core has allowed (the recordings storage roots). Safe for
// concurrent use by multiple threads.
class AssetScope {
 public:
  // Media extensions (lower case, with the dot) the scope serves.
  static std::span<const std::string_view> media_extensions();

  // Adds a root; it is resolved (symbolic links included) now. Adding one
  // twice changes nothing.
  void allow_root(const std::filesystem::path& root);
  // Replaces every root with `roots` (each resolved now): a recordings root
  // the user left is no longer served.
  void set_roots(std::span<const std::filesystem::path> roots);
  std::vector<std::filesystem::path> roots() const;

  Result<void> check(const std::filesystem::path& path) const;
  bool admits(const std::filesystem::path& path) const { return check(path).has_value(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;
};

}  // namespace ql::config
