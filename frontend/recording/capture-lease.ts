// The owner's lease on a meeting's shared capture: a heartbeat every 12 s,
// the lease lost when the cloud rejects the credential or stays unreachable
// for two heartbeats and the lease's duration, and the bounded overlap
// during which the SDK keeps recording after ownership moved on.

import { answerRecord, when, type Json, type Claim } from "./capture-records";
import type { Invoke } from "../shell/bridge";

// What the lease reads of the coordinator it keeps alive, and what it tells
// the coordinator when the lease renews, moves on or is lost: the claim and
// the arrangement stay the coordinator's to change.
export interface LeaseHost {
  readonly attachEpoch: number;
  readonly claim: Claim | null;
  readonly invoke: Invoke;
  readonly sdk: {
    readonly recordingWindowId: string | null;
    forgetWindow(): void;
    stopRecording(options?: { keepStatus?: boolean }): Promise<void>;
  };
  /** The recording the lease is held for. */
  leaseTarget(): string | null;
  now(): number;
  log(message: string, error?: unknown): void;
  lateIdentityAttempt(): Promise<void>;
  /** A heartbeat renewed the owner's lease. */
  leaseRenewed(R: string, answer: Json): void;
  /** A heartbeat answered that another desktop or the bot records now. */
  leaseHandedOver(R: string, answer: Json, claim: Claim): void;
  /** The claim is gone; returns the recording it was held for. */
  claimLost(keepRealtime: boolean): string | null;
  /** After a lost claim, this desktop waits to resolve recording R again. */
  followLostLease(R: string | null): void;
}

export const HEARTBEAT_MS = 12_000;
export const MIN_LEASE_MS = 36_000;

export class CaptureLease {
  private timer: ReturnType<typeof setInterval> | null = null;
  private state = { lastSuccess: 0, duration: MIN_LEASE_MS, failures: 0 };
  // The bounded overlap: how long the SDK may keep recording after the
  // ownership moved on (the owner answer says), and the window it records.
  private overlapGrace = 120_000;
  private cap: { windowId: string; deadline: number } | null = null;

  constructor(private readonly e: LeaseHost) {}

  get overlap(): { readonly windowId: string; readonly deadline: number } | null {
    return this.cap;
  }

  /** Lets the SDK recording of a window go on for the overlap grace, unless a cap runs already. */
  capOverlap(windowId: string): void {
    if (!this.cap) this.cap = { windowId, deadline: this.e.now() + this.overlapGrace };
  }

  /** Ends the overlap (of that window only, when one is named). */
  clearOverlap(windowId?: string): void {
    if (windowId === undefined || this.cap?.windowId === windowId) this.cap = null;
  }

  /** Ends the overlap and returns the window it let record, or null. */
  takeOverlapWindow(): string | null {
    const windowId = this.cap?.windowId ?? null;
    this.cap = null;
    return windowId;
  }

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
      this.overlapGrace = Math.min(300_000, Math.max(5_000, answer.overlapGraceMs));
    }
  }

  private async heartbeat(): Promise<void> {
    const epoch = this.e.attachEpoch;
    const R = this.e.leaseTarget();
    const claim = this.e.claim;
    if (!claim || !R) return;
    void this.e.lateIdentityAttempt();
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
    if (epoch !== this.e.attachEpoch || this.e.claim !== claim || this.e.leaseTarget() !== R) return;
    this.recordLease(answer);
    this.e.leaseRenewed(R, answer);
    if (answer.role === "owner") {
      this.cap = null;
      return;
    }
    const windowId = this.e.sdk.recordingWindowId;
    if (windowId && answer.role === "observer" && answer.successorRecordingActive === false) this.capOverlap(windowId);
    else {
      this.cap = null;
      await this.e.sdk.stopRecording();
    }
    this.e.leaseHandedOver(R, answer, claim);
  }

  private async leaseLost(rejected: boolean): Promise<void> {
    const R = this.e.claimLost(!rejected);
    if (rejected) {
      this.e.log("Capture lease lost; stopping the SDK upload and re-resolving");
      this.cap = null;
      await this.e.sdk.stopRecording({ keepStatus: true });
    } else {
      this.e.log("Capture lease lost to Quillory unreachability; recording continues under the bounded overlap while re-resolving");
      const windowId = this.e.sdk.recordingWindowId;
      if (windowId) this.capOverlap(windowId);
    }
    this.e.followLostLease(R);
  }

  checkOverlapCap(): void {
    const cap = this.cap;
    if (!cap || this.e.now() < cap.deadline) return;
    this.cap = null;
    this.e.log("Handover overlap cap elapsed; stopping the SDK upload (local recording continues)");
    void this.e.sdk.stopRecording().then(() => this.e.sdk.forgetWindow());
  }
}
