// The coordinator's dealings with the workspace's hosted bot: a bot sent
// from the dashboard for the current recording, the bot's coverage and
// completion of the meeting reported to the core, the clean-up after the
// bot took the meeting (a short local clip goes to the archive), and the
// bot's pause and resume.

import type { Invoke } from "../shell/bridge";
import type { HostedRecordingControlResponse, ResolveCaptureResponse } from "../shell/generated/commands";
import { notifyUser, sleep, text, when, type Claim, type EngineDeps, type Json, type MeetingWindow, type RequestContext } from "./capture-records";
import { meetingPlatform, randomId, type CaptureControlOutcome, type CaptureStatus, type SharedCaptureStatus } from "./capture-status";
import type { SettingsView } from "./capture-settings";
import { everySecondOnTheBeat } from "../ui/second-beat";

// What the bot's part reads of the coordinator, and the steps it asks of it.
export interface BotHost {
  readonly attachEpoch: number;
  readonly settings: SettingsView;
  readonly claim: Claim | null;
  readonly controlEpoch: number;
  readonly deps: EngineDeps;
  readonly lastRequest: RequestContext | null;
  readonly invoke: Invoke;
  readonly sdk: { readonly recordingWindowId: string | null; readonly meetingWindow: MeetingWindow | null };
  readonly local: { readonly forcedLocal: string | null; restoreOverride(R: string): Promise<void> };
  now(): number;
  log(message: string, error?: unknown): void;
  context(): Json;
  status(): CaptureStatus;
  setStatus(next: CaptureStatus, options?: { force?: boolean }): void;
  subscribe(listener: () => void): () => void;
  currentRecordingId(): Promise<string | null>;
  buildRequest(R: string, url: string, title: string | null, platform: string, windowId: string | null): Promise<Json>;
  releaseClaim(claim: Json | Claim | null, reason: string, workspaceId?: string | null): Promise<void>;
  /** The resolve answer for a sent bot's recording, for the coordinator to follow. */
  adoptSentBot(R: string, answer: ResolveCaptureResponse, url: string): void;
}

export const COMPLETION_POLL_MS = 15_000;
export const SHORT_CLIP_S = 30;
export const HOSTED_CONTROL_SETTLE_MS = 8_000;
export const BOT_NOTICE_TITLE = "The meeting bot is recording this call";
// A short local clip the bot covered is moved to the archive, never deleted:
// the cloud's copy may still fail, and the archive gives it back in one step.
export const BOT_NOTICE_ARCHIVED =
  "Dozovoza stopped its local copy and moved the short leftover clip to the archive. The bot's full recording will appear in Quillory after the call.";
export const BOT_NOTICE_KEPT = "Dozovoza stopped its local copy because the bot has the meeting. Your local recording is saved in the library.";
export const HOSTED_UNCONFIRMED = "Quillory could not confirm the hosted recording state.";
export const BOT_PAUSE_UNSUPPORTED = "Pausing the Quillory bot is not available yet — pause applies to this device only, and the bot keeps recording.";

export class HostedBot {
  /** Whether a pause or resume of the bot is under way (a resolve answer then keeps the control state shown). */
  private controlBusy = false;
  private sentBusy = false;
  private attachedAt: { recordingId: string; at: number } | null = null;
  private coverage: { recordingId: string; covered: boolean; since: number | null } | null = null;
  private lastCoverage: { recordingId: string; covered: boolean } | null = null;
  private completion: { key: string; timer: ReturnType<typeof setTimeout> | null } | null = null;

  constructor(private readonly e: BotHost) {}

  get hostedControlBusy(): boolean {
    return this.controlBusy;
  }

  events(): [string, (payload: unknown) => void][] {
    return [["quillory-bot-sent", () => void this.takeBotSent()]];
  }

  /**
   * Looks for a bot sent from elsewhere now and once a second; returns the
   * stop of that look. It comes on the second's beat, as this window's
   * reading of the recording status: the page wakes once a second for both.
   */
  startTimers(): () => void {
    void this.takeBotSent();
    const stop = everySecondOnTheBeat(() => void this.takeBotSent());
    this.e.subscribe(() => this.completionCheck());
    return stop;
  }

  /** This window began working for recording R. */
  noteAttached(recordingId: string): void {
    this.attachedAt = { recordingId, at: this.e.now() };
  }

  // ---- coverage and completion ----

