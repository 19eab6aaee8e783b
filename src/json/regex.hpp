#pragma once
// Regular expressions through PCRE2. A pattern is compiled once and then
// matched from any thread: the compiled code is only read, and every match
// brings its own match data.

#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql::json {

class Regex {
 public:
  enum class Mode {
    // Pattern and subject are UTF-8; \w, \d, \s and the case rules know all
    // of Unicode. A subject that is not UTF-8 matches nothing.
    Unicode,
    // Pattern and subject are bytes: for patterns of plain ASCII literals,
    // which then match exactly where a byte-wise substring test would.
    Bytes,
  };

  // The compiled pattern, or an error naming the offset and PCRE2's reason.
  static Result<Regex> compile(std::string_view pattern, Mode mode = Mode::Unicode);

  // True when the pattern matches somewhere in `subject`. A match that PCRE2
  // cannot finish (its backtracking limit) counts as no match.
  bool search(std::string_view subject) const;

  // `subject` with every match, left to right and not overlapping, removed.
  // A subject without a match (or that is not UTF-8 in Unicode mode) comes
  // back unchanged.
  std::string remove_all(std::string_view subject) const;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace ql::json
