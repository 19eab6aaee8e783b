/*
 * Connects the dictation commands to the dictation module. Plain settings are read from and
 * written to the settings store, while pasting, the clipboard and the dictations themselves go
 * through the DictationServices record. Beginning, prewarming and arming a dictation also need the
 * shared application state and reply with its lookup error when it is absent. Switching the
 * hot-key on and choosing another engine both end in a model preload, but only once the setting is
 * stored.
 */
#include "commands/bodies/dictation.hpp"

#include "app/app_state.hpp"
#include "commands/services.hpp"
#include "db/database.hpp"
#include "dictation/chat_dictation.hpp"
#include "dictation/dictation_bar_setting.hpp"
#include "dictation/dictation_begin.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/engine_choice.hpp"
#include "dictation/frontmost_app.hpp"
#include "dictation/hotkey_settings.hpp"
#include "dictation/paste.hpp"
#include "dictation/speech_model_preload.hpp"
#include "dictation/warm_dictation.hpp"

namespace ql::commands::bodies {

void preload_dictation_speech_model(Call& call) {
  // The preload's result is dropped because it is only a head start: the commands that call this
  // have stored their setting by then and answer for that alone.
  if (auto dictation = call.app().state.try_get<dictation::DictationServices>())
    (void)dictation::preload_dictation_speech_model(*dictation);
}

// The settings commands write "settings.json" in a few milliseconds; they
// run as tasks like the rest of the dictation commands.
Task<Result<void>> set_dictation_hotkey_enabled(Call& call) {
  const bool enabled = call.get<bool>("enabled");
  // Storing comes first. If it fails, neither the preload nor the hot-key follow-up runs, so the
  // running program does not move away from the stored setting.
  auto stored = dictation::set_dictation_hotkey_enabled(call.app().settings, enabled);
  if (!stored) co_return stored;
  // Only switching on is a reason to load a model; switching off skips this but still goes through
  // the follow-up below.
  if (enabled) preload_dictation_speech_model(call);
  auto dictation = call.app().state.try_get<dictation::DictationServices>();
  auto state = call.app().state.try_get<app::SharedAppState>();
  // The follow-up needs both records. With either one absent the command still succeeds, and the
  // stored setting is its whole effect.
  if (dictation && state) co_await dictation::follow_dictation_hotkey_enabled(*dictation, std::move(state), enabled);
  co_return stored;
}

Task<bool> get_dictation_hotkey_enabled(Call& call) {
  co_return dictation::get_dictation_hotkey_enabled(call.app().settings);
}

Task<Result<void>> set_dictation_hotkey(Call& call) {
  // Unlike the on/off switch, a new key starts no preload and no follow-up from here; the reply is
  // just the result of storing it.
  co_return dictation::set_dictation_hotkey(call.app().settings, call.get<std::string>("hotkey"));
}

Task<std::string> get_dictation_hotkey(Call& call) { co_return dictation::get_dictation_hotkey(call.app().settings); }

Task<std::optional<std::string>> get_frontmost_app(Call& call) {
  auto dictation = services<dictation::DictationServices>(call);
  co_return co_await dictation::get_frontmost_app(*dictation);
}

Task<Result<void>> paste_text_to_frontmost_app(Call& call) {
  auto dictation = services<dictation::DictationServices>(call);
  // A missing appName is passed on as an empty optional, so the paste function has to deal with
  // having no named target.
  co_return co_await dictation::paste_text_to_frontmost_app(*dictation, call.get<std::string>("text"),
                                                            call.get_optional<std::string>("appName"));
}

Task<Result<void>> set_clipboard_text(Call& call) {
  auto dictation = services<dictation::DictationServices>(call);
  co_return co_await dictation::set_clipboard_text(*dictation, call.get<std::string>("text"));
}

Task<Result<recording_core::DictationBeginPayload>> dictation_begin(Call& call) {
  auto dictation = services<dictation::DictationServices>(call);
  // Where try_get gives a pointer to test, get gives a Result whose error becomes the command's
  // reply before any dictation work starts. The value inside is itself the shared state pointer,
  // hence the *state below.
  auto state = call.app().state.get<app::SharedAppState>("state", call.command());
  if (!state) co_return std::unexpected(state.error());
  co_return co_await dictation::dictation_begin(*dictation, *state);
}

// Neither this nor replace_dictation_text reads its call or touches any state, so callers must
// take false as "nothing was done".
bool record_dictation_paste_anchor(Call&) { return false; }
bool replace_dictation_text(Call&) { return false; }

Task<Result<void>> set_dictation_bar_always_visible(Call& call) {
  auto dictation = services<dictation::DictationServices>(call);
  // The setter works through the window part of the dictation record, while the getter below reads
  // the settings store and needs no such record.
  co_return dictation::set_dictation_bar_always_visible(dictation->window, call.get<bool>("enabled"));
}

Task<bool> get_dictation_bar_always_visible(Call& call) {
  co_return dictation::get_dictation_bar_always_visible(call.app().settings);
}

Task<Result<void>> warm_dictation_prewarm(Call& call) {
  auto dictation = services<dictation::DictationServices>(call);
  auto state = call.app().state.get<app::SharedAppState>("state", call.command());
  if (!state) co_return std::unexpected(state.error());
  // A missing prime counts as false, so priming happens only when the caller asks for it; a
  // missing micDeviceId goes on as an empty optional.
  co_return co_await dictation::warm_dictation_prewarm(*dictation, *state,
                                                       call.get_optional<std::string>("micDeviceId"),
                                                       call.get_optional<bool>("prime").value_or(false));
}

Task<Result<void>> warm_dictation_arm(Call& call) {
  auto dictation = services<dictation::DictationServices>(call);
  auto state = call.app().state.get<app::SharedAppState>("state", call.command());
  if (!state) co_return std::unexpected(state.error());
  // The flag becomes a named choice here: startAtPress true gives AtThePress, while false and an
  // absent flag both give WithThePrime.
  const auto clip_start = call.get_optional<bool>("startAtPress").value_or(false)
                              ? dictation::ArmedClipStart::AtThePress
                              : dictation::ArmedClipStart::WithThePrime;
  co_return co_await dictation::warm_dictation_arm(*dictation, *state, call.get_optional<std::string>("micDeviceId"),
                                                   clip_start);
}

Task<Result<std::optional<std::string>>> warm_dictation_disarm(Call& call) {
  auto dictation = services<dictation::DictationServices>(call);
  // The reply has three forms: an error, a text, or a success without text, which callers must not
  // take for a failure. The application state that arming needs is not asked for here.
  co_return co_await dictation::warm_dictation_disarm(*dictation, call.state<db::Database>("db"),
                                                      call.get_optional<std::string>("sourceApp"),
                                                      call.get_optional<std::string>("dictationTone"));
}

// The return type has no place for an error, so the front end cannot learn from the reply whether
// there was anything to cancel.
Task<void> warm_dictation_cancel(Call& call) {
  auto dictation = services<dictation::DictationServices>(call);
  co_await dictation::warm_dictation_cancel(*dictation);
}

Task<Result<std::optional<std::string>>> dictate_for_chat(Call& call) {
  auto dictation = services<dictation::DictationServices>(call);
  co_return co_await dictation::dictate_for_chat(*dictation);
}

Task<std::string> get_dictation_stt_backend(Call& call) {
  co_return dictation::get_dictation_stt_backend(call.app().settings);
}

Task<std::string> get_effective_dictation_stt_backend(Call& call) {
  co_return dictation::read_dictation_stt_backend(call.app().settings);
}

Task<Result<void>> set_dictation_stt_backend(Call& call) {
  auto stored = dictation::set_dictation_stt_backend(call.app().settings, call.get<std::string>("backend"));
  // The preload has to follow the write, because run earlier it would still find the old engine
  // choice. A backend that could not be stored starts no load, and its error is the reply.
  if (stored) preload_dictation_speech_model(call);
  co_return stored;
}

}  // namespace ql::commands::bodies
