#pragma once
// The hand-over of cloud transcripts to dictation: a dictation stream that
// streams to the Quillory cloud registers its connection's stream id with
// the sending end of its own message channel; the cloud connection's reader
// offers every transcript it reads here first and handles it itself only
// when no dictation stream took it.
//
// One process-wide registry (stream ids are process-wide too). Safe for
// concurrent use by multiple threads: one mutex, held only for the lookup,
// the insert or the removal.

#include <cstdint>
#include <string>

#include "core/channel.hpp"

namespace ql::transcription {

struct DictationTranscriptMessage {
  std::string text;
  bool is_final = false;
  bool operator==(const DictationTranscriptMessage&) const = default;
};

// Registers `messages` for `stream_id`, replacing an earlier registration.
void register_cloud_dictation_stream(std::uint64_t stream_id, Sender<DictationTranscriptMessage> messages);
// Removes the registration of `stream_id` (nothing when there is none).
void unregister_cloud_dictation_stream(std::uint64_t stream_id);
// Sends (a copy of `text`, `is_final`) to the dictation stream registered
// for `stream_id`: true when that session owns the message (its channel
// took it, or refused it as full); false when none is registered or its
// receiving end is gone.
bool forward_to_dictation_stream(std::uint64_t stream_id, bool is_final, const std::string& text);
// Whether a dictation stream is registered for `stream_id`.
bool is_cloud_dictation_stream_registered(std::uint64_t stream_id);

}  // namespace ql::transcription
