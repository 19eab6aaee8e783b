// The shared transcript of a coordinated meeting, seen from the coordinator
// window: the hosted stream (a teammate's claim or the bot's recording)
// opened only while some window shows the live transcript, the switch to the
// on-device lines when it stays silent, and the relay of this desktop's own
// lines to the workspace while it owns the capture.

import type { Invoke } from "../shell/bridge";
import type { CaptureStatus, SharedCaptureStatus } from "./capture-status";

export const HOSTED_SILENCE_MS = 90_000;
export const VIEWER_GONE_MS = 5_000;
const SEEN_REALTIME_LIMIT = 2000;

export type StreamPlan = { channel: "claim"; claimId: string } | { channel: "recording"; recordingPublicId: string };

/** The hosted stream a resolve or heartbeat answer offers, if any. */
export function streamPlan(answer: Record<string, unknown>, ownClaimId: string | null): StreamPlan | null {
  const role = answer.role;
  if (role !== "observer" && role !== "bot_canonical") return null;
  if (role === "observer" && answer.liveTranscriptAvailable === true && answer.liveTranscriptChannel === "claim") {
    const claimId = typeof answer.claimId === "string" && answer.claimId ? answer.claimId : ownClaimId;
    if (claimId) return { channel: "claim", claimId };
  }
  const publicId = answer.canonicalRecordingPublicId;
  return typeof publicId === "string" && publicId ? { channel: "recording", recordingPublicId: publicId } : null;
}

export function planSource(plan: StreamPlan): "quillory_team" | "quillory_bot" {
  return plan.channel === "claim" ? "quillory_team" : "quillory_bot";
}

function streamId(plan: StreamPlan): string {
  return plan.channel === "claim" ? plan.claimId : plan.recordingPublicId;
}

export interface HostedDeps {
  invoke: Invoke;
  emit(event: string, payload: unknown): Promise<void>;
  /** The coordinator's status and its setter for the shared-capture flags. */
  status(): CaptureStatus;
  updateShared(recordingId: string, patch: Partial<SharedCaptureStatus>, match: (s: SharedCaptureStatus) => boolean): void;
  fallback: Set<string>;
  log(message: string, error?: unknown): void;
}

export class HostedTranscript {
  private desired: { plan: StreamPlan; recordingId: string } | null = null;
  private active: { plan: StreamPlan; recordingId: string } | null = null;
  private confirmed: string | null = null;
  private silent: string | null = null;
  private silenceTimer: ReturnType<typeof setTimeout> | null = null;
  private goneTimer: ReturnType<typeof setTimeout> | null = null;
  private lastReport: { recordingId: string; live: boolean } | null = null;
  // Viewers of the live transcript by recording, from every window.
  private readonly viewers = new Map<string, Set<string>>();

  constructor(private readonly deps: HostedDeps) {}

  isSilent(recordingId: string): boolean {
    return this.silent === recordingId;
  }

  isConfirmed(recordingId: string): boolean {
    return this.confirmed === recordingId;
  }

  activeStream(): { plan: StreamPlan; recordingId: string } | null {
    return this.active;
  }

  /** The shared-capture flags of a status built for a plan. */
  flags(plan: StreamPlan | null, recordingId: string): { liveTranscriptAvailable: boolean; liveTranscriptStreaming: boolean } {
    return { liveTranscriptAvailable: plan !== null && !this.isSilent(recordingId), liveTranscriptStreaming: plan !== null && this.isConfirmed(recordingId) };
  }

  private hasDemand(recordingId: string): boolean {
    return (this.viewers.get(recordingId)?.size ?? 0) > 0;
  }

  /** A window started or stopped showing a recording's live transcript. */
  viewerDemand(payload: unknown): void {
    const p = (payload ?? {}) as { recordingId?: unknown; viewerId?: unknown; active?: unknown };
    if (typeof p.recordingId !== "string" || typeof p.viewerId !== "string") return;
    const set = this.viewers.get(p.recordingId) ?? new Set<string>();
    if (p.active === false) set.delete(p.viewerId);
    else set.add(p.viewerId);
    if (set.size > 0) this.viewers.set(p.recordingId, set);
    else this.viewers.delete(p.recordingId);
    this.demandChanged();
  }

  private demandChanged(): void {
    const desired = this.desired;
    if (!desired) return;
    if (this.hasDemand(desired.recordingId)) {
      if (this.goneTimer) clearTimeout(this.goneTimer);
      this.goneTimer = null;
      this.open();
      return;
    }
    if (!this.active || this.goneTimer) return;
    this.goneTimer = setTimeout(() => {
      this.goneTimer = null;
      if (this.desired && !this.hasDemand(this.desired.recordingId)) this.close(false);
    }, VIEWER_GONE_MS);
  }

  /** Applies a plan (or none) for a local recording. */
  apply(plan: StreamPlan | null, recordingId: string): void {
    if (!plan) {
      this.stop();
      return;
    }
    this.desired = { plan, recordingId };
    if (this.hasDemand(recordingId)) this.open();
  }

