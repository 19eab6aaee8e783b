// The capture coordinator of the coordinating window: it agrees with the
// cloud, through the core's capture commands, on who records the meeting of
// the current local recording for the workspace (this desktop with the SDK,
// a teammate's desktop, or the hosted bot), keeps the lease it holds alive,
// and drives the SDK recording when this desktop is the owner. The core's
// own recording always goes on; nothing here stops or changes it.
//
// Every step that awaits a command re-checks the attach epoch and the
// recording it works for before acting on the answer: a newer arrangement
// (a new recording, a sign-in change, a lost lease) wins.
//
// The arrangement (which recording this window works for, the claim it
// holds, the request it sent, what it knows as an observer) is this file's
// alone to change. Each other duty is a part with its own state, given this
// coordinator through a read-only view of what it reads and the named
// changes it may ask for: the settings, the published status, the lease,
// the SDK recording, the relay and controls, the hosted transcript, the
// meeting identity, the hosted bot, the standby probe and taking a
// recording local.

import type { Invoke } from "../shell/bridge";
import type { ResolveCaptureResponse } from "../shell/generated/commands";
import { answerRecord, text, when, type Claim, type EngineDeps, type Json, type ObserverState, type OwnerAnswer, type RequestContext } from "./capture-records";
import { StoppedWindows } from "./capture-storage";
import { AttachTicks, SnippetRecordings } from "./capture-attach-loop";
import { MeetingWindowWait } from "./capture-meeting-wait";
import { SharedCaptureEnd } from "./capture-shared-end";
import { HostedTranscript, RealtimeLines, streamPlan, type StreamPlan } from "./capture-hosted";
import { CaptureLease } from "./capture-lease";
import { resolveRequest, sharedStatusOf } from "./capture-answers";
import { CaptureControl, TranscriptRelay } from "./capture-relay-control";
import { CaptureSdk } from "./capture-sdk";
import { MeetingIdentity } from "./capture-identity";
import { HostedBot } from "./capture-bot";
import { StandbyProbe } from "./capture-standby";
import { LocalOverride } from "./capture-local";
import { CaptureSettings } from "./capture-settings";
import { PublishedStatus } from "./capture-published";
import {
  meetingPlatform,
  retryWait,
  type CaptureControlOutcome,
  type CaptureStatus,
  type SharedCaptureStatus,
} from "./capture-status";

export const ATTACH_TICK_MS = 5_000;
export const SIGN_IN_CHECK_MS = 15_000;
export const CONNECT_FAILED = "Couldn't connect to Quillory video — recording locally";
export { CONTROL_RESPONSE_MS, CONTROL_WINDOW_SILENT } from "./capture-relay-control";
export { HEARTBEAT_MS, MIN_LEASE_MS } from "./capture-lease";

export type { Claim, EngineDeps, Json, MeetingWindow, ObserverState, RequestContext } from "./capture-records";

export class CaptureEngine {
  readonly now: () => number;
  coordinating = false;
  readonly published: PublishedStatus;
  private releases: (() => void | Promise<void>)[] = [];
  private timers: ReturnType<typeof setInterval>[] = [];
  private stopBotLook: (() => void) | null = null;
  private disposed = false;

  // Settings and sign-in, as the core last said them.
  readonly settings = new CaptureSettings();

  // The arrangement for the current recording. Only the coordinator
  // changes it; its parts read it and ask for the changes by name.
  attached: string | null = null;
  claimed: string | null = null;
  claim: Claim | null = null;
  lastRequest: RequestContext | null = null;
  waiting: { recordingId: string; at: number } | null = null;
  observer: ObserverState | null = null;
  attachEpoch = 0;
  // The owner's claim carries the SDK's real-time lines (this desktop's own lines are then not relayed).
  realtimeEnabled = false;
  startUnderWay: { recordingId: string; promise: Promise<boolean> } | null = null;
  lostCapture: string | null = null;
  private missingTicks = 0;
  private readonly meetingWait: MeetingWindowWait;
  private readonly sharedEnd: SharedCaptureEnd;
  private readonly ticks: AttachTicks;
  private readonly snippets: SnippetRecordings;

