/*
 * Builds the payload for a dictation without a stored row from its arguments, fixed settle times
 * and the runtime's wall clock, then emits it once.
 */
#include "dictation/finalized_event.hpp"

#include <chrono>

#include "core/nlohmann.hpp"

namespace ql::dictation {

void emit_dictation_finalized(const RecorderApp& app, std::string id, std::string backend, std::string transcript,
                              std::optional<std::string> source_app, std::optional<std::string> dictation_tone) {
  // An absent value becomes a JSON null, so the key is still present for the front end. A present
  // one is moved out, so each argument can be converted only once.
  auto optional_text = [](std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(std::move(*v)) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json payload;
  payload["id"] = std::move(id);
  payload["backend"] = std::move(backend);
  payload["transcript"] = std::move(transcript);
  payload["sourceApp"] = optional_text(source_app);
  payload["dictationTone"] = optional_text(dictation_tone);
  payload["settleMinWaitMs"] = 90;
  payload["settleQuietWindowMs"] = 140;
  payload["settleMaxWaitMs"] = 780;
  payload["emittedAtMs"] =
      std::chrono::duration_cast<std::chrono::milliseconds>(app.runtime.clock().system_now().time_since_epoch())
          .count();
  payload["hadSpeech"] = true;
  (void)app.events.emit(kDictationFinalizedEvent, payload);
}

}  // namespace ql::dictation
