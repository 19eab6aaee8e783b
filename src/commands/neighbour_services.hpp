#pragma once
// The services of subsystems that have not joined the program yet, as the
// front end's commands call them. Each owning subsystem puts its
// implementation under management (by the interface's type) when it lands,
// or its commands are wired to it directly. While none is managed, each
// command answers with what is true without the subsystem (no live session
// is open, no re-transcription runs, nothing is pending) or fails with a
// text saying the feature is not available yet.
//
// Implementations must be safe for concurrent use: inline commands call
// them on the delivering thread, runtime commands on the runtime's workers.

#include <cstdint>
#include "core/nlohmann.hpp"
#include <optional>
#include <string>
#include <vector>

#include "capture_coordination/capture_state.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "platform/app_handle.hpp"

namespace ql::commands {

// Capture coordination: the desktop side of the shared meeting capture.
class CaptureCoordination {
 public:
  virtual ~CaptureCoordination() = default;
  virtual void set_meeting_capture_coverage(const std::string& local_recording_id, bool covered) = 0;
  virtual Result<void> clear_desktop_capture_request(const std::string& local_recording_id) = 0;
  virtual capture_coordination::LocalCaptureOverride local_capture_forced(const std::string& local_recording_id) = 0;
  virtual void clear_capture_suppression(const std::string& local_recording_id) = 0;
  // Whether the recording's own upload is held back because a canonical
  // capture covers its meeting (the exact id; false for an unknown one).
  virtual bool is_capture_suppressed(const std::string& local_recording_id) = 0;
  // Records that the user chose a local capture of the recording and that
  // its own upload may proceed (a blank id is ignored). Does not clear a
  // suppression.
  virtual void force_local_capture_for(const std::string& local_recording_id) = 0;
  // The pending notice, or nullopt when none is pending.
  virtual Result<std::optional<capture_coordination::NotifyQuilloryBotSentRequest>> take_pending_bot_sent() = 0;
  virtual Result<void> notify_bot_sent(platform::AppHandle& app, const nlohmann::json& request) = 0;
};

// Sign-in: the token store's writes and the valid-token check (its read
// of the stored environment is app::TokenStore's).
class SignInTokens {
 public:
  virtual ~SignInTokens() = default;
  virtual Result<void> save_access_token_directly(const std::string& token, std::optional<bool> use_staging,
                                                  std::optional<bool> use_local) = 0;
  virtual Task<bool> has_valid_access_token() = 0;
};

}  // namespace ql::commands
