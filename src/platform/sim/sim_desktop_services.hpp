#pragma once
// Simulated notifications and dialogs for tests: notifications are recorded,
// dialogs answer from a script (one answer per call, in order) and record
// what they were asked.

#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/dialogs.hpp"
#include "platform/notifications.hpp"

namespace ql::platform {

class SimNotifications final : public Notifications {
 public:
  Result<void> show(const Notification& notification) override;
  // The next show fails with `text` (once).
  void fail_next(std::string text);
  std::vector<Notification> shown() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<Notification> shown_;
};

class SimDialogs final : public Dialogs {
 public:
  using Answer = std::variant<bool, std::vector<std::filesystem::path>, std::optional<std::filesystem::path>, Error>;

  Result<void> message(const std::string& title, const std::string& text, MessageKind kind) override;
  Result<bool> ask(const std::string& title, const std::string& text, MessageKind kind) override;
  Result<std::vector<std::filesystem::path>> pick_files(const FileDialogOptions& options) override;
  Result<std::optional<std::filesystem::path>> pick_folder(const FileDialogOptions& options) override;

  // Queues the answer of the next question or chooser. Without a queued
  // answer, a question is declined and a chooser cancelled. An `Error`
  // answer makes the call fail.
  void script(Answer answer);
  // The titles of the dialogs shown so far, prefixed with their kind:
  // "message: T", "ask: T", "files: T", "folder: T".
  std::vector<std::string> asked() const;
  // The folder each chooser was asked to open in, in order (nullopt: the
  // chooser's own default).
  std::vector<std::optional<std::filesystem::path>> start_folders() const;

 private:
  std::optional<Answer> next(std::string entry);

  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<std::string> asked_;
  std::vector<std::optional<std::filesystem::path>> start_folders_;
};

}  // namespace ql::platform
