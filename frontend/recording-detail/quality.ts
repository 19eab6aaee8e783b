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

export interface SpeakerLabelInfo {
  title: string;
  state: "On" | "Off" | "Unknown";
  summary: string;
  why: string;
  caveats: string | null;
}

/** The speaker-label catalogue: how a transcript's speaker labels were made. */
export function speakerLabelInfo(mode: SpeakerMode, modelsAvailable: boolean): SpeakerLabelInfo {
  switch (mode) {
    case "local":
      return {
        title: "Local model",
        state: "On",
        summary: "On-device diarization groups utterances by voice.",
        why: "A local diarization model (Pyannote / Sherpa) analyzes the audio and groups utterances by voice. No audio leaves your device.",
        caveats:
          "Accuracy isn't perfect. Overlapping speakers or similar voices can produce duplicate speaker labels, mid-conversation splits, or mismerged speakers. If this matters, a hosted model (Deepgram / Quillory) is noticeably better.",
      };
    case "deepgram":
      return {
        title: "Deepgram",
        state: "On",
        summary: "Hosted Deepgram diarization — hyper-accurate speaker splits.",
        why: "Deepgram's cloud diarization is the most accurate option available here. Handles overlapping speech and similar voices far better than the local models.",
        caveats: "Audio leaves your device. Uses your Deepgram quota.",
      };
    case "quillory":
      return {
        title: "Quillory",
        state: "On",
        summary: "Hosted Quillory diarization, bundled with transcription.",
        why: "Quillory's hosted diarization produces clean speaker splits tuned for meeting audio. Runs against your plan — no separate API key.",
        caveats: "Audio leaves your device and is processed on Quillory infrastructure.",
      };
    case "channel":
      return {
        title: "Channel-based",
        state: "Off",
        summary: "No real diarization — speakers are split by audio source.",
        why: 'Diarization is off, so labels are derived from the audio source: the mic channel becomes "Speaker 1", system audio becomes "Speaker 2". All remote participants get collapsed into a single label.',
        caveats: "Good enough for solo + one-other calls, but won't tell apart multiple remote participants. Turn on speaker identification if you need per-person labels.",
      };
    case "off":
      return {
        title: "Off",
        state: "Off",
        summary: modelsAvailable ? "No speaker labels on this recording." : "No speaker labels — local diarization models not installed.",
        why: "Diarization is off and no channel-based fallback was applied. Enable speaker identification in Settings → AI to start getting speaker labels on future recordings.",
        caveats: modelsAvailable
          ? "Diarization isn't perfect and isn't needed for most transcripts — turn it on only if you specifically need who-said-what."
          : "Requires a one-time download of the local diarization models.",
      };
    default:
      return {
        title: "Unknown",
        state: "Unknown",
        summary: "We don't have a record of how speaker labels were produced.",
        why: "Older recordings made before we started tracking diarization metadata show as Unknown. Future recordings will show the exact mode here.",
        caveats: null,
      };
  }
}

/** The inline chip's words. */
export function speakerChipText(info: SpeakerLabelInfo): string {
  if (info.state === "Unknown") return "Speaker labels (Unknown)";
  return `Speaker labels ${info.state === "On" ? "is on" : "is off"} (${info.title})`;
}
