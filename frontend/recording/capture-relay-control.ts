// Two pieces of the coordinator that only its window runs: the relay of
// this desktop's transcript lines to the workspace while it owns the
// capture, and pause and resume, which a window that does not coordinate
// routes to the coordinator window by event and gives up on after 15 s.

import { text, type Claim, type EngineDeps, type Json } from "./capture-records";
import { LocalLineNormaliser } from "./capture-hosted";
import { randomId, type CaptureControlOutcome, type SharedCaptureStatus, type CaptureStatus } from "./capture-status";
import type { Invoke } from "../shell/bridge";

// What the transcript relay and the recording controls read of the coordinator.
export interface RelayHost {
  readonly attached: string | null;
  readonly claim: Claim | null;
  readonly claimed: string | null;
  readonly coordinating: boolean;
  readonly current: CaptureStatus;
  readonly deps: EngineDeps;
  readonly invoke: Invoke;
  readonly realtimeEnabled: boolean;
  readonly startUnderWay: { recordingId: string; promise: Promise<boolean> } | null;
  readonly bot: {
    controlBot(s: SharedCaptureStatus, desired: "paused" | "recording", epoch: number): Promise<CaptureControlOutcome>;
  };
  readonly sdk: {
    readonly recordingWindowId: string | null;
    control(desired: "paused" | "recording", epoch: number, afterLostLease: boolean): Promise<CaptureControlOutcome>;
    loadControlState(recordingId: string): void;
    requestPause(paused: boolean): void;
  };
  control(desired: "paused" | "recording", expected?: string | null): Promise<CaptureControlOutcome>;
  log(message: string, error?: unknown): void;
  waitForStart(): Promise<void>;
}

export const CONTROL_RESPONSE_MS = 15_000;
export const CONTROL_WINDOW_SILENT = "The Dozovoza control window did not respond.";

export class TranscriptRelay {
  claim: Claim | null = null;
  private normaliser: LocalLineNormaliser | null = null;

  constructor(private readonly e: RelayHost) {}

  update(answer: Json): void {
    if (answer.transcriptRelayEnabled === true && this.e.claim) this.claim = { ...this.e.claim };
    else if (answer.transcriptRelayEnabled === false) void this.stop();
    else if (this.claim && this.e.claim) this.claim = { ...this.e.claim };
  }

  stop(): Promise<void> {
    this.normaliser = null;
    if (!this.claim) return Promise.resolve();
    this.claim = null;
    return this.e.invoke("stop_quillory_capture_transcript_relay")
      .then(() => undefined)
      .catch((e) => this.e.log("Failed to stop the transcript relay", e));
  }

  rejected(payload: unknown): void {
    const claimId = (payload as Json | null)?.claimId;
    if (this.claim && claimId === this.claim.claimId) {
      this.e.log("Team transcript relay rejected for this claim; no longer pushing");
      this.claim = null;
      this.normaliser = null;
    }
  }

  push(event: Json): void {
    const claim = this.claim;
    if (!claim) return;
    this.e.invoke("push_quillory_capture_transcript", { request: { claimId: claim.claimId, claimToken: claim.claimToken, events: [event] } }).catch((e) =>
      this.e.log("Failed to relay a transcript event", e),
    );
  }

  line(payload: unknown): void {
    if (!this.claim || this.e.realtimeEnabled || !payload || typeof payload !== "object") return;
    const line = payload as Json;
    const target = this.e.claimed ?? this.e.attached;
    if (!target || (line.recording_id !== undefined && line.recording_id !== null && line.recording_id !== target)) return;
    if (!this.normaliser || this.normaliser.recordingId !== target) this.normaliser = new LocalLineNormaliser(target);
    const event = this.normaliser.normalise(line);
    if (event) this.push(event as unknown as Json);
  }
}

