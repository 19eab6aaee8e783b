#pragma once
// The live transcription's report to its recording (written by the live
// loops and their transcript writers). The record belongs to the recording
// session, which creates it; see audio/live_transcription_outcome.hpp.

#include "recording_core/live_transcription_outcome.hpp"

namespace ql::transcription {

using recording_core::LiveTranscriptionOutcome;
using recording_core::SharedLiveOutcome;

}  // namespace ql::transcription
