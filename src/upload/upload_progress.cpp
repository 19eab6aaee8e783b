/*
 * Keeps, under one mutex, a map from local recording id to a count of running commands and the
 * last progress heard. An entry lives from the first begin to the end that brings its count to
 * zero; heard fills entries but creates none, and latest hands out a copy.
 */
#include "upload/upload_progress.hpp"

#include <algorithm>
#include <cmath>

namespace ql::upload {

void UploadProgressBoard::begin(const std::string& local_recording_id) {
  std::lock_guard lock(mutex_);
  ++running_[local_recording_id].commands;
}

void UploadProgressBoard::end(const std::string& local_recording_id) {
  std::lock_guard lock(mutex_);
  auto at = running_.find(local_recording_id);
  // Two begins and one end leave the count at 1 and the progress in place; the second end erases
  // both.
  if (at != running_.end() && --at->second.commands <= 0) running_.erase(at);
}

void UploadProgressBoard::heard(const nlohmann::ordered_json& payload) {
  if (!payload.is_object()) return;
  const auto id = payload.find("localRecordingId");
  const auto progress = payload.find("progress");
  if (id == payload.end() || !id->is_string() || progress == payload.end() || !progress->is_number()) return;
  const auto percent = progress->get<double>();
  if (!std::isfinite(percent)) return;
  const auto count = [&payload](const char* key) -> std::uint64_t {
    const auto at = payload.find(key);
    if (at == payload.end() || !at->is_number_integer()) return 0;
    if (at->is_number_unsigned()) return at->get<std::uint64_t>();
    // A negative count becomes 0 before the cast, which would turn -1 into a huge value.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, at->get<std::int64_t>()));
  };
  UploadProgress said{id->get<std::string>(), static_cast<float>(percent), count("chunk"), count("total_chunks")};
  std::lock_guard lock(mutex_);
  auto at = running_.find(said.local_recording_id);
  // Looked up with find, since operator[] would bring back an entry after its last end.
  if (at != running_.end()) at->second.said = std::move(said);
}

std::optional<UploadProgress> UploadProgressBoard::latest(const std::string& local_recording_id) const {
  std::lock_guard lock(mutex_);
  auto at = running_.find(local_recording_id);
  return at == running_.end() ? std::nullopt : at->second.said;
}

}  // namespace ql::upload
