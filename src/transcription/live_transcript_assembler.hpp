#pragma once
// Keeps a live stream's latest interim text beside its latest final text so
// that a tail flush hands out only the words the final text does not
// already hold.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ql::transcription {

struct PendingTranscript {
  std::string text;
  // The audio source the text belongs to, as the live loop names it.
  std::string source_label;
  bool operator==(const PendingTranscript&) const = default;
};

// Owned by one live loop. REQUIRES: external synchronization.
class LiveTranscriptAssembler {
 public:
  // Trims `text`; a blank text changes nothing, otherwise it replaces the
  // pending item.
  void set_pending_transcript_text(std::string_view text, std::string_view source_label);
  // Trims `text`; a non-blank text replaces the committed text. The pending
  // item is cleared in every case.
  void set_committed_transcript_text(std::string_view text);
  // True when a pending item exists and its overlap-stripped text is not empty.
  bool has_uncommitted_tail() const;
  // Takes the pending item (clearing it in every case) and returns its
  // overlap-stripped text with its source label, or nothing when that text
  // is empty. The committed text stays.
  std::optional<PendingTranscript> take_uncommitted_tail();

  const std::optional<PendingTranscript>& pending() const { return pending_; }
  const std::optional<std::string>& committed() const { return committed_; }

 private:
  std::optional<PendingTranscript> pending_;
  std::optional<std::string> committed_;
};

// The words of `pending` that `committed` does not already end with, joined
// by single spaces. Words compare after trimming everything but ASCII
// letters, digits, "-" and "'" from both ends and lower-casing ASCII; a word
// that trims to nothing never matches. Pending words that are all the last
// committed words give the empty text; otherwise the longest run of last
// committed words that equals the first pending words is removed.
std::string strip_committed_overlap(const std::optional<std::string>& committed, std::string_view pending);

}  // namespace ql::transcription
