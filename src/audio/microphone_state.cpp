// Keeps one mutex-guarded record of the chosen and the capturing microphone and announces it on
// the event bus. A capture run begins a session, takes the requested device with its generation,
// and hands that generation back when it reports success or failure. A new session or a new choice
// raises a counter, so late reports no longer match and leave the record as it is. A new choice is
// saved to the settings first and only then applied to the record. Names and error texts are
// shortened only in the snapshots.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::microphone"
#include "audio/microphone_state.hpp"

#include "audio/audio_devices.hpp"
#include "core/long_text.hpp"
#include "core/text.hpp"

namespace ql::audio {
namespace {

// A device name as the state shows it, cut as a log line is: the
// selection comes from the caller (a start's micDeviceId) and reaches every
// window with each event, so a megabyte name must not travel whole. The
// state itself keeps the name whole for matching.
std::optional<std::string> shown_name(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string shown = *v;
  log::cut_long_line(shown);
  return shown;
}

// Goes through the JSON text, so the tree has the keys the record's declaration names;
// ordered_json keeps them in the order written.
nlohmann::ordered_json value_of(const MicrophoneState& state) {
  return nlohmann::ordered_json::parse(json::write(state));
}

}  // namespace

std::optional<std::string> normalize_device_selection(const std::optional<std::string>& selection) {
  if (!selection) return std::nullopt;
  auto trimmed = text::trim_white_space(*selection);
  if (trimmed.empty() || text::equals_ignore_ascii_case(trimmed, "system-default")) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> load_preferred_microphone(SettingsStores& settings,
                                                     const std::optional<std::string>& fallback) {
  auto store = open_settings_json(settings);
  if (!store) return normalize_device_selection(fallback);
  auto value = (*store)->get(kPreferredMicrophoneKey);
  if (!value) return normalize_device_selection(fallback);
  // A stored null is how select_microphone_device saves the system default. It has to give none
  // here, or the fallback would override that choice.
  if (!value->is_string()) return std::nullopt;
  return normalize_device_selection(value->get<std::string>());
}

MicrophoneState MicrophoneCaptureState::snapshot_locked() const {
  return {shown_name(requested_device_), shown_name(active_device_), status_, shown_name(error_)};
}

nlohmann::ordered_json MicrophoneCaptureState::snapshot() const {
  std::lock_guard lock(mutex_);
  return value_of(snapshot_locked());
}

// Emitting with the lock held makes the events leave in the order of the changes.
void MicrophoneCaptureState::emit_locked(EventBus& events) const {
  // A failure to emit changes nothing.
  (void)events.emit(kMicrophoneCaptureStateEvent, json::to_value(snapshot_locked()));
}

// Raising the generation retires reports about the earlier selection: a capture that took
// generation 4 is ignored once this makes it 5. The old error goes too, as it belonged to that
// selection. Choosing the same device again also counts as a new selection.
void MicrophoneCaptureState::set_requested_microphone(std::optional<std::string> selection) {
  ++selection_generation_;
  requested_device_ = std::move(selection);
  error_.reset();
  status_ = session_active_ ? Status::Switching : Status::Idle;
}

MicrophoneSession MicrophoneCaptureState::begin_microphone_session(SettingsStores& settings, EventBus& events,
                                                                   const std::optional<std::string>& fallback) {
  std::lock_guard lock(mutex_);
  auto selection = load_preferred_microphone(settings, fallback);
  ++capture_session_;
  // Must be set before set_requested_microphone, which reads it to choose Switching rather than
  // Idle.
  session_active_ = true;
  active_device_.reset();
  set_requested_microphone(std::move(selection));
  emit_locked(events);
  return MicrophoneSession{&events, capture_session_};
}

// Generation and device are read under one lock, so they belong together; the caller passes this
// generation back with its report. The device name is the whole one, not the shortened one.
std::optional<std::pair<std::uint64_t, std::optional<std::string>>> MicrophoneCaptureState::take_requested_microphone(
    const MicrophoneSession& session) const {
  std::lock_guard lock(mutex_);
  if (!is_current(session) || !session_active_) return std::nullopt;
  return std::make_pair(selection_generation_, requested_device_);
}

void MicrophoneCaptureState::mark_microphone_switching(const MicrophoneSession& session) {
  std::lock_guard lock(mutex_);
  // A report from a replaced session changes nothing, yet the record as it stands is still
  // announced.
  if (is_current(session)) {
    active_device_.reset();
    if (session_active_) status_ = Status::Switching;
  }
  emit_locked(*session.events);
}

void MicrophoneCaptureState::mark_microphone_unavailable(const MicrophoneSession& session, std::uint64_t generation,
                                                         const std::string& message) {
  std::lock_guard lock(mutex_);
  if (is_current(session) && generation == selection_generation_) {
    active_device_.reset();
    status_ = Status::Unavailable;
    error_ = message;
  }
  emit_locked(*session.events);
}

bool MicrophoneCaptureState::mark_microphone_capturing(const MicrophoneSession& session, std::uint64_t generation,
                                                       const std::string& device_name) {
  std::lock_guard lock(mutex_);
  // Refused when the session was replaced or has ended, or when the selection changed since the
  // generation was taken. A refused report is not announced.
  if (!is_current(session) || generation != selection_generation_ || !session_active_) return false;
  active_device_ = device_name;
  status_ = Status::Capturing;
  error_.reset();
  emit_locked(*session.events);
  return true;
}

void MicrophoneCaptureState::end_microphone_session(const MicrophoneSession& session) {
  std::lock_guard lock(mutex_);
  if (is_current(session)) {
    session_active_ = false;
    active_device_.reset();
    // Unavailable and its error outlive the session, so the reason stays visible until the next
    // selection or session clears it.
    if (status_ != Status::Unavailable) status_ = Status::Idle;
  }
  emit_locked(*session.events);
}

MicrophoneState MicrophoneCaptureState::microphone_state(SettingsStores& settings,
                                                         const std::optional<std::string>& legacy_device) {
  std::lock_guard lock(mutex_);
  // With no session running the settings are read afresh, without raising the generation or
  // emitting an event. During a session the record keeps the selection that session works with.
  if (!session_active_) requested_device_ = load_preferred_microphone(settings, legacy_device);
  return snapshot_locked();
}

Result<MicrophoneState> MicrophoneCaptureState::select_microphone_device(SettingsStores& settings, EventBus& events,
                                                                         const std::optional<std::string>& device) {
  auto selection = normalize_device_selection(device);
  MicrophoneState reply;
  {
    // Held from the settings read to the event, so two concurrent selections cannot leave the file
    // with one device and the record with the other.
    std::lock_guard lock(mutex_);
    auto store = QL_TRY(open_settings_json(settings));
    auto previous = store->get(kPreferredMicrophoneKey);
    // The system default is stored as null instead of removing the key, since a missing key would
    // bring the fallback back.
    store->set(kPreferredMicrophoneKey, selection ? nlohmann::json(*selection) : nlohmann::json(nullptr));
    Result<void> saved;
    try {
      saved = store->save();
    } catch (const nlohmann::json::exception& e) {
      // A name that is not valid UTF-8 cannot be written out.
      saved = fail(e.what());
    }
    if (!saved) {
      // The file keeps the old value; so does the store's memory.
      if (previous) store->set(kPreferredMicrophoneKey, *previous);
      else store->remove(kPreferredMicrophoneKey);
      return std::unexpected(saved.error());
    }
    set_requested_microphone(selection);
    emit_locked(events);
    reply = snapshot_locked();
  }
  // Run after the lock is released: std::mutex is not recursive, so a hook that called back into
  // this object would otherwise deadlock. The second hook gets the whole normalised name, while
  // the reply holds the shortened one.
  if (hooks_.request_mic_reinit_for_selection) hooks_.request_mic_reinit_for_selection();
  if (hooks_.warm_mic_set_preferred_device) hooks_.warm_mic_set_preferred_device(events, selection);
  return reply;
}

nlohmann::ordered_json MicrophoneCaptureState::get_microphone_state(SettingsStores& settings,
                                                                    const std::optional<std::string>& legacy_device) {
  return value_of(microphone_state(settings, legacy_device));
}

Result<nlohmann::ordered_json> MicrophoneCaptureState::set_microphone_device(SettingsStores& settings, EventBus& events,
                                                                             const std::optional<std::string>& device) {
  auto reply = QL_TRY(select_microphone_device(settings, events, device));
  return value_of(reply);
}

}  // namespace ql::audio
