#pragma once
// The capture coordination the inline capture commands call
// (CaptureCoordination, neighbour_services.hpp), over the program's
// capture services record: the process-wide capture state, the hosted
// bot's sent notice and the capture suppression the upload asks about. The
// recording-event reports, the transcript relay and the canonical
// transcript subscriptions are not part of it yet: they answer that they
// are not available (a stop has nothing to stop). Safe for concurrent use.

#include <memory>

#include "capture_coordination/capture_services.hpp"
#include "commands/neighbour_services.hpp"

namespace ql::commands {

class CaptureCoordinationService final : public CaptureCoordination {
 public:
  explicit CaptureCoordinationService(std::shared_ptr<capture_coordination::CaptureServices> capture)
      : capture_(std::move(capture)) {}

  void set_meeting_capture_coverage(const std::string& local_recording_id, bool covered) override;
  Result<void> clear_desktop_capture_request(const std::string& local_recording_id) override;
  capture_coordination::LocalCaptureOverride local_capture_forced(const std::string& local_recording_id) override;
  void clear_capture_suppression(const std::string& local_recording_id) override;
  bool is_capture_suppressed(const std::string& local_recording_id) override;
  void force_local_capture_for(const std::string& local_recording_id) override;
  Result<std::optional<capture_coordination::NotifyQuilloryBotSentRequest>> take_pending_bot_sent() override;
  Result<void> notify_bot_sent(platform::AppHandle& app, const nlohmann::json& request) override;

 private:
  std::shared_ptr<capture_coordination::CaptureServices> capture_;
};

}  // namespace ql::commands
