#pragma once
// Which recordings have work running on them right now: post-processing,
// re-transcription, an upload, or a merge or split that reads them. The code doing the work claims the
// recording for as long as the work runs; the library refuses to archive or
// delete a claimed recording, so that no work finds its row or its files
// gone half-way. One registry per program, reached through the state
// registry. Safe for concurrent use by multiple threads.

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ql::recordings {

enum class RecordingWork { post_processing, retranscription, upload, merge_or_split };
inline constexpr std::size_t kRecordingWorkKinds = 4;

// The work as a sentence names it: "post-processing", "re-transcription",
// "an upload", "a merge or split".
std::string_view recording_work_text(RecordingWork work);

class RecordingActivity : public std::enable_shared_from_this<RecordingActivity> {
 public:
  // The claim of one piece of work; the work counts as running until the
  // claim is destroyed or released. Move-only; may be released on any
  // thread.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& o) noexcept = default;
    Claim& operator=(Claim&& o) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { release(); }
    void release();
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    friend class RecordingActivity;
    Claim(std::shared_ptr<RecordingActivity> owner, std::string id, RecordingWork work)
        : owner_(std::move(owner)), id_(std::move(id)), work_(work) {}
    std::shared_ptr<RecordingActivity> owner_;
    std::string id_;
    RecordingWork work_ = RecordingWork::post_processing;
  };

  // Claims `recording_id` for `work` until the claim goes. Several claims,
  // of one kind or several, may hold one recording at once. The registry
  // must be owned by a shared_ptr.
  Claim begin(std::string recording_id, RecordingWork work);
  // Claims `recording_id` for `work` only when no work runs on it; otherwise
  // claims nothing and gives the work that runs (as running() names it).
  // The check and the claim are one step.
  std::variant<Claim, RecordingWork> try_begin(std::string recording_id, RecordingWork work);
  // The work running on the recording (the first kind in declaration order
  // when several run), or none.
  std::optional<RecordingWork> running(std::string_view recording_id) const;

 private:
  void end(const std::string& recording_id, RecordingWork work);

  mutable std::mutex mutex_;
  // Running claims per recording, counted per kind; a recording with none
  // has no entry.
  std::map<std::string, std::array<int, kRecordingWorkKinds>, std::less<>> running_;
};

}  // namespace ql::recordings