  // The parts, each keeping its own state.
  readonly lease: CaptureLease;
  readonly relay: TranscriptRelay;
  readonly controls: CaptureControl;
  readonly sdk: CaptureSdk;
  readonly hosted: HostedTranscript;
  readonly identity: MeetingIdentity;
  readonly bot: HostedBot;
  readonly standby: StandbyProbe;
  readonly local: LocalOverride;
  readonly stopped: StoppedWindows;
  readonly realtime = new RealtimeLines();

  constructor(readonly deps: EngineDeps) {
    this.now = deps.now ?? (() => Date.now());
    this.stopped = new StoppedWindows(this.now);
    this.meetingWait = new MeetingWindowWait(this.now, (message) => this.log(message));
    this.sharedEnd = new SharedCaptureEnd(this.now);
    this.ticks = new AttachTicks(deps.invoke);
    this.snippets = new SnippetRecordings(deps.invoke);
    this.published = new PublishedStatus((status) => deps.emit("dazize-video-status", status));
    this.sdk = new CaptureSdk(this);
    this.hosted = new HostedTranscript({
      invoke: deps.invoke,
      emit: (event, payload) => deps.emit(event, payload),
      status: () => this.current,
      updateShared: (recordingId, patch, match) => {
        const s = this.current;
        if (s.kind === "shared-capture" && s.localRecordingId === recordingId && match(s)) this.setStatus({ ...s, ...patch });
      },
      fallback: deps.fallback ?? new Set(),
      log: (message, error) => this.log(message, error),
    });
    this.identity = new MeetingIdentity(this);
    this.bot = new HostedBot(this);
    this.standby = new StandbyProbe(this);
    this.local = new LocalOverride(this);
    this.lease = new CaptureLease(this);
    this.relay = new TranscriptRelay(this);
    this.controls = new CaptureControl(this);
  }

  log(message: string, error?: unknown): void {
    if (error === undefined) console.info(`[CaptureCoordination] ${message}`);
    else console.warn(`[CaptureCoordination] ${message}:`, error);
  }

  get invoke(): Invoke {
    return this.deps.invoke;
  }

  context(): Json {
    return this.deps.context?.() ?? {};
  }

  // ---- status ----

  get current(): CaptureStatus {
    return this.published.current;
  }

  status(): CaptureStatus {
    return this.published.current;
  }

  subscribe = (listener: () => void): (() => void) => this.published.subscribe(listener);

  /** Only the coordinating window publishes a status. */
  setStatus(next: CaptureStatus, options: { force?: boolean } = {}): void {
    if (!this.coordinating) return;
    const prev = this.published.current;
    if (!this.published.set(next.kind === "shared-capture" ? this.fillShared(next) : next, options)) return;
    // A recording's warnings end with it, whatever ended it.
    if (prev.kind === "recording" && next.kind !== "recording") this.sdk.endVideoWarning();
  }

  clearSticky(): void {
    this.published.release();
  }

  private fillShared(s: SharedCaptureStatus): SharedCaptureStatus {
    const w = this.sdk.meetingWindow;
    const canRecordVideoLocally =
      this.settings.sdkEnabled && this.settings.sdkAvailable && this.settings.supportsVideo && w !== null && w.pendingCloseAt === null && (w.url === null || s.meetingUrl === null || w.url === s.meetingUrl);
    return { ...s, canRecordVideoLocally, sharedCaptureEndedAtMs: this.sharedEnd.endedAt(s.localRecordingId) };
  }

  // ---- mount ----

