// The live transcript of the recording being captured: the core's
// "transcript" events turned into shown lines, with the choice between this
// device's transcript and a hosted one of the same meeting, revisions of
// hosted utterances, a bound on the lines kept, and the lines handed back to
// the core as a safety net when the source changes or the intake stops.

import type { Invoke } from "../shell/bridge";
import { isHosted, hostedStopped, INITIAL_SOURCE_STATE, nextSourceState, type DeviceStage, type LiveSource, type SourceState } from "./providers";
import { isServerNotice, textLines, type TranscriptLine } from "./transcript-lines";

export const MAX_LIVE_LINES = 1500;

type Emit = (event: string, payload: unknown) => Promise<void> | void;

export interface LiveView {
  lines: TranscriptLine[];
  interim: TranscriptLine | null;
  source: SourceState;
  /** The source the switch notice names, or null when none is shown. */
  notice: LiveSource | null;
  deviceStage: DeviceStage | null;
}

export interface Decision {
  accept: boolean;
  preference: LiveSource;
  replace: boolean;
  canonical: boolean;
}

/**
 * Whether a live line is shown, and what it does to the preferred source.
 * `fallback` holds the recordings for which this device's transcript was
 * asked for again; a local line that uses the request removes it.
 */
export function acceptLivePayload(currentId: string, payloadId: string | null, source: string, preference: LiveSource, fallback: Set<string>): Decision {
  const refuse = (canonical: boolean): Decision => ({ accept: false, preference, replace: false, canonical });
  if (payloadId !== null && payloadId !== currentId) return refuse(false);
  if (isHosted(source)) {
    if (payloadId === null) return refuse(true);
    fallback.delete(currentId);
    return { accept: true, preference: source, replace: preference !== source, canonical: true };
  }
  if (isHosted(preference)) {
    if (!fallback.has(currentId)) return refuse(false);
    fallback.delete(currentId);
    return { accept: true, preference: "local", replace: true, canonical: false };
  }
  fallback.delete(currentId);
  return { accept: true, preference: "local", replace: false, canonical: false };
}

/** Whether a new revision of an utterance replaces the one already shown. */
export function revisionWins(shown: { revision: number; isFinal: boolean } | undefined, next: { revision: number; isFinal: boolean }): boolean {
  if (!Number.isSafeInteger(next.revision) || next.revision < 0) return false;
  if (!shown) return true;
  if (shown.isFinal && !next.isFinal) return false;
  if (next.revision > shown.revision) return true;
  return next.revision === shown.revision && next.isFinal && !shown.isFinal;
}

export function stageLabel(activeStage: unknown, configuredProvider: unknown): DeviceStage {
  if (activeStage === "audio-only") return "audio-only";
  if (typeof activeStage === "string" && activeStage === configuredProvider) return "configured";
  return "on-device-fallback";
}

/**
 * Status texts some engines send down the transcript channel. Only the whole
 * text counts: speech that merely contains such a word is kept.
 */
const STATUS_TEXTS = new Set(["connected", "connected.", "connecting", "connecting...", "connecting…", "disconnected", "reconnecting", "reconnecting...", "reconnecting…"]);

export function isStatusEvent(payload: Record<string, unknown>): boolean {
  const text = typeof payload.text === "string" ? payload.text : "";
  if (payload.source === "system" || payload.kind === "status" || payload.type === "status") return true;
  if (isServerNotice(text)) return true;
  return STATUS_TEXTS.has(text.trim().toLowerCase());
}

function segmentOf(line: TranscriptLine) {
  return {
    text: line.text,
    source: line.source,
    speakerLabel: line.speakerLabel ?? (typeof line.speaker === "number" ? `Speaker ${line.speaker + 1}` : null),
  };
}

const int = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const str = (v: unknown): string | undefined => (typeof v === "string" && v.length > 0 ? v : undefined);

export interface LiveIntakeOptions {
  recordingId: string;
  invoke: Invoke;
  emit: Emit;
  /** Shared with the window's other transcript code. */
  fallback: Set<string>;
  onChange(view: LiveView): void;
  now?: () => number;
}

export class LiveIntake {
  private lines: TranscriptLine[] = [];
  private interim: TranscriptLine | null = null;
  private buffer: TranscriptLine[] = [];
  private flushIndex = 0;
  private preference: LiveSource = "local";
  private utterances = new Map<string, { revision: number; isFinal: boolean }>();
  private source: SourceState = INITIAL_SOURCE_STATE;
  private notice: LiveSource | null = null;
  private deviceStage: DeviceStage | null = null;
  private queue: Record<string, unknown>[] | null = [];
  private stopped = false;
  private readonly now: () => number;

  constructor(private readonly options: LiveIntakeOptions) {
    this.now = options.now ?? Date.now;
  }

  view(): LiveView {
    return { lines: this.lines, interim: this.interim, source: this.source, notice: this.notice, deviceStage: this.deviceStage };
  }

  /** Reads what the core already holds; events that arrive meanwhile wait. */
  async start(): Promise<void> {
    try {
      const text = await this.options.invoke("load_recording_transcript_file", { recordingId: this.options.recordingId });
      if (!this.stopped && text.trim()) {
        const lines = textLines(text, this.now());
        this.lines = lines.slice(-MAX_LIVE_LINES);
        this.buffer = [...this.lines];
        this.flushIndex = this.buffer.length;
      }
    } catch (error) {
      console.error("[RecordingDetail] Failed to backfill live transcript:", error);
    }
    const queued = this.queue ?? [];
    this.queue = null;
    if (this.stopped) return;
    this.changed();
    for (const payload of queued) this.handle(payload);
  }

