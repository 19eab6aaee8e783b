// Enhanced speaker identification, as the settings and the recording page
// read and write it, and the confirmation shown before it is turned on.

import { invoke } from "../../shell/bridge";

export async function readDiarizationEnabled(): Promise<boolean> {
  try {
    return (await invoke("get_diarization_enabled")) === true;
  } catch (error) {
    console.error("[Diarization] get_diarization_enabled failed:", error);
    return false;
  }
}

export async function writeDiarizationEnabled(enabled: boolean): Promise<void> {
  await invoke("set_diarization_enabled", { enabled });
}

export async function readDiarizationAvailable(): Promise<boolean> {
  try {
    return (await invoke("is_diarization_available")) === true;
  } catch (error) {
    console.error("[Diarization] is_diarization_available failed:", error);
    return false;
  }
}

export const DIARIZATION_CONFIRMATION = {
  title: "Enable speaker identification?",
  body: "Speaker identification isn't perfect, but it's better than nothing. If you want hyper-accurate speaker identification, use a hosted model — either through Quillory transcription or Deepgram. Otherwise accuracy may vary depending on the model and combination.",
  confirm: "Turn on anyway",
  cancel: "Keep it off",
} as const;
