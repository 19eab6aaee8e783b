#pragma once
// The recording session's narrow view of the application (runtime, events,
// settings), under the session's own namespace for its callers.

#include "core/recorder_app.hpp"

namespace ql::recording_core {

using RecorderApp = ::ql::RecorderApp;

}  // namespace ql::recording_core
