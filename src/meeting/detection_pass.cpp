#define QL_LOG_TARGET "quillory_recorder_lib::meeting::detection"
#include "meeting/detection_pass.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "meeting/detector.hpp"
#include "platform/desktop_windows.hpp"
#include "platform/linux/procfs_meeting_probes.hpp"

namespace ql::meeting {
namespace {

MeetingInfo signal_record(bool active, std::optional<std::string> app, float confidence, const char* method) {
  MeetingInfo info;
  info.is_active = active;
  info.app_name = std::move(app);
  info.confidence = confidence;
  if (method) info.detection_method = method;
  return info;
}

// One probe on its thread. None when it did not answer: the pass goes on
// without that signal.
template <class R>
Task<std::optional<R>> probe(Clock& clock, ProbeThread& thread, std::string_view what, std::function<R()> job) {
  const bool was_busy = thread.busy();
  auto answer = co_await thread.run<R>(clock, kMeetingProbeDeadline, std::move(job));
  if (!answer) {
    if (was_busy) {
      QL_DEBUG("[MeetingDetect]", "The {} probe is still inside an earlier probe; counting it as absent", what);
    } else {
      QL_WARN("[MeetingDetect]", "The {} probe gave no answer within {}s; counting it as absent", what,
              kMeetingProbeDeadline.count());
    }
  }
  co_return answer;
}

}  // namespace

std::shared_ptr<platform::MeetingProbes> MeetingPassState::probes(std::shared_ptr<platform::MeetingProbes> given) {
  if (given) return given;
  std::lock_guard lock(mutex_);
  if (!machine_) machine_ = std::make_shared<platform::ProcfsMeetingProbes>();
  return machine_;
}

MeetingInfo combine_pass_signals(const PassSignals& s) {
  const bool network = s.network.has_value();
  if (s.title_service) {
    if (s.mic && network) return signal_record(true, s.title_service, 0.96f, "window_title");
    if (s.mic) return signal_record(true, s.title_service, 0.92f, "window_title");
    if (network) return signal_record(true, s.title_service, 0.8f, "window_title");
    return signal_record(false, s.title_service, 0.25f, "window_title");
  }
  if (network && s.mic) return signal_record(true, s.network, 0.9f, "network+mic");
  if (s.candidate && s.mic) return signal_record(true, s.candidate, 0.55f, "app+mic");
  if (network) return signal_record(true, s.network, 0.6f, "network_only");
  if (s.frontmost) return signal_record(true, s.frontmost, 0.5f, "frontmost_only");
  if (s.candidate) return signal_record(false, s.candidate, 0.3f, "background_only");
  if (s.mic) return signal_record(false, std::nullopt, 0.1f, "mic_or_camera_only");
  return MeetingInfo{};
}

Task<Result<MeetingInfo>> detect_meeting_with_mode(MeetingServices services, DetectionMode mode,
                                                   bool recording_active) {
  auto pass = services.detection_pass;
  auto probes = pass->probes(services.probes);
  auto windows = services.desktop_windows;
  Clock& clock = services.clock();

  auto held = co_await pass->detection_pass_lock.lock();
  QL_DEBUG("[MeetingDetect]", "Starting detection (mode: {})", detection_mode_log_name(mode));

  PassSignals signals;
  const bool app_running =
      (co_await probe<bool>(clock, pass->process_probe, "process", [probes] { return meeting_app_running(*probes); }))
          .value_or(false);
  signals.mic = app_running && !recording_active;
  if (app_running && recording_active)
    QL_DEBUG("[MeetingDetect]", "Suppressing global mic activity while recorder is actively recording");
  if (mode == DetectionMode::Calendar)
    QL_DEBUG("[MeetingDetect]", "No calendar meeting found, falling back to basic detection");

  using OptionalName = std::optional<std::string>;
  signals.network =
      (co_await probe<OptionalName>(clock, pass->network_probe, "network",
                                    [probes] { return detect_meeting_udp_traffic(*probes); }))
          .value_or(std::nullopt);
  auto candidates = co_await probe<std::vector<std::string>>(clock, pass->process_probe, "process",
                                                             [probes] { return running_meeting_apps(*probes); });
  if (candidates && !candidates->empty()) signals.candidate = candidates->front();
  if (windows) {
    signals.frontmost = (co_await probe<OptionalName>(clock, pass->frontmost_probe, "front window",
                                                      [windows] { return frontmost_browser_or_app(*windows); }))
                            .value_or(std::nullopt);
    if (mode == DetectionMode::Advanced) {
      signals.title_service =
          (co_await probe<OptionalName>(clock, pass->title_probe, "window title",
                                        [windows, titles = pass->window_titles] { return score_window_titles(*windows, *titles); }))
              .value_or(std::nullopt);
    }
  }
  if (!signals.title_service)
    QL_DEBUG("[MeetingDetect]", "mic={} cam={} candidate={} frontmost={}", signals.mic, false,
             debug_optional_text(signals.candidate), debug_optional_text(signals.frontmost));
  co_return combine_pass_signals(signals);
}

}  // namespace ql::meeting
