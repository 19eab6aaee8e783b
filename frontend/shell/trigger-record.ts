// The JSON record in a recording's `auto_trigger_debug` field: how the
// recording came about and how it ended. The core writes the end reason and
// a snippet's outcome; the front end writes the trigger when it saves a
// snippet itself. Every view reads it through these functions so that they
// agree on what a damaged or partial record means.

export type DictationOutcomeStatus = "processing" | "succeeded" | "succeeded_with_warning" | "failed" | "empty";

export interface DictationOutcome {
  status: DictationOutcomeStatus;
  stage: string;
  code: string | null;
  message: string;
  backend: string | null;
  occurredAt: string;
  retryCount: number;
}

export interface MeetingEvidence {
  decision?: string;
  sdkReason?: string;
}

export interface EndDetector {
  detectionMethod?: string;
  confidence?: number;
  graceElapsedSeconds?: number;
  meetingEvidence?: MeetingEvidence;
}

export interface RecordingEnd {
  reason: string;
  recordedAt: string;
  origin: string | null;
  detector: EndDetector | null;
}

const OUTCOME_STATUSES: readonly string[] = ["processing", "succeeded", "succeeded_with_warning", "failed", "empty"];

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The record as an object; absent, empty or unparsable text is no record. */
export function parseTriggerRecord(text: string | null | undefined): JsonObject | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  try {
    const value: unknown = JSON.parse(text);
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function readOutcome(value: unknown): DictationOutcome | null {
  if (!isObject(value)) return null;
  const { status, stage, message } = value;
  if (typeof status !== "string" || !OUTCOME_STATUSES.includes(status)) return null;
  if (typeof stage !== "string" || typeof message !== "string") return null;
  return {
    status: status as DictationOutcomeStatus,
    stage,
    message,
    code: textOrNull(value.code),
    backend: textOrNull(value.backend),
    occurredAt: typeof value.occurredAt === "string" ? value.occurredAt : "",
    retryCount: isNumber(value.retryCount) ? value.retryCount : 0,
  };
}

function readDetector(value: unknown): EndDetector | null {
  if (!isObject(value)) return null;
  const detector: EndDetector = {};
  if (typeof value.detectionMethod === "string") detector.detectionMethod = value.detectionMethod;
  if (isNumber(value.confidence)) detector.confidence = value.confidence;
  if (isNumber(value.graceElapsedSeconds)) detector.graceElapsedSeconds = value.graceElapsedSeconds;
  if (isObject(value.meetingEvidence)) {
    const evidence: MeetingEvidence = {};
    if (typeof value.meetingEvidence.decision === "string") evidence.decision = value.meetingEvidence.decision;
    if (typeof value.meetingEvidence.sdkReason === "string") evidence.sdkReason = value.meetingEvidence.sdkReason;
    detector.meetingEvidence = evidence;
  }
  return detector;
}

/** The snippet's transcription and clean-up outcome, or null when absent or malformed. */
export function readSnippetOutcome(text: string | null | undefined): DictationOutcome | null {
  return readOutcome(parseTriggerRecord(text)?.dictationOutcome);
}

/** Why the recording ended, or null; an entry without a text "reason" counts as absent. */
export function readRecordingEnd(text: string | null | undefined): RecordingEnd | null {
  const entry = parseTriggerRecord(text)?.recordingEnd;
  if (!isObject(entry) || typeof entry.reason !== "string") return null;
  return {
    reason: entry.reason,
    recordedAt: typeof entry.recordedAt === "string" ? entry.recordedAt : "",
    origin: textOrNull(entry.origin),
    detector: readDetector(entry.detector),
  };
}

export interface BackendSource {
  kind?: string | null;
  transcript?: string | null;
  transcription_provider?: string | null;
  auto_trigger_debug?: string | null;
}

/** The transcription backend to show for a recording, or null. */
export function transcriptionBackendToShow(recording: BackendSource): string | null {
  const provider = recording.transcription_provider?.trim();
  if (provider) return provider;
  if (recording.kind !== "snippet" || !recording.transcript?.trim()) return null;
  const outcome = readSnippetOutcome(recording.auto_trigger_debug);
  if (!outcome || (outcome.status !== "succeeded" && outcome.status !== "succeeded_with_warning")) return null;
  return outcome.backend?.trim() || null;
}

/** Whether the trigger debug view is offered (developer features only). */
export function offerTriggerDebug(
  devMode: boolean,
  recording: { auto_trigger_debug?: string | null; recording_origin?: string | null },
  liveRecording: boolean,
): boolean {
  if (!devMode) return false;
  return liveRecording || parseTriggerRecord(recording.auto_trigger_debug) !== null || Boolean(recording.recording_origin);
}

const capitalize = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

function wordsLabel(text: string, separators: RegExp): string {
  return text
    .split(separators)
    .filter((w) => w.length > 0)
    .map(capitalize)
    .join(" ");
}

const ORIGIN_LABELS: Record<string, string> = {
  "dictation-bar": "Dictation Bar",
  "dictation-hotkey": "Dictation Hotkey",
  notchbar: "Notch Bar",
};

export function originLabel(origin: string): string {
  return ORIGIN_LABELS[origin] ?? wordsLabel(origin, /[_-]/);
}

export function triggerContextLabel(context: string | null | undefined): string | null {
  if (!context) return null;
  return wordsLabel(context, /[:_-]/) || null;
}

export interface SnippetTrigger {
  recordedAt: string;
  origin: string;
  triggerContext?: string | null;
  sessionKind: string;
  sourceApp?: string | null;
  dictationTone?: string | null;
  parentRecordingId?: string | null;
  captureSystemAudio?: boolean | null;
  micMuted?: boolean | null;
  speakerMuted?: boolean | null;
  dictationOutcome?: DictationOutcome;
}

export function snippetTriggerReason(trigger: SnippetTrigger): string {
  const context = triggerContextLabel(trigger.triggerContext);
  const via = context ? ` via ${context}` : "";
  const focus = trigger.sourceApp ? ` while focused on ${trigger.sourceApp}` : "";
  const origin = originLabel(trigger.origin);
  if (trigger.sessionKind === "piggyback") {
    const parent = trigger.parentRecordingId
      ? ` while recording ${trigger.parentRecordingId} was already running`
      : " while another recording was already running";
    return `Snippet was captured from ${origin}${via}${focus}${parent}.`;
  }
  return `Snippet session started from ${origin}${via}${focus}.`;
}

/** The JSON text of a snippet trigger record. */
export function writeSnippetTrigger(trigger: SnippetTrigger): string {
  const record: JsonObject = {
    debugKind: "snippet-trigger",
    recordedAt: trigger.recordedAt,
    origin: trigger.origin,
    triggerContext: trigger.triggerContext ?? null,
    sessionKind: trigger.sessionKind,
    sourceApp: trigger.sourceApp ?? null,
    dictationTone: trigger.dictationTone ?? null,
    parentRecordingId: trigger.parentRecordingId ?? null,
    captureSystemAudio: trigger.captureSystemAudio ?? null,
    micMuted: trigger.micMuted ?? null,
    speakerMuted: trigger.speakerMuted ?? null,
    reason: snippetTriggerReason(trigger),
  };
  if (trigger.dictationOutcome) record.dictationOutcome = trigger.dictationOutcome;
  return JSON.stringify(record);
}
