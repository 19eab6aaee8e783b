/*
 * Records notifications and answers dialogs from a queue filled by script(). Questions and
 * choosers go through next(), which logs the title and takes the front answer under the lock; the
 * caller then matches the answer's type without it. An Error answer becomes the call's failure,
 * and an answer of the wrong type gives an error of its own. Each class guards its state with its
 * own mutex.
 */
#include "platform/sim/sim_desktop_services.hpp"

namespace ql::platform {

Result<void> SimNotifications::show(const Notification& notification) {
  std::lock_guard lock(mutex_);
  if (failure_) {
    // The text is moved out before the reset ends its life; the failed notification is not added
    // to shown_.
    auto text = std::move(*failure_);
    failure_.reset();
    return fail(std::move(text));
  }
  shown_.push_back(notification);
  return {};
}

void SimNotifications::fail_next(std::string text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

std::vector<Notification> SimNotifications::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::optional<SimDialogs::Answer> SimDialogs::next(std::string entry) {
  std::lock_guard lock(mutex_);
  // Logged before the queue is checked, so dialogs without a scripted answer still show up in
  // asked().
  asked_.push_back(std::move(entry));
  if (answers_.empty()) return std::nullopt;
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

Result<void> SimDialogs::message(const std::string& title, const std::string&, MessageKind) {
  std::lock_guard lock(mutex_);
  // A message takes no answer, so the queue stays in step with the questions and choosers around
  // it.
  asked_.push_back("message: " + title);
  return {};
}

Result<bool> SimDialogs::ask(const std::string& title, const std::string&, MessageKind) {
  auto answer = next("ask: " + title);
  if (!answer) return false;
  if (auto* error = std::get_if<Error>(&*answer)) return std::unexpected(*error);
  if (auto* yes = std::get_if<bool>(&*answer)) return *yes;
  // The mismatched answer has already left the queue, so the next dialog gets the one after it.
  return fail("SimDialogs: the scripted answer is not a yes or no");
}

Result<std::vector<std::filesystem::path>> SimDialogs::pick_files(const FileDialogOptions& options) {
  auto answer = next("files: " + options.title);
  if (!answer) return std::vector<std::filesystem::path>{};
  if (auto* error = std::get_if<Error>(&*answer)) return std::unexpected(*error);
  if (auto* files = std::get_if<std::vector<std::filesystem::path>>(&*answer)) {
    // A single-file chooser given three scripted files returns just the first.
    if (!options.multiple && files->size() > 1) files->resize(1);
    return *files;
  }
  return fail("SimDialogs: the scripted answer is not a file list");
}

Result<std::optional<std::filesystem::path>> SimDialogs::pick_folder(const FileDialogOptions& options) {
  {
    // The inner scope releases the mutex before next() locks it again; std::mutex is not
    // recursive, so holding it across that call would be an error.
    std::lock_guard lock(mutex_);
    start_folders_.push_back(options.start_folder);
  }
  auto answer = next("folder: " + options.title);
  if (!answer) return std::optional<std::filesystem::path>{};
  if (auto* error = std::get_if<Error>(&*answer)) return std::unexpected(*error);
  if (auto* folder = std::get_if<std::optional<std::filesystem::path>>(&*answer)) return *folder;
  return fail("SimDialogs: the scripted answer is not a folder");
}

std::vector<std::optional<std::filesystem::path>> SimDialogs::start_folders() const {
  std::lock_guard lock(mutex_);
  return start_folders_;
}

void SimDialogs::script(Answer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<std::string> SimDialogs::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

}  // namespace ql::platform
