// The per-application slots of the dictation stream: the active session,
// the stream-start failure and the stream epoch.
#include "dictation/dictation_stream.hpp"
#include "dictation/managed.hpp"

namespace ql::dictation {

namespace {

struct DictationStreamSlots {
  std::mutex active_mutex;
  std::optional<ActiveDictationStream> active;
  std::mutex failure_mutex;
  std::optional<std::pair<std::uint64_t, DictationStreamOutcome>> start_failure;
  std::atomic<std::uint64_t> epoch{0};
};

std::shared_ptr<DictationStreamSlots> slots(platform::AppHandle& app) {
  return managed_or_new<DictationStreamSlots>(app.state);
}

}  // namespace

std::uint64_t dictation_stream_id(const DictationStreamConnection& connection) {
  if (auto* deepgram = std::get_if<transcription::DeepgramConnection>(&connection)) return deepgram->stream_id;
  return std::get<transcription::CloudTranscriptionStream>(connection).sequence;
}

bool install_active_dictation_stream(platform::AppHandle& app, ActiveDictationStream record, std::uint64_t epoch,
                                     std::uint64_t generation) {
  auto mic = app.state.try_get<audio::WarmMic>();
  auto s = slots(app);
  std::optional<ActiveDictationStream> replaced;
  {
    std::lock_guard lock(s->active_mutex);
    if (s->epoch.load() != epoch || !mic || !mic->is_armed() || mic->stream_generation() != generation) return false;
    if (s->active) {
      replaced.emplace(std::move(*s->active));
      s->active.reset();
    }
    s->active.emplace(std::move(record));
  }
  // Every start cancels first, so this is rare; nothing of it stays behind.
  if (replaced) retire_active_dictation_stream(*replaced);
  return true;
}

std::optional<ActiveDictationStream> take_active_dictation_stream(platform::AppHandle& app) {
  auto s = slots(app);
  std::lock_guard lock(s->active_mutex);
  std::optional<ActiveDictationStream> taken;
  if (s->active) {
    taken.emplace(std::move(*s->active));
    s->active.reset();
  }
  return taken;
}

std::optional<DictationStreamConnection> active_dictation_stream_connection(platform::AppHandle& app) {
  auto s = slots(app);
  std::lock_guard lock(s->active_mutex);
  if (!s->active) return std::nullopt;
  return s->active->connection;
}

std::uint64_t dictation_stream_epoch(platform::AppHandle& app) { return slots(app)->epoch.load(); }

std::uint64_t advance_dictation_stream_epoch(platform::AppHandle& app) { return slots(app)->epoch.fetch_add(1) + 1; }

void preset_stream_start_failure(platform::AppHandle& app, std::uint64_t generation,
                                 const DictationStreamProvider& provider) {
  auto s = slots(app);
  std::lock_guard lock(s->failure_mutex);
  s->start_failure.emplace(generation, stream_connecting_at_release_failure(provider));
}

void clear_stream_start_failure(platform::AppHandle& app) {
  auto s = slots(app);
  std::lock_guard lock(s->failure_mutex);
  s->start_failure.reset();
}

void drop_stream_start_failure(platform::AppHandle& app, std::uint64_t generation) {
  auto s = slots(app);
  std::lock_guard lock(s->failure_mutex);
  if (s->start_failure && s->start_failure->first == generation) s->start_failure.reset();
}

void replace_stream_start_failure(platform::AppHandle& app, std::uint64_t generation, DictationStreamOutcome outcome) {
  auto s = slots(app);
  std::lock_guard lock(s->failure_mutex);
  if (s->start_failure && s->start_failure->first == generation) s->start_failure->second = std::move(outcome);
}

std::optional<DictationStreamOutcome> take_stream_start_failure(platform::AppHandle& app, std::uint64_t generation) {
  auto s = slots(app);
  std::lock_guard lock(s->failure_mutex);
  if (!s->start_failure || s->start_failure->first != generation) return std::nullopt;
  auto outcome = std::move(s->start_failure->second);
  s->start_failure.reset();
  return outcome;
}

std::optional<std::pair<std::uint64_t, DictationStreamOutcome>> stored_stream_start_failure(platform::AppHandle& app) {
  auto s = slots(app);
  std::lock_guard lock(s->failure_mutex);
  return s->start_failure;
}

}  // namespace ql::dictation
