// Why a recording or snippet exists, read from its stored trigger details:
// the origin explained in words, the snippet's outcome (with the rules for
// snippets made before outcomes were recorded), and the cards of saved
// detector details.

import { parseTriggerRecord, readRecordingEnd, readSnippetOutcome } from "../shell/trigger-record";

export interface DiagnosticsRecord {
  id: string;
  kind: string;
  created_at: string;
  recording_origin?: string | null;
  source_app?: string | null;
  dictation_tone?: string | null;
  audio_path?: string | null;
  transcript?: string | null;
  notes?: string | null;
  meeting_url?: string | null;
  auto_trigger_debug?: string | null;
}

export function titleCase(key: string | null | undefined): string {
  const words = (key ?? "").split(/[_-]/).filter((w) => w.length > 0);
  if (words.length === 0) return "n/a";
  return words.map((w) => w.charAt(0).toUpperCase() + w.slice(1)).join(" ");
}

export function showTime(value: unknown): string {
  if (typeof value !== "string" || !value) return "n/a";
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? new Date(ms).toLocaleString() : value;
}

const ORIGIN_TEXTS: Record<string, string> = {
  "auto-meeting": "Started automatically because meeting detection crossed the auto-record threshold.",
  manual: "Started manually from the recorder UI.",
  "calendar-upcoming": "Started from the calendar upcoming view.",
  "recording-view": "Started from the recording view.",
  notchbar: "Started from the notch bar.",
  "dictation-bar": "Started from the dictation bar.",
  "dictation-hotkey": "Started from the dictation hotkey.",
};

export function originExplanation(origin: string | null | undefined): string {
  const o = origin?.trim();
  if (!o) return "Start origin is unavailable for this recording.";
  return ORIGIN_TEXTS[o] ?? `Started from ${titleCase(o)}.`;
}

export type OutcomeTone = "success" | "warning" | "error" | "processing" | "neutral";

export interface OutcomeCard {
  badge: string;
  tone: OutcomeTone;
  stage: string;
  message: string;
  grid: [string, string][];
}

export function snippetOutcomeCard(r: DiagnosticsRecord): OutcomeCard {
  const outcome = readSnippetOutcome(r.auto_trigger_debug);
  const hasText = Boolean(r.notes?.trim() || r.transcript?.trim());
  if (!outcome) {
    const status = hasText ? "succeeded" : "failed";
    return {
      badge: hasText ? "Succeeded (legacy)" : "Failed (legacy)",
      tone: status === "succeeded" ? "success" : "error",
      stage: "Outcome was not recorded by this older version",
      message: hasText
        ? "This snippet has text, but detailed outcome diagnostics were not recorded."
        : r.audio_path
          ? "Audio was saved, but this older snippet has no transcript. You can retry it from Dictations."
          : "This older snippet has no transcript and no recoverable audio path.",
      grid: [
        ["Engine: ", "Unknown"],
        ["Code: ", "None"],
        ["Retries: ", "0"],
        ["Updated: ", showTime(r.created_at)],
      ],
    };
  }
  const tone: OutcomeTone =
    outcome.status === "succeeded" ? "success" : outcome.status === "succeeded_with_warning" ? "warning" : outcome.status === "failed" ? "error" : outcome.status === "processing" ? "processing" : "neutral";
  return {
    badge: titleCase(outcome.status),
    tone,
    stage: `${titleCase(outcome.stage)} stage`,
    message: outcome.message,
    grid: [
      ["Engine: ", outcome.backend || "Unknown"],
      ["Code: ", outcome.code || "None"],
      ["Retries: ", String(outcome.retryCount || 0)],
      ["Updated: ", showTime(outcome.occurredAt || r.created_at)],
    ],
  };
}

const str = (v: unknown): string | null => (typeof v === "string" && v.trim() ? v : null);
const two = (v: unknown): string => (typeof v === "number" && Number.isFinite(v) ? v.toFixed(2) : "n/a");
const yesNo = (v: unknown): string => (v === true ? "Yes" : v === false ? "No" : "n/a");