  reportCoverage(R: string, answer: Json): void {
    const covered = answer.role === "bot_canonical" && (answer.botStatus === "in_call_recording" || answer.botStatus === "done");
    this.setCoverage(R, covered);
  }

  clearCoverage(R: string): void {
    this.setCoverage(R, false);
  }

  private setCoverage(R: string, covered: boolean): void {
    const prev = this.coverage;
    this.coverage = { recordingId: R, covered, since: covered ? (prev?.recordingId === R && prev.covered ? prev.since : this.e.now()) : null };
    const last = this.lastCoverage;
    if (last && last.recordingId === R && last.covered === covered) return;
    const report = { recordingId: R, covered };
    this.lastCoverage = report;
    this.e.invoke("set_meeting_capture_coverage", { localRecordingId: R, covered }).catch((error) => {
      if (this.lastCoverage === report) this.lastCoverage = null;
      this.e.log("Failed to report bot capture coverage", error);
    });
  }

  /** Reports whether the bot's recording of the shared capture is complete, every 15 s while it lasts. */
  private completionCheck(): void {
    const s = this.e.status();
    const eligible =
      s.kind === "shared-capture" && s.localRecordingId && s.recordingPublicId && (s.source === "bot" || (!s.owner?.deviceLabel && !s.owner?.displayName)) && this.e.settings.workspaceId;
    const key = eligible ? `${s.localRecordingId}:${s.recordingPublicId}:${this.e.settings.workspaceId}` : null;
    if (this.completion?.key === key) return;
    const previous = this.completion;
    if (previous) {
      if (previous.timer) clearTimeout(previous.timer);
      const local = previous.key.split(":")[0]!;
      this.e.invoke("set_meeting_capture_completion", { localRecordingId: local, completed: false }).catch(() => {});
    }
    this.completion = null;
    if (!key || s.kind !== "shared-capture") return;
    const entry: { key: string; timer: ReturnType<typeof setTimeout> | null } = { key, timer: null };
    this.completion = entry;
    const publicId = s.recordingPublicId!;
    const local = s.localRecordingId!;
    const poll = async () => {
      try {
        const answer = await this.e.invoke("get_quillory_recording_detail", { request: { context: this.e.context(), recordingId: publicId } });
        const recording = answer?.recording ?? null;
        const bot = text(recording?.status?.bot)?.toLowerCase();
        const completed = answer?.authenticated === true && recording?.publicId === publicId && bot === "done";
        if (this.completion === entry) await this.e.invoke("set_meeting_capture_completion", { localRecordingId: local, completed });
      } catch {
        // Tried again below.
      }
      if (this.completion === entry) entry.timer = setTimeout(() => void poll(), COMPLETION_POLL_MS);
    };
    void poll();
  }

  /** After a covered recording stopped: a short clip the bot covered from its start goes to the archive. */
  async settleBotTakeover(R: string): Promise<void> {
    const coverage = this.coverage;
    const attached = this.attachedAt;
    if (!coverage || coverage.recordingId !== R || !coverage.covered || coverage.since === null) return;
    try {
      const started = this.e.now();
      let processed = false;
      const releases: (() => void | Promise<void>)[] = [];
      for (const event of ["recording-processing-finished", "recording-processing-failed"]) {
        releases.push(await this.e.deps.listen(event, (p) => ((p as Json | null)?.id === R ? (processed = true) : undefined)));
      }
      try {
        let archived = false;
        if (attached && attached.recordingId === R && coverage.since - attached.at <= 5000) {
          const duration = await this.readUntilDuration(R, started);
          if (duration !== null && duration.capture_mode !== "screen" && duration.seconds < SHORT_CLIP_S) {
            while (!processed && this.e.now() - started < 660_000) await sleep(1000);
            if (!processed) await sleep(15_000);
            const again = await this.e.invoke("get_recording", { id: R });
            if (again && again.capture_mode !== "screen" && typeof again.duration === "number" && again.duration < SHORT_CLIP_S) {
              await this.e.invoke("archive_recording", { id: R });
              await this.e.deps.emit("recording-deleted", { id: R });
              archived = true;
            }
          }
        }
        await this.botNotice(archived);
      } finally {
        for (const r of releases) void Promise.resolve().then(r).catch(() => {});
      }
    } catch (error) {
      this.e.log("Could not settle the bot-takeover stop", error);
    }
  }

