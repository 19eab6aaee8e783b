// The standby probe: while this desktop sees a meeting window but records
// nothing, it asks the cloud every 30 s who records that meeting, shows the
// hosted bot's capture when the bot has it, and takes over a team
// recording whose owner desktop dropped out, once, with a notice the user
// can see.

import type { Invoke } from "../shell/bridge";
import { answerRecord, notifyUser, when, type Claim, type EngineDeps, type Json, type MeetingWindow } from "./capture-records";
import type { StreamPlan } from "./capture-hosted";
import { meetingPlatform, randomId, retryWait, type CaptureStatus, type SharedCaptureStatus } from "./capture-status";
import type { SettingsView } from "./capture-settings";

// What the probe reads of the coordinator, and the steps it asks of it.
export interface StandbyHost {
  readonly attached: string | null;
  readonly settings: SettingsView;
  readonly claimed: string | null;
  readonly deps: EngineDeps;
  readonly invoke: Invoke;
  readonly sdk: { currentWindow(): MeetingWindow | null };
  now(): number;
  log(message: string, error?: unknown): void;
  status(): CaptureStatus;
  setStatus(next: CaptureStatus, options?: { force?: boolean }): void;
  sharedStatus(R: string | null, answer: Json, url: string | null, plan: StreamPlan | null): SharedCaptureStatus;
  currentRecordingId(): Promise<string | null>;
  releaseClaim(claim: Json | Claim | null, reason: string, workspaceId?: string | null): Promise<void>;
}

export const TAKEOVER_QUIET_MS = 600_000;
export const PROBE_INTERVAL_MS = 30_000;
export const TAKEOVER_TITLE = "Your recorder took over this meeting's team recording";
export const TAKEOVER_BODY = "A teammate's recorder dropped out, so this device started recording for your workspace. Stop it any time from the recorder bar.";

interface Probe {
  url: string;
  request: Json;
  lastProbe: number;
  interval: number;
  inFlight: boolean;
  ownerLeaseExpiresAt: number | null;
  ownerSeen: boolean;
}

export class StandbyProbe {
  private probe: Probe | null = null;
  private readonly takeovers = new Map<string, number>();

  constructor(private readonly e: StandbyHost) {}

  forget(): void {
    this.probe = null;
  }

  /** The next tick probes, whatever the interval says. */
  runNext(): void {
    if (this.probe) this.probe.lastProbe = 0;
  }

  async run(forced: boolean): Promise<string | null> {
    const e = this.e;
    if (!(e.settings.standbyEnabled || forced) || !e.settings.available || !e.settings.sdkEnabled || !e.settings.sdkAvailable) {
      this.probe = null;
      return null;
    }
    const w = e.sdk.currentWindow();
    const platform = w?.url && w.pendingCloseAt === null ? meetingPlatform(w.url, w.platform) : null;
    if (!w || !w.url || !platform) {
      this.probe = null;
      const s = e.status();
      if (!e.attached && !e.claimed && s.kind === "shared-capture" && s.source === "bot") e.setStatus({ kind: "idle", mode: e.settings.mode }, { force: true });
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
          captureMode: e.settings.mode,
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
        if (s.kind === "shared-capture" && s.source === "bot" && !e.attached && !e.claimed) e.setStatus({ kind: "idle", mode: e.settings.mode }, { force: true });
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
      let enabled = e.settings.standbyEnabled;
      try {
        const settings = await e.invoke("get_dazize_desktop_recording_settings");
        enabled = settings?.standbyTakeoverEnabled !== false;
      } catch {
        // The last known value stands.
      }
      if (!enabled || (await e.currentRecordingId())) return null;
      if (!(await this.notice())) {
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
  private async notice(): Promise<boolean> {
    const notified = await notifyUser(this.e.deps, TAKEOVER_TITLE, TAKEOVER_BODY);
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
}
