// The slots of the dictation stream: the active session, the stream-start
// failure and the stream epoch.
#include "dictation/dictation_stream.hpp"

namespace ql::dictation {

std::uint64_t dictation_stream_id(const DictationStreamConnection& connection) {
  if (auto* deepgram = std::get_if<transcription::DeepgramConnection>(&connection)) return deepgram->stream_id;
  return std::get<transcription::CloudTranscriptionStream>(connection).sequence;
}

bool install_active_dictation_stream(DictationStreamSlots& slots, const audio::WarmMic* mic,
                                     ActiveDictationStream record, std::uint64_t epoch, std::uint64_t generation) {
  // Declared outside the locked block so that the replaced session is retired after the mutex is
  // released.
  std::optional<ActiveDictationStream> replaced;
  {
    std::lock_guard lock(slots.active_mutex);
    // Checked under the same lock that guards the insertion. A start that began at epoch 4 is
    // refused once a cancel has made it 5, even if the microphone is armed again. A refusal leaves
    // a session already in the slot untouched.
    if (slots.epoch.load() != epoch || !mic || !mic->is_armed() || mic->stream_generation() != generation) return false;
    if (slots.active) {
      replaced.emplace(std::move(*slots.active));
      slots.active.reset();
    }
    // The record has a reference member and so cannot be assigned; the slot has to be filled with
    // emplace.
    slots.active.emplace(std::move(record));
  }
  // Every start cancels first, so this is rare; nothing of it stays behind.
  if (replaced) retire_active_dictation_stream(*replaced);
  return true;
}

std::optional<ActiveDictationStream> take_active_dictation_stream(DictationStreamSlots& slots) {
  std::lock_guard lock(slots.active_mutex);
  std::optional<ActiveDictationStream> taken;
  if (slots.active) {
    taken.emplace(std::move(*slots.active));
    // Moving the value out leaves the optional engaged, so without this reset the slot would still
    // look occupied by a moved-from session.
    slots.active.reset();
  }
  return taken;
}

std::optional<DictationStreamConnection> active_dictation_stream_connection(DictationStreamSlots& slots) {
  std::lock_guard lock(slots.active_mutex);
  if (!slots.active) return std::nullopt;
  return slots.active->connection;
}

std::uint64_t dictation_stream_epoch(const DictationStreamSlots& slots) { return slots.epoch.load(); }

// fetch_add returns the old value: at epoch 4 this stores 5 and returns 5.
std::uint64_t advance_dictation_stream_epoch(DictationStreamSlots& slots) { return slots.epoch.fetch_add(1) + 1; }

// Overwrites whatever generation the slot held, and so sets the generation that the drop, replace
// and take functions compare with.
void preset_stream_start_failure(DictationStreamSlots& slots, std::uint64_t generation,
                                 const DictationStreamProvider& provider) {
  std::lock_guard lock(slots.failure_mutex);
  slots.start_failure.emplace(generation, stream_connecting_at_release_failure(provider));
}

void clear_stream_start_failure(DictationStreamSlots& slots) {
  std::lock_guard lock(slots.failure_mutex);
  slots.start_failure.reset();
}

void drop_stream_start_failure(DictationStreamSlots& slots, std::uint64_t generation) {
  std::lock_guard lock(slots.failure_mutex);
  // A late drop for generation 6 leaves an entry for generation 7 alone.
  if (slots.start_failure && slots.start_failure->first == generation) slots.start_failure.reset();
}

void replace_stream_start_failure(DictationStreamSlots& slots, std::uint64_t generation,
                                  DictationStreamOutcome outcome) {
  std::lock_guard lock(slots.failure_mutex);
  // Takes effect only while the entry of that generation is still there. Once it has been taken,
  // dropped or cleared, a late outcome is discarded rather than stored anew.
  if (slots.start_failure && slots.start_failure->first == generation) slots.start_failure->second = std::move(outcome);
}

std::optional<DictationStreamOutcome> take_stream_start_failure(DictationStreamSlots& slots, std::uint64_t generation) {
  std::lock_guard lock(slots.failure_mutex);
  if (!slots.start_failure || slots.start_failure->first != generation) return std::nullopt;
  // Moved out before the reset, which destroys the stored outcome.
  auto outcome = std::move(slots.start_failure->second);
  slots.start_failure.reset();
  return outcome;
}

std::optional<std::pair<std::uint64_t, DictationStreamOutcome>> stored_stream_start_failure(
    DictationStreamSlots& slots) {
  std::lock_guard lock(slots.failure_mutex);
  return slots.start_failure;
}

}  // namespace ql::dictation