  /** Decides whether this window coordinates, and starts when it does. */
  async mount(): Promise<void> {
    // A provider mounted again (a development build mounts twice) starts afresh.
    this.disposed = false;
    this.timers = [];
    const label = this.deps.windowLabel;
    if (label === "main") this.coordinating = true;
    else if (label === "dashboard") {
      try {
        const debug = await this.invoke("get_window_debug_state");
        this.coordinating = !debug || debug.main === null || debug.main === undefined;
      } catch {
        this.coordinating = true;
      }
    } else this.coordinating = false;
    if (this.disposed || !this.coordinating) return;
    const on = (event: string, handler: (payload: unknown) => void) =>
      this.deps.listen(event, handler).then((release) => (this.disposed ? void release() : this.releases.push(release)));
    await Promise.all([
      on("quillory-auth-changed", () => void this.contextChanged()),
      on("quillory-workspace-changed", () => void this.contextChanged()),
      on("recording-started", () => void this.tick()),
      on("started", () => void this.tick()),
      on("recording-stopped", (p) => void this.recordingStopped(p)),
      on("session-stopped", (p) => void this.recordingStopped(p)),
      on("stopped", (p) => void this.recordingStopped(p)),
      on("meeting-detected", (p) => this.settings.meetingDetected(p)),
      on("meeting-ended", () => this.meetingEnded()),
      on("dazize-video-status-request", () => this.published.send()),
      on("dazize-video-control-request", (p) => void this.controls.answer(p)),
      on("live-transcript-viewer-demand", (p) => this.hosted.viewerDemand(p)),
      on("live-transcript-source-confirmed", (p) => this.hosted.confirm(p, this.attached)),
      on("transcript", (p) => this.relay.line(p)),
      on("quillory-capture-transcript-relay-rejected", (p) => this.relay.rejected(p)),
      ...this.sdk.events().map(([event, handler]) => on(event, handler)),
      on("dazize-desktop-recording-settings-changed", (p) => this.settings.settingsChanged(p)),
      ...this.bot.events().map(([event, handler]) => on(event, handler)),
      ...this.local.events().map(([event, handler]) => on(event, handler)),
    ]);
    await this.startUp();
    this.timers.push(setInterval(() => void this.tick(), ATTACH_TICK_MS));
    this.timers.push(setInterval(() => void this.signInCheck(), SIGN_IN_CHECK_MS));
    this.timers.push(setInterval(() => void this.sdk.recoveryCheck(), SIGN_IN_CHECK_MS));
    this.stopBotLook = this.bot.startTimers();
    void this.tick();
  }

