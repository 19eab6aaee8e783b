#pragma once
// The commands that drive a dictation on the warm microphone: prewarm (get
// the microphone ready, optionally running for a moment), arm (capture
// starts, on the key press; the live stream starts when the dictation
// engine streams), disarm (capture stops and the clip goes to the finalize
// pipeline, on the release) and cancel (the dictation is thrown away).
// Prewarm and arm first pass a guard that keeps dictation away from a
// recording session.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "dictation/dictation_services.hpp"

namespace ql::dictation {

inline constexpr std::string_view kDictationUnavailable =
    "Dictation is temporarily unavailable while recording changes. Try again in a moment.";
inline constexpr std::string_view kWarmMicMissing = "The instant microphone is not available";

// Waits at most 500 ms for the recording state ("Dozovoza is busy. ...");
// refuses while a recording session runs, while the current session is a
// snippet, or, with no current session, while the paused flag is set.
// On success the caller keeps the state locked until its microphone step
// is over, so a recording start waits for it.
Task<Result<app::SharedAppState::Locked>> check_dictation_available(Clock& clock,
                                                                    std::shared_ptr<app::SharedAppState> state);

// The "preferred_microphone" setting, or `mic_device_id` when the setting
// is absent, becomes the warm microphone's device (nothing without one).
void apply_dictation_microphone(const DictationServices& services, const std::optional<std::string>& mic_device_id);

Task<Result<void>> warm_dictation_prewarm(DictationServices services, std::shared_ptr<app::SharedAppState> state,
                                          std::optional<std::string> mic_device_id, bool prime);
// Where an armed clip starts: with the key-down's prime (a prime in force
// keeps what was said from it on, however late the arm; else the pre-roll
// before the arm), or at the call itself, for a press that primes nothing
// of its own (the assistant chat's voice button): what a prime of another
// press kept is not what the user said to this one.
enum class ArmedClipStart { WithThePrime, AtThePress };

// Arming also starts the snippet cleaner's prewarm (on the record's
// language models).
Task<Result<void>> warm_dictation_arm(DictationServices services, std::shared_ptr<app::SharedAppState> state,
                                      std::optional<std::string> mic_device_id,
                                      ArmedClipStart clip_start = ArmedClipStart::WithThePrime);
// The snippet id, or none when nothing was captured. The finalize pipeline
// runs on after the reply.
Task<Result<std::optional<std::string>>> warm_dictation_disarm(DictationServices services,
                                                               std::shared_ptr<db::Database> database,
                                                               std::optional<std::string> source_app,
                                                               std::optional<std::string> dictation_tone);
Task<void> warm_dictation_cancel(DictationServices services);

// Follows the dictation hot-key being turned on or off. Off, the warm
// microphone is given back: nothing holds the input device for a dictation
// that cannot come. On, it is primed as a prewarm with "prime" does, so the
// first press finds a stream that has already delivered once (a new
// stream's first audio can take seconds). A refused prime (a recording
// runs) is only logged.
Task<void> follow_dictation_hotkey_enabled(DictationServices services, std::shared_ptr<app::SharedAppState> state,
                                           bool enabled);

}  // namespace ql::dictation
