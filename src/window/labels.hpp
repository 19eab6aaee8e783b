#pragma once
// The labels of the program's windows. A window is found by its label each
// time it is wanted; no window handle is kept between calls.

namespace ql::window {

inline constexpr const char* kMainWindow = "main";  // the recording bar
inline constexpr const char* kDashboardWindow = "dashboard";
inline constexpr const char* kDictationWindow = "dictation";
inline constexpr const char* kMeetingPromptWindow = "meeting-prompt";
inline constexpr const char* kMeetingDebugWindow = "meeting-debug";
inline constexpr const char* kSetupWindow = "setup";
inline constexpr const char* kScreenRecordingWindow = "screen-recording";
inline constexpr const char* kCameraPreviewWindow = "camera-preview";
inline constexpr const char* kTranscriptWindow = "transcript";

}  // namespace ql::window