  /** The window unloads or the provider unmounts. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const t of this.timers) clearInterval(t);
    this.stopBotLook?.();
    this.stopBotLook = null;
    this.stopHeartbeat();
    if (this.coordinating) {
      const attached = this.attached ?? this.claimed;
      void this.teardown("application_exit", attached, this.settings.workspaceId);
      this.deps.storage.giveUpLease(attached);
      const saved = this.deps.storage.readControlState();
      if (!(saved && saved.scope === "forced-desktop")) void this.sdk.stopRecording();
    }
    for (const r of this.releases) void Promise.resolve().then(r).catch(() => {});
    this.releases = [];
  }

  // ---- start-up and sign-in ----

  async startUp(): Promise<void> {
    const read = await this.settings.load(this.invoke);
    if (read.kind === "unreadable") {
      this.log("Failed to load Dazize settings/status", read.error);
      this.setStatus({ kind: "local-only", reason: "unavailable" });
      return;
    }
    if (read.kind === "superseded") return;
    this.sdk.useApiUrl(read.apiUrl);
    if (read.kind !== "ready") return this.setStatus({ kind: "local-only", reason: read.kind });
    const workspace = read.workspaceId;
    this.invoke("reconcile_pending_superseded_upload_aborts", { workspaceId: workspace }).catch((e) => this.log("Could not reconcile a superseded upload abort", e));
    this.invoke("reconcile_persisted_capture_claims").catch((e) => this.log("Could not reconcile persisted capture claims", e));
    if (!this.settings.sdkEnabled) return this.setStatus({ kind: "local-only", reason: "feature-off" });
    if (!this.settings.sdkAvailable) return this.setStatus({ kind: "local-only", reason: "unavailable" });
    await this.sdk.initialise();
    this.setStatus({ kind: "idle", mode: this.settings.mode });
    await this.sdk.checkRunning();
    await this.settings.readMeetingDetection(this.invoke);
  }

  private async signInCheck(): Promise<void> {
    const s = this.current;
    if (s.kind !== "local-only" || (s.reason !== "signed-out" && s.reason !== "no-workspace")) return;
    try {
      const st = await this.invoke("get_dazize_desktop_recording_status");
      const signedIn = st?.authenticated === true;
      const hasWorkspace = signedIn && text(st?.workspace) !== null;
      if ((s.reason === "signed-out" && signedIn) || (s.reason === "no-workspace" && hasWorkspace) || (s.reason === "no-workspace" && !signedIn)) await this.contextChanged();
    } catch {
      // The next check tries again.
    }
  }

  async contextChanged(): Promise<void> {
    const previousWorkspace = this.settings.workspaceId;
    const previous = this.attached ?? this.claimed;
    this.settings.unavailable();
    this.attachEpoch += 1;
    this.attached = null;
    this.claimed = null;
    this.lostCapture = null;
    this.missingTicks = 0;
    this.lease.clearOverlap();
    this.identity.forgetContext();
    this.sharedEnd.forget();
    this.deps.storage.giveUpLease(previous);
    const hadSdk = this.sdk.recordingWindowId !== null;
    this.sdk.forgetWindow();
    if (hadSdk) await this.sdk.stopRecording().catch((e) => this.log("Failed to stop the previous Quillory context capture", e));
    await this.teardown("superseded", previous, previousWorkspace);
    this.setStatus({ kind: "local-only", reason: "unavailable" }, { force: true });
    await this.startUp();
  }

  private meetingEnded(): void {
    this.settings.meetingEnded();
    this.identity.forgetMeeting();
    if (!this.attached && !this.claimed) {
      this.hosted.stop();
      if (this.current.kind === "shared-capture") this.setStatus({ kind: "idle", mode: this.settings.mode });
    }
  }

  // ---- the attach loop ----

  async currentRecordingId(): Promise<string | null> {
    return text(await this.invoke("get_current_recording_id"));
  }

  async tick(): Promise<void> {
    if (!this.coordinating || this.disposed) return;
    this.lease.checkOverlapCap();
    if (!this.settings.available) return this.ticks.bail("coordination-unavailable");
    await this.ticks.run(() => this.tickOnce(), () => this.disposed);
  }

  private async tickOnce(): Promise<void> {
    const current = await this.currentRecordingId();
    if (current) {
      this.sdk.loadControlState(current);
      this.missingTicks = 0;
      this.standby.forget();
      if (await this.snippets.isSnippet(current)) {
        const other = this.attached ?? this.claimed;
        if (other && other !== current) await this.detach(other, "superseded");
        return;
      }
    }
    const held = this.attached ?? this.claimed;
    if (held && held !== current) {
      if (!current && ++this.missingTicks < 3) return;
      await this.detach(held, current ? "superseded" : "stopped");
    }
    if (current && this.attached === current) {
      this.deps.storage.takeLease(current);
      const o = this.observer;
      if (o && o.recordingId === current && !o.inFlight && !this.startUnderWay) {
        const ended = this.sharedEnd.takeRetry(current);
        const expiring = o.ownerLeaseExpiresAt !== null && o.ownerLeaseExpiresAt - this.now() <= 6000;
        if (ended || expiring || this.now() - o.lastAttempt >= 12_000) {
          this.sharedEnd.asked();
          o.inFlight = true;
          o.lastAttempt = this.now();
          await this.startForRecording(current, true).finally(() => (o.inFlight = false));
        }
      }
      return;
    }
    if (!current) return this.standby.run(false).then(() => undefined);
    if (!this.deps.storage.takeLease(current)) return;
    this.attached = current;
    this.bot.noteAttached(current);
    const ok = await this.startForRecording(current, false);
    if (!ok && this.attached === current && !this.observer && !this.waiting) {
      this.deps.storage.giveUpLease(current);
      this.attached = null;
    }
  }

  private async detach(recordingId: string, reason: "superseded" | "stopped"): Promise<void> {
    void this.bot.settleBotTakeover(recordingId);
    this.letGo(recordingId);
    await this.teardown(reason, recordingId);
    await this.sdk.stopRecording();
  }

  // ---- start for recording ----

  startForRecording(recordingId: string, retry: boolean): Promise<boolean> {
    const u = this.startUnderWay;
    if (u) return u.recordingId === recordingId ? u.promise : Promise.resolve(false);
    const promise = this.runStart(recordingId, retry).finally(() => {
      if (this.startUnderWay?.promise === promise) this.startUnderWay = null;
    });
    this.startUnderWay = { recordingId, promise };
    return promise;
  }

  async waitForStart(): Promise<void> {
    await this.startUnderWay?.promise.catch(() => false);
  }

  async stillCurrent(recordingId: string, epoch: number): Promise<boolean> {
    if (epoch !== this.attachEpoch || !this.coordinating || this.attached !== recordingId) return false;
    if (this.claimed !== null && this.claimed !== recordingId) return false;
    try {
      return (await this.currentRecordingId()) === recordingId;
    } catch {
      return false;
    }
  }

  private async runStart(R: string, retry: boolean): Promise<boolean> {
    if (!this.settings.available) return false;
    let epoch = this.attachEpoch;
    await this.local.restoreOverride(R);
    if (this.local.forcedLocal === R && this.sdk.localVideo !== R) return false;
    if (this.sdk.localVideo === R) return this.sdk.startLocalVideo(R, epoch);
    if (this.waiting && this.waiting.recordingId !== R) this.waiting = null;
    if (this.waiting && this.now() < this.waiting.at) return false;
    this.waiting = null;
    const w = this.sdk.currentWindow();
    if (w?.pendingCloseAt !== null && w !== null && this.claim) {
      this.setStatus({ kind: "starting", mode: this.settings.mode });
      return false;
    }
    if (w && /slack/i.test(w.platform ?? "")) {
      this.setStatus({ kind: "local-only", reason: "slack-huddle" });
      return false;
    }
    let identity: { url: string; title: string | null; platform: string | null } | null = null;
    if (!w || !w.url) identity = await this.identity.meetingIdentity(R);
    if (!(await this.stillCurrent(R, epoch))) return false;
    if (!w) {
      const missing = this.sdk.missingPermissions();
      if (!identity && !this.settings.meetingDetectionActive) {
        this.setStatus(
          this.lostCapture === R
            ? { kind: "local-only", reason: "meeting-ended", ...this.published.lastShared }
            : { kind: "local-only", reason: "no-meeting", ...this.published.lastShared },
        );
        return false;
      }
      this.setStatus(this.meetingWait.status(R, { identified: identity !== null, lostCapture: this.lostCapture === R, missingPermissions: missing, mode: this.settings.mode }));
      if (!identity) return false;
    } else this.meetingWait.found();
    const url = text(w?.url) ?? identity?.url ?? null;
    const platform = url ? meetingPlatform(url, w?.platform ?? identity?.platform ?? null) : null;
    if (!url || !platform) {
      const canRecordVideoLocally = Boolean(w?.id) && this.settings.sdkEnabled && this.settings.sdkAvailable && this.settings.supportsVideo && !this.sdk.pauseRequested;
      this.setStatus({ kind: "local-only", reason: "missing-meeting-link", localRecordingId: R, canRecordVideoLocally });
      return false;
    }
    if (!retry && !(!w && this.sdk.missingPermissions().length > 0)) this.setStatus({ kind: "starting", mode: this.settings.mode });
    const title = text(w?.title) ?? identity?.title ?? null;
    let ownerStartAttempted = false;
    try {
      const request = await this.buildRequest(R, url, title, platform, w?.id ?? null);
      if (!(await this.stillCurrent(R, epoch))) return false;
      const answer = await this.invoke("resolve_quillory_capture", { request });
      if (!(await this.stillCurrent(R, epoch))) {
        if (answer?.role === "owner") await this.releaseClaim(answer, "superseded");
        return false;
      }
      const role = answer?.role;
      if (role === "waiting") {
        this.waiting = { recordingId: R, at: this.now() + retryWait(answer.retryAfterMs) };
        return false;
      }
      if (role === "observer" || role === "bot_canonical") {
        this.applyShared(R, answerRecord(answer), url);
        return true;
      }
      if (role !== "owner") throw new Error("Quillory returned an unsupported capture role");
      this.bot.clearCoverage(R);
      if (!this.settings.sdkEnabled || !this.settings.sdkAvailable || !w) {
        this.stopHeartbeat();
        this.stopRelay();
        this.claim = null;
        await this.releaseClaim(answer, "error");
        return false;
      }
      this.hosted.stop();
      this.observer = null;
      this.claimed = R;
      this.claim = { claimId: String(answer.claimId), claimToken: String(answer.claimToken) };
      this.realtimeEnabled = answer.realtimeTranscriptEnabled === true;
      this.updateRelay(answerRecord(answer));
      this.startHeartbeat(answerRecord(answer));
      const overlap = this.lease.overlap;
      if (overlap && overlap.windowId === w.id && this.sdk.recordingWindowId === w.id) {
        this.lease.clearOverlap();
        this.sdk.ownerRecordingContinues();
        return true;
      }
      if (overlap) {
        this.lease.clearOverlap();
        await this.sdk.stopRecording();
      }
      epoch = this.attachEpoch;
      ownerStartAttempted = true;
      await this.sdk.startAsOwner(R, w, text(answer.uploadToken));
      if (await this.stillCurrent(R, epoch)) return true;
      await this.sdk.stopRecording();
      await this.releaseClaim(this.claim, "superseded");
      return false;
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      if (ownerStartAttempted && this.claim) {
        this.invoke("report_capture_recording_event", { request: { ...this.claim, localRecordingId: R, event: "failed_to_start", error: message } }).catch(() => {});
      }
      if (retry) {
        this.log("Observer takeover retry failed", error);
        const claim = this.claim;
        this.stopHeartbeat();
        this.claim = null;
        this.lastRequest = null;
        this.stopRelay();
        await this.sdk.stopRecording();
        if (claim) await this.releaseClaim(claim, "error");
        this.claimed = R;
        this.observer = { recordingId: R, lastAttempt: this.now(), inFlight: false, preCanonical: false, ownerLeaseExpiresAt: null };
        return true;
      }
      await this.sdk.stopRecording();
      this.claimed = null;
      await this.teardown("error", R);
      if (message === "Quillory returned an unsupported capture role" || message === "The active Quillory capture claim has no matching request id") {
        this.waiting = { recordingId: R, at: this.now() + 5000 };
        this.setStatus({ kind: "starting", mode: this.settings.mode });
      } else this.setStatus({ kind: "failed", reason: CONNECT_FAILED });
      return false;
    }
  }

  /** The resolve request for recording R, kept as the request this desktop sent. */
  async buildRequest(R: string, url: string, title: string | null, platform: string, windowId: string | null): Promise<Json> {
    const sent = await resolveRequest(this, R, url, title, platform, windowId);
    this.lastRequest = sent;
    return sent.request;
  }