  /** The recording's length once the core wrote it (it does at the stop), for up to 3 minutes. */
  private async readUntilDuration(R: string, started: number): Promise<{ seconds: number; capture_mode: string } | null> {
    while (this.e.now() - started < 180_000) {
      const row = await this.e.invoke("get_recording", { id: R }).catch(() => null);
      if (row && typeof row.duration === "number") return { seconds: row.duration, capture_mode: row.capture_mode };
      await sleep(2000);
    }
    return null;
  }

  private async botNotice(archived: boolean): Promise<void> {
    const body = archived ? BOT_NOTICE_ARCHIVED : BOT_NOTICE_KEPT;
    if (await notifyUser(this.e.deps, BOT_NOTICE_TITLE, body)) return;
    await this.e.invoke("open_dashboard_window").catch(() => {});
    await sleep(1500);
    await this.e.deps.emit("recorder-toast", { level: "info", title: BOT_NOTICE_TITLE, description: body });
  }

  // ---- the sent bot ----

  async takeBotSent(): Promise<void> {
    const e = this.e;
    if (this.sentBusy || !e.settings.available) return;
    this.sentBusy = true;
    try {
      const notice = await e.invoke("take_pending_quillory_bot_sent");
      if (notice && typeof notice === "object") await this.attachSentBot(notice.joinUrl, notice.localRecordingId);
    } catch (error) {
      e.log("Failed to attach sent bot", error);
    } finally {
      this.sentBusy = false;
    }
  }

  private async attachSentBot(joinUrl: string, localRecordingId: string): Promise<void> {
    const e = this.e;
    const url = text(joinUrl);
    const R = text(localRecordingId);
    const platform = url ? meetingPlatform(url) : null;
    if (!url || !platform || !R || (await e.currentRecordingId()) !== R) return;
    await e.local.restoreOverride(R);
    if (e.local.forcedLocal === R) return e.log("Ignoring a sent bot for a recording the user took local");
    if (e.claim && e.lastRequest?.recordingId !== R) return e.log("Refusing bot attachment without the request that owns the active claim");
    const epoch = e.attachEpoch;
    const request = await e.buildRequest(R, url, null, platform, e.sdk.recordingWindowId ?? e.sdk.meetingWindow?.id ?? null);
    const answer = await e.invoke("resolve_quillory_capture", { request });
    if (epoch !== e.attachEpoch || (await e.currentRecordingId()) !== R) {
      if (answer?.role === "owner") await e.releaseClaim(answer, "superseded");
      return;
    }
    e.adoptSentBot(R, answer, url);
  }

  // ---- the bot's pause and resume ----

  async controlBot(s: SharedCaptureStatus, desired: "paused" | "recording", epoch: number): Promise<CaptureControlOutcome> {
    const e = this.e;
    if (!s.recordingPublicId) throw new Error("The hosted recording is not ready for control yet.");
    const publicId = s.recordingPublicId;
    const patch = (fields: Partial<SharedCaptureStatus>) => {
      const now = e.status();
      if (now.kind === "shared-capture" && now.recordingPublicId === publicId) e.setStatus({ ...now, ...fields });
    };
    patch({ recordingControlState: desired === "paused" ? "pausing" : "resuming" });
    const request = { recordingPublicId: publicId, requestId: randomId(), state: desired };
    this.controlBusy = true;
    try {
      const started = e.now();
      let answer: HostedRecordingControlResponse = await e.invoke("control_quillory_hosted_recording", { request });
      while ((answer.state === "pausing" || answer.state === "resuming") && e.now() - started < HOSTED_CONTROL_SETTLE_MS) {
        await sleep(400);
        if (epoch !== e.controlEpoch) throw new Error("The recording control request was superseded.");
        answer = await e.invoke("control_quillory_hosted_recording", { request });
      }
      const state = answer.state;
      const pausedAt = when(answer.pausedAt);
      patch({ botStatus: text(answer.botStatus) ?? s.botStatus, botStatusConfirmedAtMs: e.now(), recordingControlState: state, recordingPausedAt: pausedAt });
      return {
        scope: "hosted-bot",
        state,
        controllable: true,
        recordingPublicId: publicId,
        pausedAt,
        message: state === "uncertain" ? HOSTED_UNCONFIRMED : null,
      };
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      if (message.includes("hosted_recording_control_unsupported")) {
        patch({ recordingControlState: s.recordingControlState });
        return { scope: "hosted-bot", state: "recording", controllable: false, recordingPublicId: publicId, message: BOT_PAUSE_UNSUPPORTED };
      }
      patch({ recordingControlState: "uncertain" });
      throw error;
    } finally {
      this.controlBusy = false;
    }
  }
}
