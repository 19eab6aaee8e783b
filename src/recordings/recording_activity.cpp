#include "recordings/recording_activity.hpp"

#include <algorithm>

namespace ql::recordings {

std::string_view recording_work_text(RecordingWork work) {
  switch (work) {
    case RecordingWork::post_processing: return "post-processing";
    case RecordingWork::retranscription: return "re-transcription";
    case RecordingWork::upload: return "an upload";
    case RecordingWork::merge_or_split: return "a merge or split";
  }
  return "work";
}

RecordingActivity::Claim& RecordingActivity::Claim::operator=(Claim&& o) noexcept {
  if (this != &o) {
    release();
    owner_ = std::move(o.owner_);
    id_ = std::move(o.id_);
    work_ = o.work_;
  }
  return *this;
}

void RecordingActivity::Claim::release() {
  if (!owner_) return;
  auto owner = std::move(owner_);
  owner_ = nullptr;
  owner->end(id_, work_);
}

RecordingActivity::Claim RecordingActivity::begin(std::string recording_id, RecordingWork work) {
  {
    std::lock_guard lock(mutex_);
    ++running_[recording_id][static_cast<std::size_t>(work)];
  }
  return Claim(shared_from_this(), std::move(recording_id), work);
}

std::variant<RecordingActivity::Claim, RecordingWork> RecordingActivity::try_begin(std::string recording_id,
                                                                                   RecordingWork work) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = running_.find(recording_id); it != running_.end()) {
      for (std::size_t kind = 0; kind < kRecordingWorkKinds; ++kind) {
        if (it->second[kind] > 0) return static_cast<RecordingWork>(kind);
      }
    }
    ++running_[recording_id][static_cast<std::size_t>(work)];
  }
  return Claim(shared_from_this(), std::move(recording_id), work);
}

std::optional<RecordingWork> RecordingActivity::running(std::string_view recording_id) const {
  std::lock_guard lock(mutex_);
  auto it = running_.find(recording_id);
  if (it == running_.end()) return std::nullopt;
  for (std::size_t kind = 0; kind < kRecordingWorkKinds; ++kind) {
    if (it->second[kind] > 0) return static_cast<RecordingWork>(kind);
  }
  return std::nullopt;
}

void RecordingActivity::end(const std::string& recording_id, RecordingWork work) {
  std::lock_guard lock(mutex_);
  auto it = running_.find(recording_id);
  if (it == running_.end()) return;
  auto& count = it->second[static_cast<std::size_t>(work)];
  if (count > 0) --count;
  if (std::all_of(it->second.begin(), it->second.end(), [](int n) { return n == 0; })) running_.erase(it);
}

}  // namespace ql::recordings