  sharedStatus(R: string | null, answer: Json, url: string | null, plan: StreamPlan | null): SharedCaptureStatus {
    return sharedStatusOf(this, R, answer, url, plan);
  }

  /** An observer or bot answer for recording R: this desktop follows the shared capture. */
  applyShared(R: string, answer: Json, url: string | null): void {
    this.attachEpoch += 1;
    this.claimed = R;
    this.bot.reportCoverage(R, answer);
    this.checkEnded(R, answer);
    const droppedClaim = this.claim;
    this.claim = null;
    this.identity.forgetLate();
    if (answer.role === "observer") {
      const preCanonical = !text(answer.canonicalRecordingId) && !text(answer.canonicalRecordingPublicId);
      this.observer = { recordingId: R, lastAttempt: this.now(), inFlight: false, preCanonical, ownerLeaseExpiresAt: when(answer.leaseExpiresAt) };
    } else this.observer = null;
    const windowId = this.sdk.recordingWindowId;
    if (windowId && answer.role === "observer" && answer.successorRecordingActive === false) {
      this.lease.capOverlap(windowId);
    } else if (windowId) void this.sdk.stopRecording();
    this.stopRelay();
    this.stopHeartbeat();
    if (droppedClaim) void this.releaseClaim(droppedClaim, "superseded");
    const plan: StreamPlan | null = streamPlan(answer, droppedClaim?.claimId ?? null);
    this.hosted.apply(plan, R);
    this.setStatus(this.sharedStatus(R, answer, url, plan));
  }

