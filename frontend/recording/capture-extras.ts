// The coordinator's dealings with the hosted bot and with the user's own
// choices: a bot sent from the dashboard, the bot's coverage and completion
// reported to the core, the clean-up after the bot took the meeting, the
// standby probe that takes over a team recording whose owner dropped out,
// taking a recording local, and the bot's pause and resume.

import { answerRecord, type Json, type Claim, type RequestContext, type MeetingWindow } from "./capture-records";
import { meetingPlatform, randomId, retryWait, type CaptureControlOutcome, type SharedCaptureStatus, type CaptureStatus, type CaptureMode } from "./capture-status";
import type { Invoke } from "../shell/bridge";
import type { StreamPlan } from "./capture-hosted";
import type { EngineDeps } from "./capture-records";

// What the coordinator's other duties (coverage, late identity, sent bots,
// takeover, the Quillory calendar, hosted controls) need of it.
export interface ExtrasHost {
  applyShared: (R: string, answer: Json, url: string | null) => void;
  attachEpoch: number;
  attached: string | null;
  available: boolean;
  buildRequest: (R: string, url: string, title: string | null, platform: string, windowId: string | null) => Promise<Json>;
  claim: Claim | null;
  claimed: string | null;
  clearSticky: () => void;
  context: () => Json;
  controlEpoch: number;
  currentRecordingId: () => Promise<string | null>;
  deps: EngineDeps;
  dropout: (reason: "recorder_dropped" | "shared_capture_ended" | "meeting_closed") => Promise<void>;
  fallback: Set<string>;
  hosted: {
    activeStream: () => { plan: StreamPlan; recordingId: string } | null;
    stop: () => void;
  };
  invoke: Invoke;
  lastRequest: RequestContext | null;
  log: (message: string, error?: unknown) => void;
  meetingDetectionActive: boolean;
  mode: CaptureMode;
  now: () => number;
  overlapCap: { windowId: string; deadline: number } | null;
  releaseClaim: (claim: Json | Claim | null, reason: string, workspaceId?: string | null) => Promise<void>;
  sdk: {
    currentWindow: () => MeetingWindow | null;
    freshStart: string | null;
    localVideo: string | null;
    meetingWindow: MeetingWindow | null;
    pauseRequested: boolean;
    recordingWindowId: string | null;
    stopRecording: (options?: { keepStatus?: boolean }) => Promise<void>;
  };
  sdkAvailable: boolean;
  sdkEnabled: boolean;
  setStatus: (next: CaptureStatus, options?: { force?: boolean }) => void;
  sharedStatus: (R: string | null, answer: Json, url: string | null, plan: StreamPlan | null) => SharedCaptureStatus;
  slackHuddle: boolean;
  standbyEnabled: boolean;
  startForRecording: (recordingId: string, retry: boolean) => Promise<boolean>;
  startHeartbeat: (answer: Json) => void;
  status: () => CaptureStatus;
  subscribe: (listener: () => void) => (() => void);
  supportsVideo: boolean;
  updateRelay: (answer: Json) => void;
  waitForStart: () => Promise<void>;
  workspaceId: string | null;
}

export const BOT_SENT_POLL_MS = 1_000;
export const COMPLETION_POLL_MS = 15_000;
export const TAKEOVER_QUIET_MS = 600_000;
export const PROBE_INTERVAL_MS = 30_000;
export const SHORT_CLIP_S = 30;
export const TAKEOVER_TITLE = "Your recorder took over this meeting's team recording";
export const TAKEOVER_BODY = "A teammate's recorder dropped out, so this device started recording for your workspace. Stop it any time from the recorder bar.";
export const BOT_NOTICE_TITLE = "The meeting bot is recording this call";
// A short local clip the bot covered is moved to the archive, never deleted:
// the cloud's copy may still fail, and the archive gives it back in one step.
export const BOT_NOTICE_ARCHIVED =
  "Dozovoza stopped its local copy and moved the short leftover clip to the archive. The bot's full recording will appear in Quillory after the call.";