export interface Diagnostics {
  snippet: boolean;
  reason: string;
  badges: string[];
  recordedAt: string;
  cards: [string, string][];
  meetingUrl: string | null;
  raw: string | null;
  end: string | null;
}

export function diagnostics(r: DiagnosticsRecord, live: boolean): Diagnostics {
  const snippet = r.kind === "snippet";
  const record = parseTriggerRecord(r.auto_trigger_debug);
  const meeting = record && typeof record.eventType === "string" ? record : null;
  const snippetTrigger = record && typeof record.sessionKind === "string" ? record : null;
  const origin = r.recording_origin?.trim() || null;
  const badges: string[] = [];
  if (origin) badges.push(titleCase(origin));
  if (meeting && str(meeting.triggerStage)) badges.push(titleCase(meeting.triggerStage as string));
  if (snippetTrigger) {
    badges.push(titleCase(snippetTrigger.sessionKind as string));
    if (str(snippetTrigger.triggerContext)) badges.push(titleCase(snippetTrigger.triggerContext as string));
  }
  const recordedAt = showTime(str((meeting ?? snippetTrigger)?.recordedAt) ?? r.created_at);
  const reason = str(meeting?.reason) ?? str(snippetTrigger?.reason) ?? originExplanation(origin);
  const originText = origin ? titleCase(origin) : "n/a";
  let cards: [string, string][];
  let meetingUrl: string | null = null;
  if (snippetTrigger) {
    const capture = snippetTrigger.captureSystemAudio === true ? "Mic + system audio" : snippetTrigger.captureSystemAudio === false ? "Mic only" : "n/a";
    cards = [
      ["Origin", originText],
      ["Snippet ID", r.id],
      ["Started At", recordedAt],
      ["Trigger", titleCase(str(snippetTrigger.triggerContext))],
      ["Session Kind", titleCase(snippetTrigger.sessionKind as string)],
      ["Target App", str(snippetTrigger.sourceApp) ?? str(r.source_app) ?? "Unknown"],
      ["Cleanup Profile", str(snippetTrigger.dictationTone) ?? str(r.dictation_tone) ?? "Default"],
      ["Parent Recording", str(snippetTrigger.parentRecordingId) ?? "None"],
      ["Capture", capture],
      ["Mic Muted", yesNo(snippetTrigger.micMuted)],
      ["Speaker Muted", yesNo(snippetTrigger.speakerMuted)],
    ];
  } else if (meeting) {
    const threshold = typeof meeting.autoRecordThresholdValue === "number" ? `${titleCase(str(meeting.autoRecordThreshold))} (${two(meeting.autoRecordThresholdValue)})` : "n/a";
    meetingUrl = str(meeting.meetingUrl) ?? str(r.meeting_url);
    cards = [
      ["Origin", originText],
      ["Recording ID", str(meeting.recordingId) ?? r.id],
      ["Started At", recordedAt],
      ["App", str(meeting.appName) ?? str(r.source_app) ?? "Unknown"],
      ["Detector", titleCase(str(meeting.detectionMethod))],
      ["Confidence", two(meeting.confidence)],
      ["Mode", titleCase(str(meeting.detectionMode))],
      ["Threshold", threshold],
      ["Meeting URL", meetingUrl ?? "n/a"],
    ];
  } else {
    cards = [
      ["Origin", originText],
      [snippet ? "Snippet ID" : "Recording ID", r.id],
      ["Started At", showTime(r.created_at)],
      ["App", str(r.source_app) ?? "Unknown"],
      ["Cleanup Profile", str(r.dictation_tone) ?? "Default"],
    ];
  }
  let end: string | null = null;
  if (!snippet) {
    if (live) end = "This recording is still active.";
    else {
      const ended = readRecordingEnd(r.auto_trigger_debug);
      end = ended ? `Ended: ${titleCase(ended.reason)}${ended.recordedAt ? ` (${showTime(ended.recordedAt)})` : ""}` : "The end reason was not recorded for this recording.";
    }
  }
  return { snippet, reason, badges, recordedAt, cards, meetingUrl, raw: r.auto_trigger_debug?.trim() ? r.auto_trigger_debug : null, end };
}
