// The end of the shared capture this desktop follows: the owner finished
// (its claim complete, failed or expired, with no successor recording) or
// the hosted bot is done. The first end seen for a recording asks the cloud
// again at the next attach tick, in case this desktop should take over.

import { when, type Json } from "./capture-records";

/** Whether `answer` (an observer's or the bot's) says the shared capture ended, at time `now`. */
export function sharedCaptureEnded(answer: Json, now: number): boolean {
  const control = answer.recordingControlState;
  const busy = control === "paused" || control === "pausing" || control === "resuming";
  const expires = when(answer.leaseExpiresAt);
  return answer.role === "bot_canonical"
    ? !busy && answer.botStatus === "done"
    : answer.role === "observer" && answer.successorRecordingActive !== true && (answer.state === "complete" || answer.state === "failed" || (expires !== null && expires < now));
}

export class SharedCaptureEnd {
  private mark: { recordingId: string; at: number } | null = null;
  private retry = false;

  constructor(private readonly now: () => number) {}

  /** Notes what `answer` says of recording R's shared capture; true the first time it says it ended. */
  note(R: string, answer: Json): boolean {
    if (!sharedCaptureEnded(answer, this.now())) {
      this.mark = null;
      return false;
    }
    if (this.mark?.recordingId === R) return false;
    this.mark = { recordingId: R, at: this.now() };
    return true;
  }

  /** When R's shared capture was seen to end; null while it goes on. */
  endedAt(R: string | null): number | null {
    return this.mark && this.mark.recordingId === R ? this.mark.at : null;
  }

  forget(): void {
    this.mark = null;
  }

  /** The end was reported: the next tick asks the cloud again. */
  askAgain(): void {
    this.retry = true;
  }

  /** Whether R's end waits for that question. */
  takeRetry(R: string): boolean {
    return this.mark?.recordingId === R && this.retry;
  }

  asked(): void {
    this.retry = false;
  }
}
