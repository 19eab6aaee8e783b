// The attach loop's bookkeeping: its ticks run one at a time (a tick asked
// for while one runs is run once more right after it), the reason a tick
// stopped short goes to the core's log once until it changes, and the
// recordings it leaves alone (snippets) are remembered.

import type { Invoke } from "../shell/bridge";

export class AttachTicks {
  private running = false;
  private again = false;
  private lastBail: string | null = null;

  constructor(private readonly invoke: Invoke) {}

  /** Logs why a tick did not run, once for each new reason. */
  bail(reason: string): void {
    if (reason === this.lastBail) return;
    this.lastBail = reason;
    this.invoke("log_frontend_event", { windowLabel: "main", message: `capture-attach: bailing (${reason})` }).catch(() => {});
  }

  /**
   * Runs `tick` unless one runs already; then the running one goes once more
   * (the event that asked for this tick, a recording started or a meeting
   * window appeared, is seen by it). A failed tick ends quietly: the next
   * one tries again. `stopped` ends the repeats.
   */
  async run(tick: () => Promise<void>, stopped: () => boolean): Promise<void> {
    if (this.running) {
      this.again = true;
      return this.bail("start-in-flight");
    }
    this.running = true;
    try {
      do {
        this.again = false;
        await tick().catch(() => {});
      } while (this.again && !stopped());
    } finally {
      this.running = false;
    }
  }
}

/** Which recordings are snippets, which no meeting capture follows. */
export class SnippetRecordings {
  private readonly known = new Set<string>();

  constructor(private readonly invoke: Invoke) {}

  async isSnippet(id: string): Promise<boolean> {
    if (this.known.has(id)) return true;
    try {
      const row = await this.invoke("get_recording", { id });
      if (row?.kind === "snippet") this.known.add(id);
    } catch {
      return false;
    }
    return this.known.has(id);
  }
}
