#pragma once
// The Linux opener: runs "xdg-open" with the folder as its only argument,
// from an argument vector (no shell), and reaps the child in the background.

#include <string>

#include "platform/opener.hpp"

namespace ql::platform {

class XdgOpener final : public Opener {
 public:
  // `program` is looked up on PATH; tests may point it elsewhere and ask
  // open_folder to wait until the program has ended.
  explicit XdgOpener(std::string program = "xdg-open", bool wait_for_exit = false)
      : program_(std::move(program)), wait_for_exit_(wait_for_exit) {}
  Result<void> open_folder(const std::filesystem::path& folder) override;

 private:
  std::string program_;
  bool wait_for_exit_;
};

}  // namespace ql::platform
