// A pause and a resume of the recording, as one table: the state each starts
// from and ends in, the state shown while it runs, the core's command, the
// step that undoes it, and what the control state says when part of it fails.

/** A pause and a resume: where each starts and ends, the commands it sends, and what it tells when undone. */
export const TRANSITIONS = {
  pause: {
    from: "recording",
    to: "paused",
    during: "pausing",
    command: "pause_recording",
    undo: "resume",
    unconfirmed: "Quillory could not confirm that cloud recording paused.",
    kept: "Recording continues.",
    localFailed: "Pause failed.",
    notRestored: "Local pause failed and cloud recording could not be restored.",
  },
  resume: {
    from: "paused",
    to: "recording",
    during: "resuming",
    command: "resume_recording",
    undo: "pause",
    unconfirmed: "Quillory could not confirm that cloud recording resumed.",
    kept: "Capture remains paused.",
    localFailed: "Resume failed.",
    notRestored: "Local resume failed and cloud recording could not be paused again.",
  },
} as const;
