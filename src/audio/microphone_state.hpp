#pragma once
// The microphone record the front end sees: which microphone the user chose
// (stored as "preferred_microphone" in "settings.json"), which device is
// capturing, and whether capture is idle, capturing, switching or
// unavailable. The capture side reports into it through a MicrophoneSession
// handle; a selection made during a recording reaches the capture through
// the selection generation, so that a report about a replaced selection is
// ignored. Every change is announced as "microphone-capture-state".
//
// Safe for concurrent use by multiple threads: one lock guards the record
// and is held across the settings read or write and the event emission.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"

namespace ql::audio {

inline constexpr std::string_view kMicrophoneCaptureStateEvent = "microphone-capture-state";
inline constexpr std::string_view kPreferredMicrophoneKey = "preferred_microphone";

// Trimmed selection; none for none, empty, or "system-default" in any
// ASCII letter case.
std::optional<std::string> normalize_device_selection(const std::optional<std::string>& selection);

// The stored selection, normalised. The fallback (normalised) when the
// store cannot be opened or holds no key; none when the key holds anything
// but a string. Never fails.
std::optional<std::string> load_preferred_microphone(SettingsStores& settings,
                                                     const std::optional<std::string>& fallback);

enum class MicrophoneStatus : std::uint8_t { Idle, Capturing, Switching, Unavailable };
inline auto json_declaration(std::type_identity<MicrophoneStatus>) {
  using S = MicrophoneStatus;
  return json::decl::enumeration<S>("MicrophoneStatus", {{S::Idle, "idle"},
                                                         {S::Capturing, "capturing"},
                                                         {S::Switching, "switching"},
                                                         {S::Unavailable, "unavailable"}});
}

// The record as the front end sees it: the microphone chosen, the one
// capturing, the capture's state and its error, each absent value null (a
// long name cut as a log line is).
struct MicrophoneState {
  std::optional<std::string> requested_device;
  std::optional<std::string> active_device;
  MicrophoneStatus status = MicrophoneStatus::Idle;
  std::optional<std::string> error;
};
inline auto json_declaration(std::type_identity<MicrophoneState>) {
  using namespace json::decl;
  using M = MicrophoneState;
  return record<M>("MicrophoneState", field("requestedDevice", &M::requested_device),
                   field("activeDevice", &M::active_device), field("status", &M::status),
                   field("error", &M::error));
}

// The handle the capture side holds for one capture session: the session's
// number and the bus its reports are announced on.
struct MicrophoneSession {
  EventBus* events = nullptr;
  std::uint64_t capture_session = 0;
};

// The work a successful selection change hands on, after the record's lock
// is released: the running capture rebuilds its microphone, and the
// dictation's warm microphone follows the new selection.
struct MicrophoneSelectionHooks {
  std::function<void()> request_mic_reinit_for_selection;
  std::function<void(EventBus&, const std::optional<std::string>&)> warm_mic_set_preferred_device;
};

class MicrophoneCaptureState {
 public:
  explicit MicrophoneCaptureState(MicrophoneSelectionHooks hooks = {}) : hooks_(std::move(hooks)) {}

  // The record as a value tree: {"requestedDevice", "activeDevice",
  // "status", "error"}.
  nlohmann::ordered_json snapshot() const;

  // Capture side.
  // Reads the stored selection from `settings`; the session's reports are
  // announced on `events`, which must outlive it.
  MicrophoneSession begin_microphone_session(SettingsStores& settings, EventBus& events,
                                             const std::optional<std::string>& fallback);
  // (generation, device) while `session` is current and active.
  std::optional<std::pair<std::uint64_t, std::optional<std::string>>> take_requested_microphone(
      const MicrophoneSession& session) const;
  void mark_microphone_switching(const MicrophoneSession& session);
  void mark_microphone_unavailable(const MicrophoneSession& session, std::uint64_t generation,
                                   const std::string& message);
  // Whether the report was accepted.
  bool mark_microphone_capturing(const MicrophoneSession& session, std::uint64_t generation,
                                 const std::string& device_name);
  void end_microphone_session(const MicrophoneSession& session);

  // Command bodies. microphone_state never fails; select_microphone_device
  // fails with the settings store's own error text, changing nothing. The
  // get_ and set_ forms give the record as a value tree.
  MicrophoneState microphone_state(SettingsStores& settings, const std::optional<std::string>& legacy_device);
  Result<MicrophoneState> select_microphone_device(SettingsStores& settings, EventBus& events,
                                                   const std::optional<std::string>& device);
  nlohmann::ordered_json get_microphone_state(SettingsStores& settings,
                                              const std::optional<std::string>& legacy_device);
  Result<nlohmann::ordered_json> set_microphone_device(SettingsStores& settings, EventBus& events,
                                                       const std::optional<std::string>& device);

 private:
  using Status = MicrophoneStatus;

  // REQUIRES: mutex_ held.
  void set_requested_microphone(std::optional<std::string> selection);
  MicrophoneState snapshot_locked() const;
  void emit_locked(EventBus& events) const;
  bool is_current(const MicrophoneSession& session) const { return session.capture_session == capture_session_; }

  MicrophoneSelectionHooks hooks_;
  mutable std::mutex mutex_;
  std::optional<std::string> requested_device_;
  std::optional<std::string> active_device_;
  Status status_ = Status::Idle;
  std::optional<std::string> error_;
  std::uint64_t capture_session_ = 0;
  std::uint64_t selection_generation_ = 0;
  bool session_active_ = false;
};

}  // namespace ql::audio
