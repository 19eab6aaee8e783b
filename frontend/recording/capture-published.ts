// The capture status the coordinator window publishes: replaced as a whole,
// told to its listeners and mirrored to the other windows only when it
// changes what a view shows. A shared capture holds against weaker
// statuses (idle, starting, undetected, local-only) until the coordinator
// forces one or lets go of it.

import { INITIAL_CAPTURE_STATUS, sameStatus, type CaptureStatus } from "./capture-status";

export class PublishedStatus {
  private value: CaptureStatus = INITIAL_CAPTURE_STATUS;
  private sticky = false;
  private shared: { localRecordingId: string | null; recordingPublicId: string | null } = { localRecordingId: null, recordingPublicId: null };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly mirror: (status: CaptureStatus) => Promise<void>) {}

  get current(): CaptureStatus {
    return this.value;
  }

  /** The recordings of the last shared capture shown, which a later local-only status names. */
  get lastShared(): { localRecordingId: string | null; recordingPublicId: string | null } {
    return this.shared;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Shows `next`; false when it was held back or shows nothing new. */
  set(next: CaptureStatus, options: { force?: boolean } = {}): boolean {
    const prev = this.value;
    const weak = next.kind === "idle" || next.kind === "starting" || next.kind === "undetected" || next.kind === "local-only";
    if (this.sticky && prev.kind === "shared-capture" && weak && !options.force) return false;
    this.sticky = next.kind === "shared-capture";
    if (next.kind === "shared-capture") this.shared = { localRecordingId: next.localRecordingId, recordingPublicId: next.recordingPublicId };
    if (sameStatus(prev, next)) {
      // A fresher bot confirmation is kept without telling anyone.
      if (next.kind === "shared-capture" && prev.kind === "shared-capture" && (next.botStatusConfirmedAtMs ?? 0) > (prev.botStatusConfirmedAtMs ?? 0)) this.value = next;
      return false;
    }
    this.value = next;
    for (const l of [...this.listeners]) l();
    this.send();
    return true;
  }

  /** A weaker status may replace the shared capture from now on. */
  release(): void {
    this.sticky = false;
  }

  /** Mirrors the status to the other windows again (one asked). */
  send(): void {
    void this.mirror(this.value).catch(() => {});
  }
}
