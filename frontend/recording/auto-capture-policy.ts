// When the main window may start a recording by itself for a detected
// meeting. Not for 12 hours after the user stopped one it had started (for
// that meeting; for any meeting when the address is not known), and not
// beyond the capture retry budget; two minutes after the meeting ends both
// are forgotten, unless a meeting with an address is detected first.

import { AutoCaptureRetryBudget, normalizeMeetingUrl } from "./auto-capture-budget";

export const AUTO_RESTART_BLOCK_MS = 43_200_000;
export const MEETING_END_CLEAR_MS = 120_000;

export class AutoCapturePolicy {
  readonly budget: AutoCaptureRetryBudget;
  /** Whether the recording under way was started for a meeting, and that meeting's address. */
  wasAutoStarted = false;
  lastAutoStartUrl: string | null = null;
  private restartBlock: { url: string | null; at: number } | null = null;
  private blockClearTimer: ReturnType<typeof setTimeout> | null = null;
  private budgetReset: { url: string | null; timer: ReturnType<typeof setTimeout> } | null = null;

  constructor(private readonly now: () => number) {
    this.budget = new AutoCaptureRetryBudget(now);
  }

  dispose(): void {
    if (this.blockClearTimer) clearTimeout(this.blockClearTimer);
    if (this.budgetReset) clearTimeout(this.budgetReset.timer);
    this.blockClearTimer = null;
    this.budgetReset = null;
  }

  /** A meeting with an address keeps the budget a meeting end was about to forget. */
  meetingDetected(url: string | null): void {
    if (url) this.cancelBudgetResetWithUrl();
  }

  meetingEnded(): void {
    if (!this.budgetReset) {
      const reset = {
        url: this.budget.meetingUrl,
        timer: setTimeout(() => {
          if (this.budgetReset !== reset) return;
          this.budgetReset = null;
          this.budget.reset();
        }, MEETING_END_CLEAR_MS),
      };
      this.budgetReset = reset;
    }
    if (this.restartBlock && !this.blockClearTimer) {
      this.blockClearTimer = setTimeout(() => {
        this.blockClearTimer = null;
        this.restartBlock = null;
      }, MEETING_END_CLEAR_MS);
    }
  }

  private cancelBudgetResetWithUrl(): void {
    if (this.budgetReset && this.budgetReset.url) {
      clearTimeout(this.budgetReset.timer);
      this.budgetReset = null;
    }
  }

  /** The core stopped an automatic recording the user stopped, or whose audio capture failed. */
  manuallyStopped(reason: unknown, url: string | null): void {
    if (reason === "audio-capture-failed") this.budget.blockAfterCaptureFailure(url ?? this.lastAutoStartUrl);
    this.blockRestart(url ?? this.restartBlock?.url ?? this.lastAutoStartUrl);
  }

  /** The user stopped a recording: one started for a meeting is not started again for it. */
  stoppedByUser(): void {
    if (this.wasAutoStarted) this.blockRestart(this.lastAutoStartUrl);
  }

  private blockRestart(url: string | null): void {
    if (this.blockClearTimer) clearTimeout(this.blockClearTimer);
    this.blockClearTimer = null;
    this.restartBlock = { url: normalizeMeetingUrl(url), at: this.now() };
  }

  /** Why an automatic start for the meeting at `url` is declined, or null: it may go ahead, and an old block is lifted. */
  declines(url: string | null): string | null {
    if (url) this.cancelBudgetResetWithUrl();
    const block = this.restartBlock;
    if (block && this.now() - block.at < AUTO_RESTART_BLOCK_MS && (!block.url || !url || block.url === url)) {
      return "user stopped auto-recording for this meeting";
    }
    if (!this.budget.canAttempt(url)) return "automatic capture retry budget or backoff";
    this.restartBlock = null;
    if (this.blockClearTimer) clearTimeout(this.blockClearTimer);
    this.blockClearTimer = null;
    return null;
  }
}
