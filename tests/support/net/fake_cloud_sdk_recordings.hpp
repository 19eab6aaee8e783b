#pragma once
// The state-backed fake's recording backend for meetings the outside SDK
// records, and the cloud's own capture of one meeting:
//
//   GET  /v3/rest/recorder/dazize/status        {"available":true,"configured":true,"apiUrl":…}
//   POST /v3/rest/recorder/dazize/sdk-upload    a new upload ("sdk-upload-<n>"); the mode is the
//                                               request's, unless the workspace records audio only,
//                                               then "audio_only" whatever was asked
//   POST /v3/rest/recorder/dazize/refresh-asset the canonical recording's asset URL
//   POST /v3/rest/recorder/dazize/playback      {"status":"processing"}: the backend never names a
//                                               cloud copy of its own
//   GraphQL "QuilloryRecorder_CanonicalById" / "…ByPublicId"  the canonical recording (id 9001),
//                                               two transcript sentences and one attendee
//   GET  /v3/rest/recordings/<its public id>    its media: "processing" without an address until
//                                               marked ready; then the fake's own media file
//                                               (audio, when the workspace records audio only),
//                                               which a page can play
//
// and the control requests:
//   POST /__fake/sdk/audio-only   {"audioOnly": true|false}: the mode the uploads settle on
//   POST /__fake/sdk/canonical-ready  the canonical recording's asset and transcript complete
//   GET  /__fake/sdk/uploads      the upload bodies received, in order
//
// Safe for concurrent use.

#include <mutex>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

namespace ql::test {

class FakeCloud;

class FakeCloudSdkRecordings {
 public:
  static constexpr const char* kCanonicalId = "9001";
  static constexpr const char* kCanonicalPublicId = "8c7e2f3a-41b6-4d0e-9a15-6b2c9d3e7f10";
  static constexpr const char* kCanonicalTranscriptLine = "Welcome to the weekly sync.";
  // Where the canonical recording's asset is served, on the fake's origin.
  static constexpr const char* kCanonicalMediaPath = "/media/weekly-sync.wav";

  // Registers the routes on `cloud` (its state-backed mode).
  explicit FakeCloudSdkRecordings(FakeCloud& cloud);

  void set_audio_only(bool audio_only);
  void mark_canonical_ready();
  std::vector<nlohmann::json> uploads() const;

 private:
  nlohmann::json canonical_interview() const;
  nlohmann::json canonical_media(const std::string& origin) const;

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  bool audio_only_ = false;
  bool ready_ = false;
  std::vector<nlohmann::json> uploads_;
};

}  // namespace ql::test