  async releaseClaim(claim: Json | Claim | null, reason: string, workspaceId?: string | null): Promise<void> {
    if (!claim) return;
    const request: Json = { claimId: (claim as Json).claimId, claimToken: (claim as Json).claimToken, reason };
    if (workspaceId) request.workspaceId = workspaceId;
    await this.invoke("release_quillory_capture", { request }).catch((e) => this.log("Failed to release capture lease", e));
  }

  /** An SDK failure, the end of a shared capture or a closed meeting window. */
  async dropout(reason: "recorder_dropped" | "shared_capture_ended" | "meeting_closed"): Promise<void> {
    if (this.claim || this.sdk.recordingWindowId) {
      if (reason === "recorder_dropped") {
        this.lease.clearOverlap();
        const R = this.claimed ?? this.attached;
        await this.sdk.stopRecording({ keepStatus: true });
        await this.teardown("error", R);
      }
      return;
    }
    if (this.observer) {
      this.observer.lastAttempt = 0;
      if (reason === "shared_capture_ended") this.sharedEnd.askAgain();
      return;
    }
    this.standby.runNext();
  }

  /** Whether the shared capture R follows ended; the first end asks the cloud again. */
  private checkEnded(R: string, answer: Json): void {
    if (this.sharedEnd.note(R, answer)) void this.dropout("shared_capture_ended");
  }