export const BOT_NOTICE_KEPT = "Dozovoza stopped its local copy because the bot has the meeting. Your local recording is saved in the library.";
export const VIDEO_UNAVAILABLE_LOCAL = "Video capture is unavailable. Your local audio recording continues.";
export const RESUME_FIRST = "Resume the current recording before recording video locally.";
export const NOT_RELEASED = "The shared recording could not be released. Your local recording continues.";

const text = (v: unknown): string | null => (typeof v === "string" && v.trim() ? v.trim() : null);
const when = (v: unknown): number | null => {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  const t = typeof v === "string" ? Date.parse(v) : Number.NaN;
  return Number.isNaN(t) ? null : t;
};
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface Meeting {
  url: string;
  platform: string | null;
  title: string | null;
}

interface Probe {
  url: string;
  request: Json;
  lastProbe: number;
  interval: number;
  inFlight: boolean;
  ownerLeaseExpiresAt: number | null;
  ownerSeen: boolean;
}

export class CaptureExtras {
  endedMark: { recordingId: string; at: number } | null = null;
  retryEnded = false;
  attachedAt: { recordingId: string; at: number } | null = null;
  rememberedIdentity: { recordingId: string; meeting: Meeting } | null = null;
  lateIdentity: { windowId: string; lastAttempt: number; inFlight: boolean } | null = null;
  hostedControlBusy = false;
  forcedLocal: string | null = null;
  private readonly overridesRead = new Set<string>();
  private overrideBusy = false;
  private coverage: { recordingId: string; covered: boolean; since: number | null } | null = null;
  private lastCoverage: { recordingId: string; covered: boolean } | null = null;
  private probe: Probe | null = null;
  private readonly takeovers = new Map<string, number>();
  private calendarCache: { recordingId: string; url: string; pending: Promise<Json | null> } | null = null;
  private completion: { key: string; timer: ReturnType<typeof setTimeout> | null } | null = null;

  constructor(private readonly e: ExtrasHost) {}

  events(): [string, (payload: unknown) => void][] {
    return [
      ["quillory-bot-sent", () => void this.takeBotSent()],
      ["quillory-force-local-capture", (p) => void this.forceLocalRequest(p)],
      ["dazize-desktop-recording-settings-changed", (p) => (this.e.standbyEnabled = (p as Json | null)?.standbyTakeoverEnabled !== false)],
    ];
  }

  startTimers(timers: ReturnType<typeof setInterval>[]): void {
    void this.takeBotSent();
    timers.push(setInterval(() => void this.takeBotSent(), BOT_SENT_POLL_MS));
    this.e.subscribe(() => this.completionCheck());
  }

  platformOf(url: string | null, hint: string | null): string | null {
    return meetingPlatform(url, hint);
  }

  forgetContext(): void {
    this.calendarCache = null;
    this.rememberedIdentity = null;
    this.endedMark = null;
    this.lateIdentity = null;
  }

  forgetProbe(): void {
    this.probe = null;
  }

