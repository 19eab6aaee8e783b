// When the dictation bar closes after a dictation: a close falls due after
// its delay, but waits while the cursor is over the window and runs once it
// leaves. One close is pending at a time; a new one replaces it.

export class ClosingTimer {
  private scheduled: { timer: ReturnType<typeof setTimeout> | null; due: boolean; run: () => void } | null = null;

  /** `hovered`: whether the cursor is over the window now. */
  constructor(private readonly hovered: () => boolean) {}

  schedule(ms: number, run: () => void): void {
    this.clear();
    const entry = { timer: null as ReturnType<typeof setTimeout> | null, due: false, run };
    entry.timer = setTimeout(() => {
      entry.timer = null;
      entry.due = true;
      if (!this.hovered()) this.runDue();
    }, ms);
    this.scheduled = entry;
  }

  clear(): void {
    if (this.scheduled?.timer) clearTimeout(this.scheduled.timer);
    this.scheduled = null;
  }

  /** Runs the pending close if it fell due. */
  runDue(): void {
    const entry = this.scheduled;
    if (!entry?.due) return;
    this.scheduled = null;
    entry.run();
  }
}
