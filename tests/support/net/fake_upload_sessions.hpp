#pragma once
// The upload sessions a fake cloud holds, and their wire forms: what the
// cloud answers when a session is opened ("recordingId", "uploadId",
// "uploadUrl", "timeoutSeconds") and when its status is asked ("phase",
// "encodeProgress", "recordingId", "errorCode"), written from the typed
// session and read back from a reply (for a fake in another process, or a
// test that checks what it was sent). The bytes a session has received are
// kept with it, so a test compares them with the file it uploaded.
//
// Safe for concurrent use.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/nlohmann.hpp"

namespace ql::test {

struct FakeUploadSession {
  std::string recording_id;
  std::string upload_id;
  std::string upload_url;
  std::int64_t timeout_seconds = 3600;
  // What the create request declared (0: not known).
  std::uint64_t declared_size = 0;
  // The bytes received so far, in order.
  std::string bytes;
  std::string phase = "uploading";
  std::optional<double> encode_progress;
  std::optional<std::string> error_code;
  // A DELETE took it away.
  bool deleted = false;

  bool operator==(const FakeUploadSession&) const = default;
};

// The create-session reply's JSON object.
nlohmann::json upload_session_reply(const FakeUploadSession& session);
// The status reply's JSON object (absent members written as null).
nlohmann::json upload_status_reply(const FakeUploadSession& session);
// A create-session reply read back: the four members of the reply set,
// the rest as a new session has them. The error names the first member
// missing or of the wrong kind.
Result<FakeUploadSession> read_upload_session_reply(const nlohmann::json& reply);
// A status reply read back onto `session` (phase, progress, error code).
Result<void> read_upload_status_reply(const nlohmann::json& reply, FakeUploadSession& session);

class FakeUploadSessions {
 public:
  // A new session of `recording_id`, "upload-<n>", whose bytes go to
  // `url_base` + "/" + its id.
  FakeUploadSession open(const std::string& recording_id, const std::string& url_base, std::uint64_t declared_size = 0);
  std::optional<FakeUploadSession> find(const std::string& upload_id) const;
  // Changes the session under the lock; false when there is none.
  bool update(const std::string& upload_id, const std::function<void(FakeUploadSession&)>& change);
  // Every session, in the order they were opened.
  std::vector<FakeUploadSession> all() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> order_;
  std::map<std::string, FakeUploadSession> sessions_;
};

}  // namespace ql::test