  probeNow(): void {
    if (this.probe) this.probe.lastProbe = 0;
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

  checkEnded(R: string, answer: Json): void {
    const control = answer.recordingControlState;
    const busy = control === "paused" || control === "pausing" || control === "resuming";
    const expires = when(answer.leaseExpiresAt);
    const ended =
      answer.role === "bot_canonical"
        ? !busy && answer.botStatus === "done"
        : answer.role === "observer" && answer.successorRecordingActive !== true && (answer.state === "complete" || answer.state === "failed" || (expires !== null && expires < this.e.now()));
    if (!ended) {
      this.endedMark = null;
      return;
    }
    if (this.endedMark?.recordingId === R) return;
    this.endedMark = { recordingId: R, at: this.e.now() };
    void this.e.dropout("shared_capture_ended");
  }

  /** Reports whether the bot's recording of the shared capture is complete, every 15 s while it lasts. */
  private completionCheck(): void {
    const s = this.e.status();
    const eligible =
      s.kind === "shared-capture" && s.localRecordingId && s.recordingPublicId && (s.source === "bot" || (!s.owner?.deviceLabel && !s.owner?.displayName)) && this.e.workspaceId;
    const key = eligible ? `${s.localRecordingId}:${s.recordingPublicId}:${this.e.workspaceId}` : null;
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
        const recording = (answer?.recording ?? null) as Json | null;
        const bot = text((recording?.status as Json | undefined)?.bot)?.toLowerCase();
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
          const row = await this.readUntilDuration(R, started);
          if (row && row.capture_mode !== "screen" && (row.duration as number) < SHORT_CLIP_S) {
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

  private async readUntilDuration(R: string, started: number): Promise<Json | null> {
    while (this.e.now() - started < 180_000) {
      const row = (await this.e.invoke("get_recording", { id: R }).catch(() => null)) as Json | null;
      if (row && typeof row.duration === "number") return row;
      await sleep(2000);
    }
    return null;
  }

  private async botNotice(archived: boolean): Promise<void> {
    const body = archived ? BOT_NOTICE_ARCHIVED : BOT_NOTICE_KEPT;
    if (await this.notify(BOT_NOTICE_TITLE, body)) return;
    await this.e.invoke("open_dashboard_window").catch(() => {});
    await sleep(1500);
    await this.e.deps.emit("recorder-toast", { level: "info", title: BOT_NOTICE_TITLE, description: body });
  }

  private async notify(title: string, body: string): Promise<boolean> {
    const notify = this.e.deps.notify;
    if (!notify) return false;
    try {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const limit = new Promise<boolean>((resolve) => (timer = setTimeout(() => resolve(false), 8000)));
      const shown = await Promise.race([notify(title, body), limit]);
      clearTimeout(timer);
      if (!shown) console.warn("[CaptureTakeoverNotification] failed to send:", title);
      return shown;
    } catch (error) {
      console.warn("[CaptureTakeoverNotification] failed to send:", error);
      return false;
    }
  }

  // ---- the standby probe ----

  async standbyProbe(forced: boolean): Promise<string | null> {
    const e = this.e;
    if (!(this.e.standbyEnabled || forced) || !e.available || !e.sdkEnabled || !e.sdkAvailable) {
      this.probe = null;
      return null;
    }
    const w = e.sdk.currentWindow();
    const platform = w?.url && w.pendingCloseAt === null ? meetingPlatform(w.url, w.platform) : null;
    if (!w || !w.url || !platform) {
      this.probe = null;
      const s = e.status();
      if (!e.attached && !e.claimed && s.kind === "shared-capture" && s.source === "bot") e.setStatus({ kind: "idle", mode: e.mode }, { force: true });
      return null;
    }
    const url = w.url;
    const took = this.takeovers.get(url);
    if (took !== undefined && e.now() - took < TAKEOVER_QUIET_MS) return null;
    if (!this.probe || this.probe.url !== url) {
      this.probe = {
        url,
        request: {
          requestId: randomId(),
          localRecordingId: null,
          calendarOccurrenceId: null,
          icalUid: null,
          occurrenceStart: null,
          meetingUrl: url,
          meetingTitle: w.title,
          meetingPlatform: platform,
          captureMode: e.mode,
          claimId: null,
          claimToken: null,
        },
        lastProbe: 0,
        interval: PROBE_INTERVAL_MS,
        inFlight: false,
        ownerLeaseExpiresAt: null,
        ownerSeen: false,
      };
    }
    const p = this.probe;
    const due = forced || (p.ownerLeaseExpiresAt !== null && p.ownerLeaseExpiresAt - e.now() <= 6000) || e.now() - p.lastProbe >= p.interval;
    if (p.inFlight || !due) return null;
    p.inFlight = true;
    p.lastProbe = e.now();
    try {
      const answer = await e.invoke("resolve_quillory_capture", { request: p.request });
      if (answer?.role === "owner") await e.releaseClaim(answer, "error");
      if (await e.currentRecordingId()) return null;
      const clearBot = () => {
        const s = e.status();
        if (s.kind === "shared-capture" && s.source === "bot" && !e.attached && !e.claimed) e.setStatus({ kind: "idle", mode: e.mode }, { force: true });
      };
      if (answer?.role === "observer") {
        clearBot();
        p.ownerLeaseExpiresAt = when(answer.leaseExpiresAt);
        p.ownerSeen = true;
        p.interval = PROBE_INTERVAL_MS;
        return null;
      }
      if (answer?.role === "waiting" && answer.canTakeOver !== true) {
        clearBot();
        p.ownerLeaseExpiresAt = null;
        p.interval = retryWait(answer.retryAfterMs);
        return null;
      }
      if (answer?.role === "bot_canonical") {
        p.ownerLeaseExpiresAt = null;
        p.interval = PROBE_INTERVAL_MS;
        e.setStatus(e.sharedStatus(null, answerRecord(answer), url, null));
        return url;
      }
      p.interval = answer?.role === "waiting" ? retryWait(answer.retryAfterMs) : 300_000;
      clearBot();
      if (!p.ownerSeen) return null;
      let enabled = e.standbyEnabled;
      try {
        const settings = await e.invoke("get_dazize_desktop_recording_settings");
        enabled = settings?.standbyTakeoverEnabled !== false;
      } catch {
        // The last known value stands.
      }
      if (!enabled || (await e.currentRecordingId())) return null;
      if (!(await this.takeoverNotice())) {
        e.log("Standing down from a standby takeover: no user-visible notice could be delivered");
        return null;
      }
      this.takeovers.set(url, e.now());
      this.probe = null;
      e.setStatus({ kind: "takeover" }, { force: true });
      await e.deps.emit("auto-start-recording", { origin: "capture-standby-takeover" });
      return url;
    } catch (error) {
      console.debug("[CaptureCoordination] Standby capture probe failed", error);
      return null;
    } finally {
      p.inFlight = false;
    }
  }

  // A recording that starts by itself is said in the program's own windows
  // as well as through the desktop's notifications, which may be missing or
  // answer yes without showing anything: the bar comes up (it shows "Took
  // over team recording" with its stop button) and the page says why.
  private async takeoverNotice(): Promise<boolean> {
    const notified = await this.notify(TAKEOVER_TITLE, TAKEOVER_BODY);
    let shown = false;
    try {
      await this.e.invoke("show_main_window", { focus: false });
      shown = true;
    } catch {
      // The page's notice below still says it.
    }
    // Sent either way; a sent event is no proof that a page showed it.
    await this.e.deps.emit("recorder-toast", { level: "info", title: TAKEOVER_TITLE, description: TAKEOVER_BODY }).catch(() => {});
    return notified || shown;
  }

  // ---- the sent bot ----

  private botSentBusy = false;

  async takeBotSent(): Promise<void> {
    const e = this.e;
    if (this.botSentBusy || !e.available) return;
    this.botSentBusy = true;
    try {
      const notice = await e.invoke("take_pending_quillory_bot_sent");
      if (notice && typeof notice === "object") await this.attachSentBot(answerRecord(notice));
    } catch (error) {
      e.log("Failed to attach sent bot", error);
    } finally {
      this.botSentBusy = false;
    }
  }

  private async attachSentBot(notice: Json): Promise<void> {
    const e = this.e;
    const url = text(notice.joinUrl);
    const R = text(notice.localRecordingId);
    const platform = url ? meetingPlatform(url) : null;
    if (!url || !platform || !R || (await e.currentRecordingId()) !== R) return;
    await this.restoreOverride(R);
    if (this.forcedLocal === R) return e.log("Ignoring a sent bot for a recording the user took local");
    if (e.claim && e.lastRequest?.recordingId !== R) return e.log("Refusing bot attachment without the request that owns the active claim");
    const epoch = e.attachEpoch;
    const request = await e.buildRequest(R, url, null, platform, e.sdk.recordingWindowId ?? e.sdk.meetingWindow?.id ?? null);
    const answer = await e.invoke("resolve_quillory_capture", { request });
    if (epoch !== e.attachEpoch || (await e.currentRecordingId()) !== R) {
      if (answer?.role === "owner") await e.releaseClaim(answer, "superseded");
      return;
    }
    e.attached = R;
    if (answer?.role === "waiting") return;
    if (answer?.role === "owner") {
      e.claimed = R;
      e.claim = { claimId: String(answer.claimId), claimToken: String(answer.claimToken) };
      e.updateRelay(answerRecord(answer));
      e.startHeartbeat(answerRecord(answer));
      this.clearCoverage(R);
      if (e.status().kind !== "recording") e.setStatus({ kind: "starting", mode: e.mode });
      return;
    }
    if (answer?.role === "observer" || answer?.role === "bot_canonical") e.applyShared(R, answerRecord(answer), url);
  }

  // ---- meeting identity, calendar occurrence, late identity ----

  async meetingIdentity(R: string): Promise<Meeting | null> {
    const e = this.e;
    if (e.slackHuddle) return null;
    if (this.rememberedIdentity?.recordingId === R) return this.rememberedIdentity.meeting;
    try {
      const row = await e.invoke("get_recording", { id: R });
      const url = text(row?.meeting_url);
      const platform = url ? meetingPlatform(url) : null;
      if (url && platform) return { url, title: text(row?.event_title), platform };
      if (!e.meetingDetectionActive || !e.workspaceId) return null;
      const now = e.now();
      const answer = await e.invoke("list_quillory_upcoming_events", {
        request: { context: e.context(), start: new Date(now - 43_200_000).toISOString(), end: new Date(now + 43_200_000).toISOString(), page: 1, pageSize: 100, limit: 100 },
      });
      if (answer?.authenticated !== true) return null;
      const urls = new Map<string, Meeting>();
      for (const ev of answer.events ?? []) {
        const u = text(ev.meetingUrl);
        const start = when(ev.startTime);
        const end = when(ev.endTime) ?? start;
        if (!u || !meetingPlatform(u) || start === null || end === null) continue;
        if (start <= now + 120_000 && end >= now - 120_000) urls.set(u, { url: u, title: text(ev.title), platform: meetingPlatform(u) });
      }
      return urls.size === 1 ? [...urls.values()][0]! : null;
    } catch (error) {
      console.debug("[CaptureCoordination] Local recording meeting identity unavailable", error);
      return null;
    }
  }

  calendarOccurrence(R: string, url: string): Promise<Json | null> {
    const cached = this.calendarCache;
    if (cached && cached.recordingId === R && cached.url === url) return cached.pending;
    const pending = this.lookUpOccurrence(R, url);
    this.calendarCache = { recordingId: R, url, pending };
    return pending;
  }

  private async lookUpOccurrence(R: string, url: string): Promise<Json | null> {
    const e = this.e;
    try {
      const row = await e.invoke("get_recording", { id: R });
      const start = typeof row?.event_start_time === "number" ? row.event_start_time : null;
      if (!row?.event_id || text(row.meeting_url) !== url || start === null || !e.workspaceId) return null;
      const answer = await e.invoke("list_quillory_upcoming_events", {
        request: { context: e.context(), start: new Date(start - 1000).toISOString(), end: new Date(start + 1000).toISOString(), limit: 20 },
      });
      if (answer?.authenticated !== true) return null;
      const matches = (answer.events ?? []).filter((ev) => text(ev.id) && when(ev.startTime) === start && text(ev.meetingUrl) === url);
      if (matches.length !== 1) return null;
      return { calendarOccurrenceId: text(matches[0]!.id), icalUid: text(matches[0]!.icalUid), occurrenceStart: new Date(start).toISOString() };
    } catch (error) {
      console.debug("[CaptureCoordination] Exact calendar occurrence unavailable", error);
      return null;
    }
  }

  startLateIdentity(windowId: string): void {
    if (!this.e.claim) return;
    this.lateIdentity = { windowId, lastAttempt: 0, inFlight: false };
    void this.lateIdentityAttempt();
  }

  async lateIdentityAttempt(): Promise<void> {
    const e = this.e;
    const attempt = this.lateIdentity;
    const w = e.sdk.meetingWindow;
    const R = e.attached;
    if (!attempt || attempt.inFlight || e.now() - attempt.lastAttempt < 10_000 || !e.claim || !R || !w?.url || e.lastRequest?.recordingId !== R) return;
    const platform = meetingPlatform(w.url, w.platform);
    if (!platform) return;
    attempt.inFlight = true;
    attempt.lastAttempt = e.now();
    try {
      const occurrence = await this.calendarOccurrence(R, w.url);
      const request = { ...e.lastRequest.request, meetingUrl: w.url, meetingTitle: w.title, meetingPlatform: platform, ...(occurrence ?? {}), claimId: e.claim.claimId, claimToken: e.claim.claimToken };
      const answer = await e.invoke("resolve_quillory_capture", { request });
      if (answer?.role === "owner") {
        this.lateIdentity = null;
        e.claim = { claimId: String(answer.claimId), claimToken: String(answer.claimToken) };
        e.lastRequest = { ...e.lastRequest, meetingUrl: w.url, request };
        e.updateRelay(answerRecord(answer));
        e.startHeartbeat(answerRecord(answer));
        this.clearCoverage(R);
      } else if (answer?.role === "observer" || answer?.role === "bot_canonical") {
        this.lateIdentity = null;
        e.applyShared(R, answerRecord(answer), w.url);
      }
    } catch (error) {
      console.debug("[CaptureCoordination] Late meeting identity has no canonical bot yet", error);
    } finally {
      attempt.inFlight = false;
    }
  }

  // ---- taking a recording local ----

  async restoreOverride(R: string): Promise<void> {
    const e = this.e;
    if (this.overridesRead.has(R)) return;
    this.overridesRead.add(R);
    try {
      const answer = await e.invoke("is_quillory_local_capture_forced", { localRecordingId: R });
      if (answer?.forced !== true) return;
      this.forcedLocal = R;
      e.clearSticky();
      if (answer.desktop === true) e.sdk.localVideo = R;
      else e.setStatus({ kind: "local-only", reason: "forced-local", uploadReleased: answer.uploadReleased === true, localRecordingId: R });
    } catch (error) {
      this.overridesRead.delete(R);
      e.log("Failed to restore the local-capture override", error);
    }
  }

  private async forceLocalRequest(payload: unknown): Promise<void> {
    const p = (payload ?? {}) as Json;
    const id = text(p.localRecordingId);
    const desktop = p.desktop === true;
    if (this.overrideBusy || (desktop && !id)) return;
    this.overrideBusy = true;
    try {
      await this.forceLocal(id, desktop);
    } catch (error) {
      await this.e.deps.emit("dazize-desktop-fallback-error", { localRecordingId: id, message: error instanceof Error ? error.message : String(error) });
    } finally {
      this.overrideBusy = false;
    }
  }

  async forceLocal(requested: string | null, desktop: boolean): Promise<string | null> {
    const e = this.e;
    const s = e.status();
    let active = e.hosted.activeStream()?.recordingId ?? e.attached ?? e.claimed ?? (s.kind === "local-only" && s.reason === "missing-meeting-link" ? (s.localRecordingId ?? null) : null);
    if (!active) active = requested && (await e.currentRecordingId()) === requested ? requested : null;
    if (!active) return null;
    if (requested && requested !== active) {
      e.log("Ignoring a local-capture request for a recording that is no longer active");
      return null;
    }
    if (desktop) {
      const w = e.sdk.currentWindow();
      if (!e.sdkEnabled || !e.sdkAvailable || !e.supportsVideo || !w || w.pendingCloseAt !== null) throw new Error(VIDEO_UNAVAILABLE_LOCAL);
      const control = s.kind === "shared-capture" ? s.recordingControlState : null;
      const can = (s.kind === "shared-capture" || s.kind === "local-only") && s.canRecordVideoLocally === true;
      if (!can || e.sdk.pauseRequested || (control !== null && control !== "recording")) throw new Error(RESUME_FIRST);
      if ((await e.currentRecordingId()) !== active) return null;
    }
    this.forcedLocal = active;
    e.attachEpoch += 1;
    e.controlEpoch += 1;
    const sdkWindow = e.sdk.recordingWindowId ?? e.overlapCap?.windowId ?? null;
    e.overlapCap = null;
    let released = false;
    try {
      released = (await e.invoke("force_local_capture", desktop ? { localRecordingId: active, desktop: true } : { localRecordingId: active })) === true;
    } catch (error) {
      e.log("Failed to release the shared capture link", error);
    }
    const still = e.attached === active || e.claimed === active || (await e.currentRecordingId()) === active;
    if (!still) {
      e.log("The recording ended while its shared capture was being released; leaving the new session untouched");
      return null;
    }
    if (sdkWindow) {
      e.sdk.recordingWindowId = sdkWindow;
      await e.sdk.stopRecording({ keepStatus: true }).catch((error) => e.log("Failed to stop cloud capture for the local override", error));
    }
    e.hosted.stop();
    e.fallback.add(active);
    await e.deps.emit("live-transcript-fallback-requested", { recordingId: active });
    e.clearSticky();
    e.setStatus({ kind: "local-only", reason: "forced-local", uploadReleased: released, localRecordingId: active }, { force: true });
    if (desktop) {
      if (!released) throw new Error(NOT_RELEASED);
      e.sdk.localVideo = active;
      e.sdk.freshStart = active;
      await e.waitForStart();
      if ((await e.currentRecordingId()) === active) {
        e.attached = active;
        const ok = await e.startForRecording(active, false);
        if (!ok) {
          e.attached = null;
          e.deps.storage.giveUpLease(active);
        }
      }
    }
    return active;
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
    this.hostedControlBusy = true;
    try {
      const started = e.now();
      let answer = await e.invoke("control_quillory_hosted_recording", { request });
      while ((answer?.state === "pausing" || answer?.state === "resuming") && e.now() - started < 8000) {
        await sleep(400);
        if (epoch !== e.controlEpoch) throw new Error("The recording control request was superseded.");
        answer = await e.invoke("control_quillory_hosted_recording", { request });
      }
      const state = (text(answer?.state) ?? "uncertain") as SharedCaptureStatus["recordingControlState"];
      const pausedAt = when(answer?.pausedAt);
      patch({ botStatus: text(answer?.botStatus) ?? s.botStatus, botStatusConfirmedAtMs: e.now(), recordingControlState: state, recordingPausedAt: pausedAt });
      return {
        scope: "hosted-bot",
        state: state ?? "uncertain",
        controllable: true,
        recordingPublicId: publicId,
        pausedAt,
        message: state === "uncertain" ? "Quillory could not confirm the hosted recording state." : null,
      };
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      if (message.includes("hosted_recording_control_unsupported")) {
        patch({ recordingControlState: s.recordingControlState });
        return {
          scope: "hosted-bot",
          state: "recording",
          controllable: false,
          recordingPublicId: publicId,
          message: "Pausing the Quillory bot is not available yet — pause applies to this device only, and the bot keeps recording.",
        };
      }
      patch({ recordingControlState: "uncertain" });
      throw error;
    } finally {
      this.hostedControlBusy = false;
    }
  }
}
