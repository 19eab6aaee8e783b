#pragma once
// Native dialogs: messages, questions and file or folder choosers. Each call
// blocks its caller until the user answers, so callers run it off the
// runtime's workers (the blocking pool). The desktop host shows GTK dialogs;
// tests use SimDialogs with scripted answers.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::platform {

enum class MessageKind { Info, Warning, Error };

struct FileFilter {
  std::string name;                     // "Audio"
  std::vector<std::string> extensions;  // {"wav", "m4a"}, without dots
};

struct FileDialogOptions {
  std::string title;
  std::optional<std::filesystem::path> start_folder;
  std::vector<FileFilter> filters;
  bool multiple = false;
  // The label of the window that asked: the chooser is transient for it,
  // modal to it and placed over it, so it cannot fall behind the window
  // that waits for it. Empty, or a window that is gone: a chooser of its
  // own.
  std::string parent_window;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual Result<void> message(const std::string& title, const std::string& text, MessageKind kind) = 0;
  // true when the user chose the confirming button.
  virtual Result<bool> ask(const std::string& title, const std::string& text, MessageKind kind) = 0;
  // The chosen files; empty when the user cancelled.
  virtual Result<std::vector<std::filesystem::path>> pick_files(const FileDialogOptions& options) = 0;
  // The chosen folder; nullopt when the user cancelled.
  virtual Result<std::optional<std::filesystem::path>> pick_folder(const FileDialogOptions& options) = 0;
};

}  // namespace ql::platform
