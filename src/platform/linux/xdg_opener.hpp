#pragma once
// The Linux opener: runs "xdg-open" with the folder as its only argument,
// from an argument vector (no shell), and reaps the child in the background.

#include <string>

#include "platform/opener.hpp"

namespace ql::platform {

class XdgOpener final : public Opener {
 public:
  // `program` is looked up on PATH; tests may point it elsewhere.
  explicit XdgOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
  Result<void> open_folder(const std::filesystem::path& folder) override;

 private:
  std::string program_;
};

}  // namespace ql::platform
