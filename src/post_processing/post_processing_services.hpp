#pragma once
// What the post-processing of stopped recordings and the periodic audio
// clean-up work with: the recorder's view of the application (runtime,
// events, settings), the library's database, the set of recordings already
// taken, the audio encoder, the language-model steps a finished recording
// gets, and the upload flow's recovery store, whose staged audio the
// periodic clean-up discards. Built once by the
// program's wiring (src/program/) and held by the recording flows' record,
// whose session hooks start a run for each stopped recording; the start-up
// neighbours hand it to the periodic clean-up.
//
// Every member is a reference to a program-lifetime part, a shared pointer
// or a function over such parts: a copy refers to the same services, so a
// detached run takes the record by value.

#include <memory>

#include "core/recorder_app.hpp"
#include "core/service_slot.hpp"
#include "db/database.hpp"
#include "post_processing/recording_text_steps.hpp"

namespace ql::app {
struct DedupSet;
}  // namespace ql::app

namespace ql::audio_encoder {
class AudioConverter;
}  // namespace ql::audio_encoder

namespace ql::recording_core {
class UploadRecoveryStore;
}  // namespace ql::recording_core

namespace ql::post_processing {

struct PostProcessingServices {
  RecorderApp app;
  // Never null; empty until set-up opens the library (and in safe mode),
  // and again once shut-down closes it: a run then fails with
  // "SharedDatabase state not registered", and the periodic clean-up ends.
  std::shared_ptr<WeakServiceSlot<db::Database>> database;
  // Null: every run fails with "DedupSet state not registered".
  std::shared_ptr<app::DedupSet> dedup;
  // Null: FFmpeg's encoder, made for each use.
  std::shared_ptr<const audio_encoder::AudioConverter> converter;
  // The summaries' own steps (summaries_recording_text_steps) unless a
  // test scripts some of them.
  RecordingTextSteps text_steps;
  // Never null where the periodic clean-up runs: the program's store
  // (upload::UploadRecoveryStore) or a test's.
  std::shared_ptr<recording_core::UploadRecoveryStore> upload_recovery;

  Clock& clock() const { return app.clock(); }
};

}  // namespace ql::post_processing
