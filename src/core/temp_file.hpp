#pragma once
// A uniquely named temporary file: a prefix, six random letters or digits
// and a suffix, created new (never an existing name) and removed when its
// owner is destroyed, unless it was moved onto a destination or kept.

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace ql {

class TempFile {
 public:
  // An empty file in `folder`. Error: the system's text.
  static Result<TempFile> create_in(const std::filesystem::path& folder, std::string_view prefix,
                                    std::string_view suffix);
  // An empty file in the system's temporary folder ($TMPDIR, else /tmp).
  static Result<TempFile> create(std::string_view prefix, std::string_view suffix);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }

  // Renames the file onto `destination` (replacing it) and makes the rename
  // durable; the file is no longer removed. Error: the system's text.
  Result<void> move_onto(const std::filesystem::path& destination);
  // Gives up ownership: the file stays where it is and its path is returned.
  std::filesystem::path keep();

 private:
  TempFile() = default;
  void remove_now();
  std::filesystem::path path_;
};

}  // namespace ql
