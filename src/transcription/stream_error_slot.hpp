#pragma once
// The first failure of one live stream: its receiver records what ended or
// broke the stream, and its owner reads it. The first text recorded wins;
// later ones are dropped. Safe for concurrent use by multiple threads (a
// short blocking lock, never held across a wait).
//
// Both live stream kinds (the Deepgram session and the Quillory cloud's
// socket) record their failures through record_first_stream_error.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace ql::transcription {

class StreamErrorSlot {
 public:
  // Stores `text` when the slot is empty; otherwise drops it. No log line.
  void record_first(std::string text) {
    std::lock_guard lock(mutex_);
    if (!text_) text_ = std::move(text);
  }
  // A copy of the recorded text, or nothing.
  std::optional<std::string> copy() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // The recorded text, leaving the slot empty (a later failure is recorded
  // again).
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(text_, std::nullopt);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

using SharedStreamError = std::shared_ptr<StreamErrorSlot>;

inline void record_first_stream_error(const SharedStreamError& slot, std::string text) {
  if (slot) slot->record_first(std::move(text));
}

}  // namespace ql::transcription