  // ---- the changes the parts ask of the arrangement ----

  /** Every step awaiting a command for the current arrangement is superseded. */
  supersede(): void {
    this.attachEpoch += 1;
  }

  get controlEpoch(): number {
    return this.controls.epoch;
  }

  supersedeControl(): void {
    this.controls.supersede();
  }

  slackHuddleSeen(on: boolean): void {
    this.settings.slackHuddleSeen(on);
  }

  recordFor(R: string): void {
    this.claimed = R;
  }

  captureLost(R: string): void {
    this.lostCapture = R;
  }

  captureRegained(R: string): void {
    if (this.lostCapture === R) this.lostCapture = null;
  }

  windowRecordingEnded(): string | null {
    const attached = this.attached;
    if (!attached) return null;
    this.claimed = attached;
    this.attached = null;
    this.deps.storage.giveUpLease(attached);
    this.lostCapture = attached;
    return attached;
  }

  letGo(R: string | null): void {
    this.deps.storage.giveUpLease(R);
    this.attached = null;
    this.claimed = null;
  }

  leaseTarget(): string | null {
    return this.claimed ?? this.attached;
  }

  lateIdentityAttempt(): Promise<void> {
    return this.identity.lateAttempt();
  }

  leaseRenewed(R: string, answer: Json): void {
    this.bot.reportCoverage(R, answer);
    if (answer.role === "owner") this.updateRelay(answer);
  }

  leaseHandedOver(R: string, answer: Json, claim: Claim): void {
    this.attachEpoch += 1;
    this.stopHeartbeat();
    this.claim = null;
    this.realtimeEnabled = false;
    void this.stopRelay();
    if (answer.role === "observer") {
      this.observer = { recordingId: R, lastAttempt: this.now(), inFlight: false, preCanonical: false, ownerLeaseExpiresAt: when(answer.leaseExpiresAt) };
    }
    const plan = streamPlan(answer, claim.claimId);
    this.hosted.apply(plan, R);
    this.setStatus(this.sharedStatus(R, answer, this.lastRequest?.meetingUrl ?? null, plan));
  }

