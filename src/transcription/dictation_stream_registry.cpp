/*
 * Maps stream ids to channel senders behind one mutex, so a connection's reader can pass
 * transcripts to the dictation session that registered for them. Registering and removing change
 * the map; forwarding copies the sender out and sends without the lock.
 */
#include "transcription/dictation_stream_registry.hpp"

#include <map>
#include <mutex>

namespace ql::transcription {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::uint64_t, Sender<DictationTranscriptMessage>> streams;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void register_cloud_dictation_stream(std::uint64_t stream_id, Sender<DictationTranscriptMessage> messages) {
  // Declared before the lock so that it is destroyed after the unlock; the old sender's teardown
  // then never runs under the mutex.
  Sender<DictationTranscriptMessage> replaced;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Given a copy, so messages is still whole for the replacement below.
  auto [it, inserted] = r.streams.try_emplace(stream_id, messages);
  if (!inserted) {
    replaced = std::move(it->second);
    it->second = std::move(messages);
  }
}

void unregister_cloud_dictation_stream(std::uint64_t stream_id) {
  Sender<DictationTranscriptMessage> removed;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.streams.find(stream_id);
  if (it == r.streams.end()) return;
  removed = std::move(it->second);
  r.streams.erase(it);
}

bool forward_to_dictation_stream(std::uint64_t stream_id, bool is_final, const std::string& text) {
  Sender<DictationTranscriptMessage> messages;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.streams.find(stream_id);
    if (it == r.streams.end()) return false;
    // A copy taken here can still deliver one message after a concurrent unregister.
    messages = it->second;
  }
  // A session that cannot keep up still owns its messages: a refused one is
  // counted by the channel, not handed to the meeting's live transcript.
  auto sent = messages.try_send(DictationTranscriptMessage{text, is_final});
  return sent || sent.error() == SendError::Full;
}

bool is_cloud_dictation_stream_registered(std::uint64_t stream_id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.streams.contains(stream_id);
}

}  // namespace ql::transcription
