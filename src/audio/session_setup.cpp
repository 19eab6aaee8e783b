/*
 * Builds a SessionLifecycle that refuses every set-up with kCaptureUnavailable and returns from
 * teardown at once; the factory's lambda ignores the app and hooks and makes a new, stateless
 * object per call.
 */
#include "audio/session_setup.hpp"

namespace ql::audio {

namespace {
class UnavailableSessionLifecycle final : public SessionLifecycle {
 public:
  Task<Result<void>> setup_resources(const StartSessionParams&, RecordingContext&) override {
    co_return fail(kCaptureUnavailable);
  }
  Task<void> teardown_resources(RecordingContext&) override { co_return; }
};
}  // namespace

SessionLifecycleFactory unavailable_session_lifecycle_factory() {
  return [](RecorderApp, SessionStopHooks) -> std::shared_ptr<SessionLifecycle> {
    return std::make_shared<UnavailableSessionLifecycle>();
  };
}

}  // namespace ql::audio
