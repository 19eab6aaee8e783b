#pragma once
// The calls a recording makes into subsystems whose entry points still take
// the application handle: the live loops on Deepgram and on the Quillory
// cloud, the cloud's sign-in and credits check before a cloud session, the
// on-device engine probe (the model catalogue) and re-transcription of the
// saved audio.
// Each member goes once its subsystem takes a services record of its own
// (the recording record then holds that record instead).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "platform/app_handle.hpp"
#include "recording_flows/live_transcription_run.hpp"
#include "transcription/cloud_live_stream.hpp"
#include "transcription/deepgram_stream.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::recording_flows {

struct NeighbourCalls {
  std::function<Task<Result<void>>(transcription::DeepgramStreamInputs)> run_deepgram;
  std::function<Task<Result<void>>(transcription::CloudStreamInputs)> run_cloud;
  // Before a "ql_transcription" session: signed in with a workspace, and
  // the credits answer within kCreditsPreflightLimit. Never fails.
  std::function<Task<CreditsPreflight>()> preflight_credits;
  // The on-device engine usable now: "whisper" when a Whisper model is
  // installed or the active one resolves to a file; none otherwise. Never
  // fails (a failing query counts as no model).
  std::function<Task<std::optional<std::string>>()> load_on_device_transcriber;
  // Transcribes the recording's saved audio with `backend` (events on) and
  // the Whisper model file the catalogue chooses, and stores the
  // transcript; an error text on failure.
  using Retranscribe = std::function<Task<Result<void>>(std::shared_ptr<db::Database> database,
                                                        std::string recording_id, std::string backend)>;
  Retranscribe retranscribe;
};

// The calls over the transcription record `speech` (null: the program wired
// none, and the runs, the credits check and re-transcription fail as a
// missing service does) and `app`, which the cloud's sign-in check and the
// model catalogue are still reached through.
NeighbourCalls neighbour_calls(platform::AppHandle app, std::shared_ptr<transcription::TranscriptionServices> speech);

}  // namespace ql::recording_flows