  private open(): void {
    const desired = this.desired;
    if (!desired) return;
    const { plan, recordingId } = desired;
    const a = this.active;
    if (a && a.recordingId === recordingId && a.plan.channel === plan.channel && streamId(a.plan) === streamId(plan)) return;
    if (a) this.close(true);
    this.desired = desired;
    this.confirmed = null;
    this.deps.fallback.delete(recordingId);
    const active = { plan, recordingId };
    this.active = active;
    this.silent = null;
    this.armSilence(active);
    const request =
      plan.channel === "claim" ? { channel: "claim", claimId: plan.claimId, localRecordingId: recordingId } : { recordingPublicId: plan.recordingPublicId, localRecordingId: recordingId };
    this.deps.invoke("stream_quillory_bot_transcript", { request }).catch((error) => {
      if (this.active !== active) return;
      this.deps.log("Hosted transcript stream ended", error);
      this.active = null;
      if (this.silenceTimer) clearTimeout(this.silenceTimer);
      this.deps.fallback.add(recordingId);
      this.report(recordingId, false, planSource(plan));
      void this.deps.emit("live-transcript-fallback-requested", { recordingId });
      this.deps.updateShared(recordingId, { liveTranscriptAvailable: false, liveTranscriptStreaming: false }, (s) => matchesPlan(s, plan));
    });
  }

  private armSilence(active: { plan: StreamPlan; recordingId: string }): void {
    if (this.silenceTimer) clearTimeout(this.silenceTimer);
    this.silenceTimer = setTimeout(() => {
      this.silenceTimer = null;
      if (this.active !== active || this.confirmed === active.recordingId) return;
      const status = this.deps.status();
      const control = status.kind === "shared-capture" ? status.recordingControlState : null;
      if (control === "paused" || control === "pausing" || control === "resuming") {
        this.armSilence(active);
        return;
      }
      this.silent = active.recordingId;
      this.deps.log(`Hosted transcript stream for ${active.recordingId} has been silent for 90s; showing the on-device transcript as the source`);
      this.deps.updateShared(active.recordingId, { liveTranscriptAvailable: false }, (s) => !s.liveTranscriptStreaming);
    }, HOSTED_SILENCE_MS);
  }

  /** "live-transcript-source-confirmed" for the attached recording. */
  confirm(payload: unknown, attached: string | null): void {
    const p = (payload ?? {}) as { source?: unknown; recordingId?: unknown };
    if ((p.source !== "quillory_bot" && p.source !== "quillory_team") || !attached || p.recordingId !== attached) return;
    this.confirmed = attached;
    this.silent = null;
    if (this.silenceTimer) clearTimeout(this.silenceTimer);
    this.silenceTimer = null;
    this.deps.updateShared(attached, { liveTranscriptAvailable: true, liveTranscriptStreaming: true }, () => true);
    if (this.active && this.active.recordingId === attached) this.report(attached, true, planSource(this.active.plan));
  }

  /** The user took the recording local: its live transcript comes from this device's own lines. */
  async useDeviceLines(recordingId: string): Promise<void> {
    this.stop();
    this.deps.fallback.add(recordingId);
    await this.deps.emit("live-transcript-fallback-requested", { recordingId });
  }

  /** Stops the stream and forgets the plan. */
  stop(): void {
    this.desired = null;
    this.confirmed = null;
    if (this.goneTimer) clearTimeout(this.goneTimer);
    this.goneTimer = null;
    this.close(false);
  }

  private close(keepDesired: boolean): void {
    const a = this.active;
    if (!keepDesired) this.confirmed = null;
    if (!a) return;
    this.active = null;
    if (this.silenceTimer) clearTimeout(this.silenceTimer);
    this.silenceTimer = null;
    this.silent = null;
    this.deps.fallback.delete(a.recordingId);
    this.report(a.recordingId, false, planSource(a.plan));
    this.deps.invoke("stop_quillory_bot_transcript").catch((error) => this.deps.log("Failed to stop bot transcript stream", error));
  }

  private report(recordingId: string, live: boolean, source: string): void {
    const last = this.lastReport;
    if (last && last.recordingId === recordingId && last.live === live) return;
    const report = { recordingId, live };
    this.lastReport = report;
    this.deps.invoke("set_hosted_live_transcript_active", { request: { recordingId, live, source } }).catch((error) => {
      if (this.lastReport === report) this.lastReport = null;
      this.deps.log("Failed to report hosted canonical transcript activity", error);
    });
  }
}

function matchesPlan(s: SharedCaptureStatus, plan: StreamPlan): boolean {
  return plan.channel === "claim" ? s.source === "desktop" : s.source === "bot" && s.recordingPublicId === plan.recordingPublicId;
}

export interface RelayEvent {
  utteranceKey: string;
  revision?: number;
  text: string;
  speakerName: string | null;
  startSeconds: number | null;
  endSeconds: number | null;
  isFinal: boolean;
}

