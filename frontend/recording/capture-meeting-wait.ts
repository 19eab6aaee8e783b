// A recording whose meeting window the SDK has not reported: what the status
// says while it waits. Missing permissions are said at once; for 45 s it is
// "starting"; then the user is asked to rejoin (or give the meeting link),
// and past 120 s with a known meeting and no lost capture the wait ends as
// a window the SDK cannot record.

import type { CaptureMode, CaptureStatus } from "./capture-status";

type Permission = Extract<CaptureStatus, { kind: "undetected" }>["missingPermissions"][number];

export interface WaitFacts {
  /** The meeting is known from elsewhere (its link, a calendar event). */
  identified: boolean;
  /** This recording's capture was lost before. */
  lostCapture: boolean;
  missingPermissions: Permission[];
  mode: CaptureMode;
}

export class MeetingWindowWait {
  private mark: { recordingId: string; since: number } | null = null;

  constructor(
    private readonly now: () => number,
    private readonly log: (message: string) => void,
  ) {}

  /** A meeting window is known: no wait. */
  found(): void {
    this.mark = null;
  }

  /** The status for recording R while it waits, the wait counted from the first call for R. */
  status(R: string, facts: WaitFacts): CaptureStatus {
    if (!this.mark || this.mark.recordingId !== R) this.mark = { recordingId: R, since: this.now() };
    const age = this.now() - this.mark.since;
    const needsMeetingLink = !facts.identified;
    if (facts.missingPermissions.length > 0) return { kind: "undetected", lostCapture: facts.lostCapture, needsMeetingLink, missingPermissions: facts.missingPermissions };
    if (age < 45_000) return { kind: "starting", mode: facts.mode };
    if (!facts.identified || facts.lostCapture || age < 120_000) return { kind: "undetected", lostCapture: facts.lostCapture, needsMeetingLink, missingPermissions: [] };
    this.log("SDK never reported a meeting window; stopping rejoin prompt");
    return { kind: "local-only", reason: "unsupported-window" };
  }
}
