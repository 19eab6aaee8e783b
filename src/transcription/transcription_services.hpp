#pragma once
// What live and file transcription work with: the runtime (clock, executor,
// blocking pool), the event bus, the settings stores; the local
// transcription server's service; where Deepgram and the Quillory cloud's
// speech service are reached and with whose keys (the cloud's own
// record); the outside providers' speech uploads; the audio converter;
// which views show a live transcript; and the one Deepgram session the
// front end drives. Built once by the
// program's wiring (src/program/), which puts it under management for the
// command bodies; the model services and the recording flows hold it too.
//
// Every member is a reference to a program-lifetime part or a shared
// pointer, so a copy is cheap and refers to the same services; a task that
// outlives its caller takes the record by value. An optional service is a
// pointer that may be null, with the behaviour its comment names.

#include <memory>

#include "core/event_bus.hpp"
#include "core/recorder_app.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "core/transcription_activity.hpp"

namespace ql::audio_encoder {
class AudioConverter;
}  // namespace ql::audio_encoder

namespace ql::cloud {
struct CloudServices;
}  // namespace ql::cloud

namespace ql::transcription {

class LiveTranscriptViewerRegistry;  // live_viewer_registry.hpp
class LocalTranscriptionService;     // local_transcription_service.hpp
class RemoteTranscriber;             // remote_transcriber.hpp
struct CloudSpeechService;           // cloud_transcription_stream.hpp
struct DeepgramService;              // deepgram_service.hpp
struct DeepgramSessionSlot;          // deepgram_connection.hpp

struct TranscriptionServices {
  Runtime& runtime;
  EventBus& events;
  SettingsStores& settings;

  // Never null: the local transcription server, started on demand.
  std::shared_ptr<LocalTranscriptionService> local;
  // Never null: the real address with the keys the user stored, or a
  // test's loopback fake.
  std::shared_ptr<const DeepgramService> deepgram;
  // Never null: how the cloud's live socket is trusted.
  std::shared_ptr<const CloudSpeechService> cloud_speech;
  // Never null: the Quillory cloud as the signed-in user reaches it (its
  // environment, tokens, clients and credit memory).
  std::shared_ptr<const cloud::CloudServices> cloud;
  // Never null: the Groq and OpenAI uploads, with the user's stored keys.
  std::shared_ptr<RemoteTranscriber> remote;
  // Null: FFmpeg's codecs, made for each use.
  std::shared_ptr<const audio_encoder::AudioConverter> converter;
  // Never null.
  std::shared_ptr<LiveTranscriptViewerRegistry> live_viewers;
  // Never null: the front end's one Deepgram session.
  std::shared_ptr<DeepgramSessionSlot> deepgram_session;
  // The recordings' transcriptions on this machine, counted
  // (core/transcription_activity.hpp): a re-transcription the user asks
  // for on the local engine counts there too, so that a local model's run
  // makes room for it. Null: not counted.
  std::shared_ptr<TranscriptionActivity> transcriptions = nullptr;

  Clock& clock() const { return runtime.clock(); }
  RecorderApp recorder() const { return {runtime, events, settings}; }
};

}  // namespace ql::transcription
