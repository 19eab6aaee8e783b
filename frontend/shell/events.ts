// Every event name the front end listens to or sends, in one list: the
// core's events and the windows' own broadcasts. `listen`, `useListen` and
// `emit` take only these names, so a misspelt event fails the type check.
// Payloads are read where they are used, as untrusted JSON.

export const APP_EVENTS = [
  // Recording session (core)
  "recording-started",
  "started",
  "recording-paused",
  "paused",
  "recording-resumed",
  "resumed",
  "recording-stopped",
  "session-stopped",
  "stopped",
  "force-status-update",
  "mic-muted-changed",
  "speaker-muted-changed",
  "auto-recording-manually-stopped",
  "audio-levels",
  "meeting-note-prompt-dismissed",
  // Meeting detection (core)
  "meeting-detected",
  "meeting-ended",
  "meeting-suggest-recording",
  "auto-start-recording",
  "auto-stop-recording",
  "meeting-auto-hide",
  "meeting-note-prompt-updated",
  // Outside recording SDK bridge (core)
  "dazize-desktop-sdk-meeting-detected",
  "dazize-desktop-sdk-meeting-updated",
  "dazize-desktop-sdk-meeting-closed",
  // Upload and sign-in (core)
  "screen-recording-share-ready",
  "auth-completed",
  "quillory-auth-changed",
  "quillory-environment-changed",
  "quillory-workspace-changed",
  "ql-credits-exhausted",
  // Windows, tray and bars (core)
  "tray-start-recording",
  "window-manually-shown",
  "window-style-changed",
  "floating-bar-orientation-changed",
  "floating-bar-cursor",
  "display-configuration-changed",
  "recorder-toast",
  "verified-upload-retention-pending",
  "transcription-backend-changed",
  "parakeet-download-progress",
  // Local library (core and front end)
  "recording-updated",
  "recording-deleted",
  "favorite-changed",
  "recording-folder-changed",
  "recording-folders-changed",
  "quillory-recording-synced",
  "edit-local-collection-requested",
  // Between windows (front end)
  "recording-control-state-changed",
  "recording-start-intent",
  "select-recording",
  "navigate-dashboard",
  "open-settings-modal",
  "dashboard-focus-active-recording",
  "dictation-request",
  // Dictation (core and the dictation windows)
  "dictation-hotkey-down",
  "dictation-hotkey-up",
  "dictation-bar-state",
  "dictation-stopping",
  "dictation-stop-failed",
  "dictation-session-finalized",
  "dictation-cursor",
  "transcript",
  "snippets-updated",
  "theme-changed",
  "style-theme-changed",
  "feature-flags-changed",
  "calendar-selection-changed",
  // The unit tests' own event
  "ping",
] as const;

export type AppEventName = (typeof APP_EVENTS)[number];
