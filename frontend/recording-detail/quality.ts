// What the transcript's quality panel and the summary's quality banner say:
// the transcriber a recording was made with against the one set now, and
// whether regenerating with the current one is worth offering.

import { describeAi, describeTranscriber, type ProviderDescription } from "./providers";

export interface TranscriptionSettings {
  currentBackend: string;
  diarizationEnabled: boolean;
  diarizationAvailable: boolean;
  transcriptionReady: boolean;
}

export interface RecordingStamp {
  transcription_provider?: string | null;
  transcription_model?: string | null;
  diarization_mode?: string | null;
}

export type SpeakerMode = "local" | "deepgram" | "quillory" | "channel" | "off" | "unknown";

export function speakerMode(mode: string | null | undefined, diarizationEnabled: boolean): SpeakerMode {
  const m = (mode ?? "").trim().toLowerCase();
  if (!m) return diarizationEnabled ? "local" : "channel";
  if (m === "local" || m === "pyannote" || m === "on-device") return "local";
  if (m === "deepgram") return "deepgram";
  if (m === "quillory" || m === "ql" || m === "ql_transcription") return "quillory";
  if (m === "channel") return "channel";
  if (m === "off" || m === "none") return "off";
  return "unknown";
}

export type PanelView = "notice" | "install" | "inline";

export interface TranscriptionQuality {
  stamped: boolean;
  stampedInfo: ProviderDescription;
  currentInfo: ProviderDescription;
  needsInstall: boolean;
  unknownModel: boolean;
  view: PanelView;
  /** The notice offers regenerating with the current transcriber. */
  offersRegenerate: boolean;
  speakerMode: SpeakerMode;
}

export function transcriptionQuality(recording: RecordingStamp, settings: TranscriptionSettings): TranscriptionQuality {
  const provider = recording.transcription_provider?.trim() || null;
  const stamped = Boolean(provider || recording.diarization_mode?.trim());
  const stampedInfo = describeTranscriber(provider ?? settings.currentBackend, recording.transcription_model);
  const currentInfo = describeTranscriber(settings.currentBackend);
  const needsInstall = !stamped && !settings.transcriptionReady;
  const unknownModel = !stamped && !needsInstall;
  const differs = stampedInfo.id !== currentInfo.id || stampedInfo.quality !== currentInfo.quality;
  const notice = unknownModel || (stamped && (stampedInfo.warn || differs));
  const view: PanelView = notice ? "notice" : needsInstall ? "install" : "inline";
  return {
    stamped,
    stampedInfo,
    currentInfo,
    needsInstall,
    unknownModel,
    view,
    offersRegenerate: view === "notice" && currentInfo.quality >= stampedInfo.quality,
    speakerMode: speakerMode(recording.diarization_mode, settings.diarizationEnabled),
  };
}

export type SummaryQualityState = "low" | "pill" | "differs";

export interface SummaryQuality {
  state: SummaryQualityState;
  stamped: ProviderDescription | null;
  current: ProviderDescription;
  offersRegenerate: boolean;
}

export function summaryQuality(stamp: string | null, currentBackend: string): SummaryQuality {
  const current = describeAi(currentBackend);
  const stamped = stamp ? describeAi(stamp) : null;
  let state: SummaryQualityState;
  if (current.warn) state = "low";
  else if (!stamped) state = "pill";
  else if (stamped.warn) state = "low";
  else if (stamped.id !== current.id) state = "differs";
  else state = "pill";
  let offersRegenerate = false;
  if (state === "low" && stamped) offersRegenerate = !current.warn && current.quality > stamped.quality;
  if (state === "differs" && stamped) offersRegenerate = current.quality >= stamped.quality;
  return { state, stamped, current, offersRegenerate };
}
