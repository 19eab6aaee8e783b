// One dictation's timing log: marks with the milliseconds since its start,
// the delays from the key's release to the final transcript, the paste and
// the clean-up, and one completion line with the result.

export type MetricsResult = "done" | "empty" | "failed-kept" | "cancelled" | "cancelled-kept" | "start-error";

export class DictationMetrics {
  private readonly startedAt = Date.now();
  private readonly marks: { mark: string; ms: number }[] = [];
  private releasedAt: number | null = null;
  private readonly timing: Record<string, number | string | null> = {};
  private completed = false;

  constructor(
    private readonly view: string,
    private sessionId: string | null = null,
  ) {}

  setSession(id: string | null): void {
    this.sessionId = id;
  }

  mark(mark: string, detail?: Record<string, unknown>): void {
    const ms = Date.now() - this.startedAt;
    this.marks.push({ mark, ms });
    console.info(`[${this.view}][DictationMetrics] ${mark}`, { sessionId: this.sessionId, ms, ...detail });
  }

  /** The moment the user let go: the timing report counts from here. */
  released(): void {
    this.releasedAt ??= Date.now();
  }

  sinceRelease(name: "releaseToFinalizedMs" | "releaseToRawPastedMs" | "releaseToCleanupDoneMs"): void {
    this.timing[name] = this.releasedAt === null ? null : Date.now() - this.releasedAt;
  }

  detail(name: string, value: string | number | null): void {
    this.timing[name] = value;
  }

  report(): void {
    console.info(`[${this.view}][Dictation][Timing]`, { sessionId: this.sessionId, ...this.timing });
  }

  complete(result: MetricsResult): void {
    if (this.completed) return;
    this.completed = true;
    console.info(`[${this.view}][DictationMetrics] complete`, {
      sessionId: this.sessionId,
      result,
      totalMs: Date.now() - this.startedAt,
      marks: this.marks,
    });
  }
}
