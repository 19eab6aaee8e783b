// The owner's lease on a meeting's shared capture: a heartbeat every 12 s,
// the lease lost when the cloud rejects the credential or stays unreachable
// for two heartbeats and the lease's duration, and the bounded overlap
// during which the SDK keeps recording after ownership moved on.

import { answerRecord, type Json, type Claim, type ObserverState, type RequestContext } from "./capture-records";
import { streamPlan, type StreamPlan } from "./capture-hosted";
import type { Invoke } from "../shell/bridge";
import type { CaptureStatus, SharedCaptureStatus } from "./capture-status";

// What the lease needs of the coordinator it keeps alive: the claim and the
// arrangement it belongs to, and the steps that end or follow it.
export interface LeaseHost {
  attachEpoch: number;
  attached: string | null;
  claim: Claim | null;
  claimed: string | null;
  extras: {
    clearCoverage: (R: string) => void;
    lateIdentity: { windowId: string; lastAttempt: number; inFlight: boolean } | null;
    lateIdentityAttempt: () => Promise<void>;
    reportCoverage: (R: string, answer: Json) => void;
  };
  hosted: {
    apply: (plan: StreamPlan | null, recordingId: string) => void;
  };
  invoke: Invoke;
  lastRequest: RequestContext | null;
  log: (message: string, error?: unknown) => void;
  now: () => number;
  observer: ObserverState | null;
  overlapCap: { windowId: string; deadline: number } | null;
  overlapGrace: number;
  realtimeEnabled: boolean;
  sdk: {
    forgetWindow: () => void;
    recordingWindowId: string | null;
    stopRecording: (options?: { keepStatus?: boolean }) => Promise<void>;
  };
  setStatus: (next: CaptureStatus, options?: { force?: boolean }) => void;
  sharedStatus: (R: string | null, answer: Json, url: string | null, plan: StreamPlan | null) => SharedCaptureStatus;
  stopRelay: () => Promise<void>;
  updateRelay: (answer: Json) => void;
}

export const HEARTBEAT_MS = 12_000;
export const MIN_LEASE_MS = 36_000;

const when = (v: unknown): number | null => {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  const t = typeof v === "string" ? Date.parse(v) : Number.NaN;
  return Number.isNaN(t) ? null : t;
};

export class CaptureLease {
  private timer: ReturnType<typeof setInterval> | null = null;
  private state = { lastSuccess: 0, duration: MIN_LEASE_MS, failures: 0 };

  constructor(private readonly e: LeaseHost) {}

  start(answer: Json): void {
    this.stop();
    this.recordLease(answer);
    this.timer = setInterval(() => void this.heartbeat(), HEARTBEAT_MS);
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  private recordLease(answer: Json): void {
    const expires = when(answer.leaseExpiresAt);
    this.state = { lastSuccess: this.e.now(), failures: 0, duration: Math.max(MIN_LEASE_MS, expires !== null ? expires - this.e.now() : 0) };
    if (answer.role === "owner" && typeof answer.overlapGraceMs === "number" && Number.isFinite(answer.overlapGraceMs)) {
      this.e.overlapGrace = Math.min(300_000, Math.max(5_000, answer.overlapGraceMs));
    }
  }

  private async heartbeat(): Promise<void> {
    const epoch = this.e.attachEpoch;
    const R = this.e.claimed ?? this.e.attached;
    const claim = this.e.claim;
    if (!claim || !R) return;
    void this.e.extras.lateIdentityAttempt();
    let answer: Json;
    try {
      answer = answerRecord(await this.e.invoke("heartbeat_quillory_capture", { request: claim, localRecordingId: R }));
    } catch (error) {
      if (epoch !== this.e.attachEpoch || this.e.claim !== claim) return;
      const message = error instanceof Error ? error.message : String(error);
      this.state.failures += 1;
      const rejected = message.startsWith("capture_heartbeat_error:credential_rejected");
      if (rejected || (this.state.failures >= 2 && this.e.now() - this.state.lastSuccess > this.state.duration)) await this.leaseLost(rejected);
      else this.e.log("Capture heartbeat failed", error);
      return;
    }
    if (epoch !== this.e.attachEpoch || this.e.claim !== claim || (this.e.claimed ?? this.e.attached) !== R) return;
    this.recordLease(answer);
    this.e.extras.reportCoverage(R, answer);
    if (answer.role === "owner") {
      this.e.updateRelay(answer);
      this.e.overlapCap = null;
      return;
    }
    const windowId = this.e.sdk.recordingWindowId;
    if (windowId && answer.role === "observer" && answer.successorRecordingActive === false) {
      if (!this.e.overlapCap) this.e.overlapCap = { windowId, deadline: this.e.now() + this.e.overlapGrace };
    } else {
      this.e.overlapCap = null;
      await this.e.sdk.stopRecording();
    }
    this.e.attachEpoch += 1;
    this.stop();
    this.e.claim = null;
    this.e.realtimeEnabled = false;
    this.e.stopRelay();
    if (answer.role === "observer") {
      this.e.observer = { recordingId: R, lastAttempt: this.e.now(), inFlight: false, preCanonical: false, ownerLeaseExpiresAt: when(answer.leaseExpiresAt) };
    }
    const plan = streamPlan(answer, claim.claimId);
    this.e.hosted.apply(plan, R);
    this.e.setStatus(this.e.sharedStatus(R, answer, this.e.lastRequest?.meetingUrl ?? null, plan));
  }

  private async leaseLost(rejected: boolean): Promise<void> {
    this.e.attachEpoch += 1;
    this.stop();
    this.e.claim = null;
    this.e.extras.lateIdentity = null;
    this.e.stopRelay();
    const R = this.e.claimed ?? this.e.attached;
    if (rejected) {
      this.e.log("Capture lease lost; stopping the SDK upload and re-resolving");
      this.e.realtimeEnabled = false;
      this.e.overlapCap = null;
      await this.e.sdk.stopRecording({ keepStatus: true });
    } else {
      this.e.log("Capture lease lost to Quillory unreachability; recording continues under the bounded overlap while re-resolving");
      const windowId = this.e.sdk.recordingWindowId;
      if (windowId && !this.e.overlapCap) this.e.overlapCap = { windowId, deadline: this.e.now() + this.e.overlapGrace };
    }
    if (R) {
      this.e.extras.clearCoverage(R);
      this.e.observer = { recordingId: R, lastAttempt: 0, inFlight: false, preCanonical: false, ownerLeaseExpiresAt: null };
    }
    this.e.setStatus({ kind: "lease-lost" });
  }

  checkOverlapCap(): void {
    const cap = this.e.overlapCap;
    if (!cap || this.e.now() < cap.deadline) return;
    this.e.overlapCap = null;
    this.e.log("Handover overlap cap elapsed; stopping the SDK upload (local recording continues)");
    void this.e.sdk.stopRecording().then(() => this.e.sdk.forgetWindow());
  }
}