export class CaptureControl {
  private readonly pending = new Map<string, Promise<CaptureControlOutcome>>();
  // Counts pause and resume requests and the stops that cancel them: a
  // request that finds a newer count on its return was superseded.
  private controlEpoch = 0;

  constructor(private readonly e: RelayHost) {}

  get epoch(): number {
    return this.controlEpoch;
  }

  /** Any pause or resume under way is superseded. */
  supersede(): void {
    this.controlEpoch += 1;
  }

  async run(desired: "paused" | "recording", expected?: string | null): Promise<CaptureControlOutcome> {
    if (!this.e.coordinating) return this.route(desired === "paused" ? "pause" : "resume", expected ?? null);
    const epoch = ++this.controlEpoch;
    const active = this.e.attached ?? this.e.claimed;
    if (active) this.e.sdk.loadControlState(active);
    if (expected && active && expected !== active) throw new Error("The recording changed before the control request could run.");
    this.e.sdk.requestPause(desired === "paused");
    let s = this.e.current;
    if (s.kind === "shared-capture" && s.source === "desktop") {
      return { scope: "shared-desktop", state: "recording", controllable: false, recordingPublicId: s.recordingPublicId, message: "Team recording continues on the owner device." };
    }
    if (s.kind === "shared-capture") return this.e.bot.controlBot(s, desired, epoch);
    if (s.kind === "starting" && this.e.startUnderWay) {
      await this.e.waitForStart();
      s = this.e.current;
    }
    if (this.e.sdk.recordingWindowId && (s.kind === "recording" || s.kind === "starting" || s.kind === "lease-lost")) {
      return this.e.sdk.control(desired, epoch, s.kind === "lease-lost");
    }
    if (s.kind === "starting") return { scope: "none", state: desired, controllable: false, message: "Cloud capture has not started yet and will inherit this recording state." };
    return { scope: "none", state: desired, controllable: false, message: null };
  }

  /** A window that does not coordinate asks the coordinator window by event. */
  private route(action: "pause" | "resume", localRecordingId: string | null): Promise<CaptureControlOutcome> {
    const key = `${action}:${localRecordingId ?? ""}`;
    const pending = this.pending.get(key);
    if (pending) return pending;
    const requestId = randomId();
    const promise = new Promise<CaptureControlOutcome>((resolve, reject) => {
      let release: (() => void | Promise<void>) | null = null;
      let done = false;
      const finish = () => {
        done = true;
        clearTimeout(timer);
        this.pending.delete(key);
        if (release) void Promise.resolve().then(release).catch(() => {});
      };
      const timer = setTimeout(() => {
        if (done) return;
        finish();
        reject(new Error(CONTROL_WINDOW_SILENT));
      }, CONTROL_RESPONSE_MS);
      void this.e.deps
        .listen("dazize-video-control-response", (payload) => {
          const p = (payload ?? {}) as Json;
          if (done || p.requestId !== requestId) return;
          finish();
          if (p.result && typeof p.result === "object") resolve(p.result as CaptureControlOutcome);
          else reject(new Error(text(p.error) ?? "Recording control failed."));
        })
        .then((r) => {
          if (done) void Promise.resolve().then(r).catch(() => {});
          else release = r;
          if (!done) void this.e.deps.emit("dazize-video-control-request", { requestId, action, localRecordingId });
        });
    });
    this.pending.set(key, promise);
    return promise;
  }

  async answer(payload: unknown): Promise<void> {
    const p = (payload ?? {}) as Json;
    if (typeof p.requestId !== "string" || (p.action !== "pause" && p.action !== "resume")) return;
    try {
      const result = await this.e.control(p.action === "pause" ? "paused" : "recording", text(p.localRecordingId));
      await this.e.deps.emit("dazize-video-control-response", { requestId: p.requestId, result });
    } catch (error) {
      await this.e.deps.emit("dazize-video-control-response", { requestId: p.requestId, error: error instanceof Error ? error.message : String(error) });
    }
  }
}