  claimLost(keepRealtime: boolean): string | null {
    this.attachEpoch += 1;
    this.stopHeartbeat();
    this.claim = null;
    this.identity.forgetLate();
    void this.stopRelay();
    if (!keepRealtime) this.realtimeEnabled = false;
    return this.claimed ?? this.attached;
  }

  followLostLease(R: string | null): void {
    if (R) {
      this.bot.clearCoverage(R);
      this.observer = { recordingId: R, lastAttempt: 0, inFlight: false, preCanonical: false, ownerLeaseExpiresAt: null };
    }
    this.setStatus({ kind: "lease-lost" });
  }

  claimRenewed(R: string, answer: OwnerAnswer, request: Json, url: string, sent: RequestContext): void {
    this.claim = { claimId: String(answer.claimId), claimToken: String(answer.claimToken) };
    this.lastRequest = { ...(this.lastRequest ?? sent), meetingUrl: url, request };
    this.updateRelay(answerRecord(answer));
    this.startHeartbeat(answerRecord(answer));
    this.bot.clearCoverage(R);
  }

  adoptSentBot(R: string, answer: ResolveCaptureResponse, url: string): void {
    this.attached = R;
    if (answer.role === "waiting") return;
    if (answer.role === "owner") {
      this.claimed = R;
      this.claim = { claimId: String(answer.claimId), claimToken: String(answer.claimToken) };
      this.updateRelay(answerRecord(answer));
      this.startHeartbeat(answerRecord(answer));
      this.bot.clearCoverage(R);
      if (this.current.kind !== "recording") this.setStatus({ kind: "starting", mode: this.settings.mode });
      return;
    }
    this.applyShared(R, answerRecord(answer), url);
  }

  async attachForLocalVideo(R: string): Promise<void> {
    this.attached = R;
    const ok = await this.startForRecording(R, false);
    if (!ok) {
      this.attached = null;
      this.deps.storage.giveUpLease(R);
    }
  }

  // ---- the lease, the relay and control, kept in their own files ----

  startHeartbeat(answer: Json): void {
    this.lease.start(answer);
  }

  stopHeartbeat(): void {
    this.lease.stop();
  }

  updateRelay(answer: Json): void {
    this.relay.update(answer);
  }

  stopRelay(): Promise<void> {
    return this.relay.stop();
  }

  pushRelay(event: Json): void {
    this.relay.push(event);
  }

  control(desired: "paused" | "recording", expected?: string | null): Promise<CaptureControlOutcome> {
    return this.controls.run(desired, expected);
  }

  // ---- teardown ----

  async teardown(reason: string, recordingId: string | null = this.claimed ?? this.attached, workspaceId?: string | null): Promise<void> {
    this.attachEpoch += 1;
    this.published.release();
    const claim = this.claim;
    const observer = this.observer;
    this.claim = null;
    this.lastRequest = null;
    this.waiting = null;
    this.identity.forgetLate();
    this.observer = null;
    this.sharedEnd.forget();
    this.realtimeEnabled = false;
    this.realtime.clear();
    const relayStopped = this.stopRelay();
    this.stopHeartbeat();
    this.hosted.stop();
    if (recordingId) this.bot.clearCoverage(recordingId);
    if (recordingId && !(observer?.recordingId === recordingId && observer.preCanonical)) {
      this.invoke("clear_quillory_capture_suppression", { localRecordingId: recordingId }).catch((e) => this.log("Failed to clear local capture suppression", e));
    }
    if (claim) {
      await relayStopped;
      await this.releaseClaim(claim, reason, workspaceId);
    }
  }

  private async recordingStopped(payload: unknown): Promise<void> {
    const affected = this.attached ?? this.claimed ?? this.identity.rememberedRecording();
    if (!affected) return;
    if (typeof payload === "string" && payload && payload !== affected) return;
    void this.bot.settleBotTakeover(affected);
    this.sdk.endVideoWarning();
    const saved = this.deps.storage.readControlState();
    if (saved?.recordingId === affected) this.deps.storage.removeControlState();
    this.sdk.resetPause();
    this.letGo(affected);
    await this.teardown("stopped", affected);
    await this.sdk.stopRecording();
  }
}
