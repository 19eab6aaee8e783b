#pragma once
// Where each running upload stands: the last "upload-progress" an upload
// command of a local recording said, kept while that command runs, so that
// a recording's page opened after the cloud answered some of its pieces
// says how far they came instead of "Starting upload...". The board hears
// the event itself, so what it answers is what an open page would have
// heard: the share the cloud has answered for, never bytes still unanswered.
//
// Safe for concurrent use by multiple threads.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/nlohmann.hpp"
#include "json/codec.hpp"

namespace ql::upload {

// The event's payload, keys as it writes them.
struct UploadProgress {
  std::string local_recording_id;
  float progress = 0;  // percent of the bytes the cloud answered for
  std::uint64_t chunk = 0;
  std::uint64_t total_chunks = 0;

  bool operator==(const UploadProgress&) const = default;
};

inline auto json_declaration(std::type_identity<UploadProgress>) {
  using namespace ql::json::decl;
  using P = UploadProgress;
  return record<P>("UploadProgress", field("localRecordingId", &P::local_recording_id),
                   field("progress", &P::progress), field("chunk", &P::chunk),
                   field("total_chunks", &P::total_chunks));
}

class UploadProgressBoard {
 public:
  // An upload command of the recording begins or ends. What it said is kept
  // until the last command of the recording that runs ends (a second one,
  // refused because the first still runs, leaves the first's).
  void begin(const std::string& local_recording_id);
  void end(const std::string& local_recording_id);
  // An "upload-progress" payload: kept when it names a recording an upload
  // command runs for, with a finite progress; anything else is ignored.
  void heard(const nlohmann::ordered_json& payload);
  // The last progress kept for the recording, or none.
  std::optional<UploadProgress> latest(const std::string& local_recording_id) const;

 private:
  struct Running {
    int commands = 0;
    std::optional<UploadProgress> said;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Running> running_;
};

}  // namespace ql::upload
