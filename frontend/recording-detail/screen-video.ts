// The local screen video's player state: a video file can still be written
// when the page opens, so a failing or stalled element retries by looking its
// path up again, and gives up with "unavailable" after a bounded number of
// tries rather than spinning for ever.

export const VIDEO_RETRY_MS = 3000;
export const VIDEO_MAX_ERROR_RETRIES = 40;
export const VIDEO_STALL_MS = 12_000;
export const VIDEO_MAX_STALLS = 3;

export type VideoState = "loading" | "ready" | "error" | "unavailable";

export interface ScreenVideoOptions {
  /** Looks the video's address up again; null when there is none. */
  resolve(): Promise<string | null>;
  onChange(state: VideoState, address: string | null): void;
  /** Reloads the element at the same address. */
  reload(): void;
}

export class ScreenVideoTracker {
  private state: VideoState = "loading";
  private address: string | null;
  private stalls = 0;
  private errors = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(address: string | null, private readonly options: ScreenVideoOptions) {
    this.address = address;
    if (address) this.armStall();
    else this.state = "unavailable";
  }

  current(): { state: VideoState; address: string | null } {
    return { state: this.state, address: this.address };
  }

  /** Metadata, data or can-play arrived. */
  ready(): void {
    this.clear();
    this.set("ready");
  }

  /** The element reported an error. */
  failed(): void {
    if (this.state === "unavailable") return;
    this.clear();
    this.set("error");
    this.timer = setTimeout(() => void this.retryAfterError(), VIDEO_RETRY_MS);
  }

  /** "Try again": both counts start over and the path is looked up at once. */
  retry(): void {
    this.clear();
    this.stalls = 0;
    this.errors = 0;
    if (!this.address) {
      this.set("unavailable");
      return;
    }
    this.set("error");
    void this.retryAfterError();
  }

  dispose(): void {
    this.disposed = true;
    this.clear();
  }

  private async retryAfterError(): Promise<void> {
    this.timer = null;
    if (this.disposed || this.state !== "error") return;
    this.errors += 1;
    if (this.errors > VIDEO_MAX_ERROR_RETRIES) {
      this.set("unavailable");
      return;
    }
    const next = await this.lookUp();
    if (this.disposed || this.state !== "error") return;
    if (next && next !== this.address) {
      this.address = next;
      this.stalls = 0;
      this.set("loading");
      this.armStall();
      return;
    }
    // Same address (or none found): reload it and wait for the next error.
    this.options.reload();
    this.timer = setTimeout(() => void this.retryAfterError(), VIDEO_RETRY_MS);
  }

  private armStall(): void {
    this.clear();
    this.timer = setTimeout(() => void this.stalled(), VIDEO_STALL_MS);
  }

  private async stalled(): Promise<void> {
    this.timer = null;
    if (this.disposed || this.state !== "loading") return;
    this.stalls += 1;
    if (this.stalls >= VIDEO_MAX_STALLS) {
      this.set("unavailable");
      return;
    }
    const next = await this.lookUp();
    if (this.disposed || this.state !== "loading") return;
    if (next && next !== this.address) {
      this.address = next;
      this.stalls = 0;
      this.set("loading");
    }
    this.armStall();
  }

  private async lookUp(): Promise<string | null> {
    try {
      return await this.options.resolve();
    } catch {
      return null;
    }
  }

  private set(state: VideoState): void {
    this.state = state;
    if (!this.disposed) this.options.onChange(state, this.address);
  }

  private clear(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