  fallbackRequested(recordingId: unknown): void {
    if (recordingId !== this.options.recordingId) return;
    this.options.fallback.add(this.options.recordingId);
    const next = hostedStopped(this.source);
    if (next !== this.source) {
      this.source = next;
      this.changed();
    }
  }

  suppression(payload: Record<string, unknown>): void {
    if (payload.recordingId !== this.options.recordingId) return;
    this.deviceStage = stageLabel(payload.activeStage, payload.configuredProvider);
    this.changed();
  }

  dismissNotice(): void {
    this.notice = null;
    this.changed();
  }

  handle(payload: Record<string, unknown>): void {
    if (this.stopped) return;
    if (this.queue) {
      this.queue.push(payload);
      return;
    }
    if (isStatusEvent(payload)) return;
    const text = typeof payload.text === "string" ? payload.text : "";
    const source = typeof payload.source === "string" ? payload.source : "";
    const payloadId = typeof payload.recording_id === "string" && payload.recording_id ? payload.recording_id : null;
    const decision = acceptLivePayload(this.options.recordingId, payloadId, source, this.preference, this.options.fallback);
    if (!decision.accept) return;

    const nextState = nextSourceState(this.source, decision.preference, decision.replace);
    if (nextState !== this.source) {
      this.source = nextState;
      if (decision.replace) this.notice = decision.preference;
    }
    if (decision.replace) {
      this.flushPending(this.preference);
      this.flushIndex = 0;
      this.preference = decision.preference;
      this.utterances.clear();
      this.buffer = [];
      this.lines = [];
      this.interim = null;
    }

    const revision = Number.isInteger(payload.revision) ? (payload.revision as number) : 0;
    const line: TranscriptLine = {
      text,
      timestamp: this.now(),
      source: source === "mic" || source === "speaker" ? source : "mixed",
      revision,
      isFinal: payload.is_final === true,
    };
    const speaker = int(payload.speaker) ?? int(payload.speakerId);
    if (speaker !== undefined) line.speaker = speaker;
    const label = str(payload.speakerLabel) ?? str(payload.speaker_name) ?? str(payload.speaker_email);
    if (label) line.speakerLabel = label;
    const confidence = int(payload.confidence);
    if (confidence !== undefined) line.confidence = confidence;
    const sequence = int(payload.sequence);
    if (sequence !== undefined) line.sequence = sequence;
    const key = str(payload.utterance_key) ?? str(payload.eventId);
    if (key) line.utteranceKey = key;

    if (decision.canonical) {
      if (!key) return this.changed();
      const known = this.utterances.get(key);
      const next = { revision, isFinal: line.isFinal === true };
      if (!revisionWins(known, next)) return this.changed();
      this.utterances.set(key, next);
      if (decision.replace) void this.options.emit("live-transcript-source-confirmed", { recordingId: this.options.recordingId, source: decision.preference });
    }

    if (line.isFinal) {
      if (decision.canonical && key) {
        this.lines = upsert(this.lines, line);
        this.buffer = upsert(this.buffer, line);
      } else if (!repeatsLast(this.lines, line)) {
        this.lines = [...this.lines, line];
        this.buffer = [...this.buffer, line];
      }
      this.trim();
      if (!decision.canonical || this.interim?.utteranceKey === key) this.interim = null;
    } else {
      this.interim = line;
    }
    this.changed();
  }

  /** Ends the intake: everything kept, and the interim line, go to the core. */
  async stop(): Promise<void> {
    if (this.stopped) return;
    this.stopped = true;
    const all = this.interim ? [...this.buffer, this.interim] : [...this.buffer];
    const preference = this.preference;
    this.source = INITIAL_SOURCE_STATE;
    this.notice = null;
    this.deviceStage = null;
    await this.flush(preference, all);
  }

  private trim(): void {
    const over = this.lines.length - MAX_LIVE_LINES;
    if (over > 0) this.lines = this.lines.slice(over);
    const overBuffer = this.buffer.length - MAX_LIVE_LINES;
    if (overBuffer > 0) {
      this.buffer = this.buffer.slice(overBuffer);
      this.flushIndex = Math.max(0, this.flushIndex - overBuffer);
    }
  }

  private flushPending(preference: LiveSource): void {
    void this.flush(preference, this.buffer.slice(this.flushIndex));
  }

  private async flush(preference: LiveSource, lines: TranscriptLine[]): Promise<void> {
    if (lines.length === 0) return;
    const command = preference === "local" ? "flush_live_transcript" : "flush_canonical_live_transcript";
    try {
      await this.options.invoke(command, { recordingId: this.options.recordingId, segments: lines.map(segmentOf) });
    } catch (error) {
      console.error(`[liveTranscriptPersistence] ${command} failed:`, error);
    }
  }

  private changed(): void {
    if (!this.stopped) this.options.onChange(this.view());
  }
}

function upsert(lines: TranscriptLine[], line: TranscriptLine): TranscriptLine[] {
  const at = lines.findIndex((l) => l.utteranceKey === line.utteranceKey);
  if (at < 0) return [...lines, line];
  const next = [...lines];
  next[at] = line;
  return next;
}

function repeatsLast(lines: TranscriptLine[], line: TranscriptLine): boolean {
  const last = lines[lines.length - 1];
  if (!last) return false;
  if (typeof last.sequence === "number" && typeof line.sequence === "number") return last.sequence === line.sequence;
  return last.text === line.text;
}
