// How often automatic recording may try again for one meeting after the
// capture failed to start, and the normalised meeting address it keys on.

export const AUTO_CAPTURE_MAX_FAILURES = 4;
export const AUTO_CAPTURE_BACKOFF_MS = [30_000, 60_000, 120_000] as const;

/** Trimmed, trailing "/" removed; empty gives null. */
export function normalizeMeetingUrl(url: unknown): string | null {
  if (typeof url !== "string") return null;
  const text = url.trim().replace(/\/+$/, "");
  return text.length > 0 ? text : null;
}

export class AutoCaptureRetryBudget {
  private knownUrl: string | null = null;
  private failures = 0;
  private nextAttemptAt = 0;

  constructor(private readonly now: () => number) {}

  canAttempt(url: string | null): boolean {
    const normalized = normalizeMeetingUrl(url);
    if (normalized !== this.knownUrl) this.reset();
    this.knownUrl = normalized;
    return this.failures < AUTO_CAPTURE_MAX_FAILURES && this.now() >= this.nextAttemptAt;
  }

  /** Counts a failure for `url`; true when it was the last one allowed. */
  recordFailure(url: string | null): boolean {
    if (normalizeMeetingUrl(url) !== this.knownUrl) return false;
    this.failures += 1;
    const wait = AUTO_CAPTURE_BACKOFF_MS[Math.min(this.failures - 1, AUTO_CAPTURE_BACKOFF_MS.length - 1)];
    this.nextAttemptAt = this.now() + wait;
    return this.failures === AUTO_CAPTURE_MAX_FAILURES;
  }

  blockAfterCaptureFailure(url: string | null): void {
    const normalized = normalizeMeetingUrl(url);
    if (normalized) this.knownUrl = normalized;
    this.failures = AUTO_CAPTURE_MAX_FAILURES;
  }

  reset(): void {
    this.knownUrl = null;
    this.failures = 0;
    this.nextAttemptAt = 0;
  }

  get meetingUrl(): string | null {
    return this.knownUrl;
  }
}
