// Which meeting the current local recording belongs to, when the SDK's
// window does not say: the recording's own meeting link, the one calendar
// event of the workspace under way, or the meeting the SDK showed before it
// restarted; the exact calendar occurrence a resolve request names; and the
// late identity, where the owner's claim is resolved again once the meeting
// window learns its link.

import type { Invoke } from "../shell/bridge";
import { answerRecord, text, when, type Claim, type Json, type Meeting, type MeetingWindow, type OwnerAnswer, type RequestContext } from "./capture-records";
import { meetingPlatform } from "./capture-status";
import type { SettingsView } from "./capture-settings";

// What the identity reads of the coordinator, and the steps it asks of it.
export interface IdentityHost {
  readonly attached: string | null;
  readonly claim: Claim | null;
  readonly lastRequest: RequestContext | null;
  readonly settings: SettingsView;
  readonly sdk: { readonly meetingWindow: MeetingWindow | null };
  readonly invoke: Invoke;
  now(): number;
  context(): Json;
  /** The owner's claim came back renewed for the request with the window's link. */
  claimRenewed(R: string, answer: OwnerAnswer, request: Json, url: string, sent: RequestContext): void;
  applyShared(R: string, answer: Json, url: string | null): void;
}

export const LATE_IDENTITY_RETRY_MS = 10_000;

export class MeetingIdentity {
  private remembered: { recordingId: string; meeting: Meeting } | null = null;
  private late: { windowId: string; lastAttempt: number; inFlight: boolean } | null = null;
  private calendarCache: { recordingId: string; url: string; pending: Promise<Json | null> } | null = null;

  constructor(private readonly e: IdentityHost) {}

  /** The meeting the SDK showed for recording R before it restarted. */
  remember(recordingId: string, meeting: Meeting): void {
    this.remembered = { recordingId, meeting };
  }

  /** The recording the remembered meeting belongs to, or null. */
  rememberedRecording(): string | null {
    return this.remembered?.recordingId ?? null;
  }

  forgetMeeting(): void {
    this.remembered = null;
  }

  forgetLate(): void {
    this.late = null;
  }

  forgetContext(): void {
    this.calendarCache = null;
    this.remembered = null;
    this.late = null;
  }

  /** The SDK saw a meeting window; one with a link (or a huddle) needs no remembered meeting. */
  windowDetected(windowId: string, identified: boolean): void {
    if (this.late && this.late.windowId !== windowId) this.late = null;
    if (identified) this.remembered = null;
  }

  async meetingIdentity(R: string): Promise<Meeting | null> {
    const e = this.e;
    if (e.settings.slackHuddle) return null;
    if (this.remembered?.recordingId === R) return this.remembered.meeting;
    try {
      const row = await e.invoke("get_recording", { id: R });
      const url = text(row?.meeting_url);
      const platform = url ? meetingPlatform(url) : null;
      if (url && platform) return { url, title: text(row?.event_title), platform };
      if (!e.settings.meetingDetectionActive || !e.settings.workspaceId) return null;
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
      if (!row?.event_id || text(row.meeting_url) !== url || start === null || !e.settings.workspaceId) return null;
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

  /** The owner's meeting window learnt its link or platform: its claim is resolved again with them. */
  startLate(windowId: string): void {
    if (!this.e.claim) return;
    this.late = { windowId, lastAttempt: 0, inFlight: false };
    void this.lateAttempt();
  }

  async lateAttempt(): Promise<void> {
    const e = this.e;
    const attempt = this.late;
    const w = e.sdk.meetingWindow;
    const R = e.attached;
    const sent = e.lastRequest;
    if (!attempt || attempt.inFlight || e.now() - attempt.lastAttempt < LATE_IDENTITY_RETRY_MS || !e.claim || !R || !w?.url || sent?.recordingId !== R) return;
    const platform = meetingPlatform(w.url, w.platform);
    if (!platform) return;
    attempt.inFlight = true;
    attempt.lastAttempt = e.now();
    try {
      const occurrence = await this.calendarOccurrence(R, w.url);
      const claim = e.claim;
      if (!claim) return;
      const request = { ...sent.request, meetingUrl: w.url, meetingTitle: w.title, meetingPlatform: platform, ...(occurrence ?? {}), claimId: claim.claimId, claimToken: claim.claimToken };
      const answer = await e.invoke("resolve_quillory_capture", { request });
      if (answer?.role === "owner") {
        this.late = null;
        e.claimRenewed(R, answer, request, w.url, sent);
      } else if (answer?.role === "observer" || answer?.role === "bot_canonical") {
        this.late = null;
        e.applyShared(R, answerRecord(answer), w.url);
      }
    } catch (error) {
      console.debug("[CaptureCoordination] Late meeting identity has no canonical bot yet", error);
    } finally {
      attempt.inFlight = false;
    }
  }
}