const LOCAL_SOURCES = new Set(["mic", "speaker", "mixed"]);

/** Turns the core's transcript lines of one recording into relay events with stable keys. */
export class LocalLineNormaliser {
  private counter = 0;
  readonly prefix: string;

  constructor(readonly recordingId: string, random: () => string = () => Math.random().toString(36).slice(2, 10).padEnd(8, "0")) {
    this.prefix = `local:${recordingId}:${random().slice(0, 8)}`;
  }

  normalise(line: Record<string, unknown>): RelayEvent | null {
    if (typeof line.source !== "string" || !LOCAL_SOURCES.has(line.source)) return null;
    const text = typeof line.text === "string" ? line.text.trim() : "";
    if (!text || /transcription server/i.test(text)) return null;
    const isFinal = line.is_final === true;
    const key = `${this.prefix}:${this.counter}`;
    if (isFinal) this.counter += 1;
    const start = typeof line.start === "number" ? line.start : null;
    const duration = typeof line.duration === "number" ? line.duration : null;
    const label = typeof line.speakerLabel === "string" && line.speakerLabel.trim() ? line.speakerLabel.trim() : typeof line.speaker_name === "string" ? line.speaker_name.trim() || null : null;
    const event: RelayEvent = { utteranceKey: key, text, speakerName: label, startSeconds: start, endSeconds: start !== null && duration !== null ? start + duration : null, isFinal };
    if (typeof line.revision === "number" && Number.isSafeInteger(line.revision) && line.revision > 0) event.revision = line.revision;
    return event;
  }
}

/** The SDK's real-time transcription events as ordinary transcript lines, each revision sent once. */
export class RealtimeLines {
  private readonly seen: string[] = [];
  private readonly seenSet = new Set<string>();

  clear(): void {
    this.seen.length = 0;
    this.seenSet.clear();
  }

  line(payload: Record<string, unknown>): Record<string, unknown> | null {
    const kind = payload.event;
    if (kind !== "transcript.data" && kind !== "transcript.partial_data") return null;
    const isFinal = kind === "transcript.data";
    const outer = (payload.data && typeof payload.data === "object" ? payload.data : {}) as Record<string, unknown>;
    const inner = outer.data && typeof outer.data === "object" && Object.keys(outer.data).length > 0 ? (outer.data as Record<string, unknown>) : outer;
    const transcript = (inner.transcript && typeof inner.transcript === "object" ? inner.transcript : {}) as Record<string, unknown>;
    const words = (Array.isArray(inner.words) ? inner.words : Array.isArray(transcript.words) ? transcript.words : []) as Record<string, unknown>[];
    const text = (typeof inner.text === "string" && inner.text.trim()) || words.map((w) => (typeof w.text === "string" ? w.text : "")).filter(Boolean).join(" ");
    if (!text) return null;
    const participant = (inner.participant ?? words[0]?.participant ?? {}) as Record<string, unknown>;
    const rawId = participant.id ?? participant.provider_id;
    const participantId = typeof rawId === "number" || (typeof rawId === "string" && rawId) ? String(rawId) : "0";
    const speaker = /^\d+$/.test(participantId) ? Number.parseInt(participantId, 10) : 0;
    const pick = (...values: unknown[]) => values.find((v) => typeof v === "string" && v.trim()) as string | undefined;
    const label = pick(participant.name, transcript.speaker, inner.speaker, inner.speaker_name) ?? `Speaker ${speaker + 1}`;
    const ms = (a: unknown, b: unknown) => (typeof a === "number" ? a : typeof b === "number" ? b : null);
    const wordTime = (w: Record<string, unknown> | undefined, a: string, b: string) => (w ? ms(w[a], w[b]) : null);
    const startMs = ms(inner.start_ms, inner.startMs);
    const start = startMs !== null ? startMs / 1000 : (wordTime(words[0], "start_timestamp", "startTimestamp") ?? 0);
    const endMs = ms(inner.end_ms, inner.endMs);
    const end = endMs !== null ? endMs / 1000 : (wordTime(words[words.length - 1], "end_timestamp", "endTimestamp") ?? start);
    const eventId = pick(inner.event_id, inner.eventId, inner.transcript_id, inner.transcriptId) ?? [participantId, start, text].join(":");
    const revision = typeof inner.revision === "number" ? inner.revision : 0;
    const key = [eventId, revision, isFinal ? "final" : "partial"].join(":");
    if (this.seenSet.has(key)) return null;
    this.seen.push(key);
    this.seenSet.add(key);
    if (this.seen.length > SEEN_REALTIME_LIMIT) this.seenSet.delete(this.seen.shift()!);
    return { eventId, utterance_key: eventId, revision, text, source: "dazize_realtime", is_final: isFinal, start, duration: Math.max(0, end - start), speaker, speakerId: speaker, speakerLabel: label };
  }
}
