// What the recording controller tells the user when a pause, a resume, a
// stop or an automatic start does not go as asked.

export const SCREEN_PAUSE_UNAVAILABLE = "Pause is unavailable for screen recordings because video capture would continue.";
export const STOP_INCOMPLETE = "Stop did not complete. The recording is still active.";
export const STOP_INCOMPLETE_NO_ID = "Stop did not complete. The recording is still active, but its identity could not be confirmed.";
export const STOP_UNCONFIRMED = "Quillory could not confirm whether the recording stopped. Waiting for native confirmation.";
export const SHARED_PAUSED = "Paused on this device. The team recording continues.";
/** A meeting recording that started by itself, said in the program's windows. */
export const AUTO_RECORDING_STARTED_TOAST = {
  level: "info",
  title: "Recording started automatically",
  description: "A meeting was detected, so Dozovoza started recording it. Stop it any time from the recorder bar.",
} as const;

export const AUTO_RECORDING_PAUSED_TOAST = {
  level: "warning",
  title: "Automatic recording paused",
  description: "Dozovoza could not access audio after several attempts. Check your microphone, then press Record to try again.",
} as const;
