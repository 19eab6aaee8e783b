// The home page's rules without React: upcoming events read from the
// service, which of them still show, their time badges, the recording a
// meeting already has, and the meeting bot's send rules (one request per
// meeting link in a session, the link attached to the recording being made).

import type { Invoke, PartialReply } from "../shell/bridge";
import type { CloudCalendarEvent, SendBotResult } from "../shell/generated/commands";
import { isWebUrl, parseCloudTime, entryTime, entryTitle, UNREADABLE_ANSWER, type RecordingEntry } from "./workspace-model";

const MINUTE = 60_000;
export const LIVE_AFTER_END_MS = 5 * MINUTE;
export const SOON_MS = 60 * MINUTE;
export const UPCOMING_PAGE_SIZE = 100;

export interface Attendee {
  name: string;
  isOrganizer: boolean;
}

export interface UpcomingEvent {
  id: string;
  icalUid: string | null;
  title: string;
  startTime: string;
  endTime: string;
  meetingUrl: string | null;
  isRecurring: boolean;
  recordingEnabled: boolean;
  attendees: Attendee[];
}

const str = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

/** An upcoming event as the core answers it, or as the offline copy keeps it. */
export type CloudEvent = PartialReply<CloudCalendarEvent>;

/** The home page's event; null for one without an id. */
export function asUpcomingEvent(v: CloudEvent): UpcomingEvent | null {
  const id = (v.id ?? "").trim();
  if (!id) return null;
  const attendees = (v.attendees ?? [])
    .map((a) => {
      const name = (a.name ?? "").trim() || [a.person?.firstName ?? "", a.person?.lastName ?? ""].join(" ").trim();
      return { name, isOrganizer: a.isOrganizer === true };
    })
    .filter((a) => a.name);
  return {
    id,
    icalUid: v.icalUid || null,
    title: (v.title ?? "").trim() || "Untitled meeting",
    startTime: v.startTime ?? "",
    endTime: v.endTime ?? "",
    meetingUrl: (v.meetingUrl ?? "").trim() || null,
    isRecurring: v.isRecurring === true,
    recordingEnabled: v.recordingEnabled === true,
    attendees,
  };
}

/** Events that started within the last two hours stay only until five minutes after their end. */
export function stillUpcoming(e: UpcomingEvent, now: number): boolean {
  const start = parseCloudTime(e.startTime);
  if (start === null || start >= now) return true;
  const end = parseCloudTime(e.endTime);
  return end === null || end + LIVE_AFTER_END_MS >= now;
}

/** Every page of upcoming events from two hours ago to 30 days ahead, merged by id, as the service sent them (the offline copy keeps them so). */
export async function loadUpcomingEvents(invoke: Invoke, context: object, now: number): Promise<CloudCalendarEvent[] | "signed-out"> {
  const start = new Date(now - 2 * 60 * MINUTE).toISOString();
  const end = new Date(now + 30 * 24 * 60 * MINUTE).toISOString();
  const byId = new Map<string, { raw: CloudCalendarEvent; event: UpcomingEvent }>();
  for (let page = 1; ; page += 1) {
    const reply = await invoke("list_quillory_upcoming_events", { request: { context, page, pageSize: UPCOMING_PAGE_SIZE, start, end } });
    if (!reply.authenticated) return "signed-out";
    if (!Array.isArray(reply.events)) throw new Error(UNREADABLE_ANSWER);
    let added = 0;
    for (const raw of reply.events) {
      const event = asUpcomingEvent(raw);
      if (!event) continue;
      if (!byId.has(event.id)) added += 1;
      byId.set(event.id, { raw, event });
    }
    if (reply.hasMore !== true) break;
    if (added === 0) throw new Error("Quillory upcoming meeting pagination did not advance");
  }
  const kept = [...byId.values()].filter(({ event }) => stillUpcoming(event, now));
  return kept.sort((a, b) => (parseCloudTime(a.event.startTime) ?? 0) - (parseCloudTime(b.event.startTime) ?? 0)).map(({ raw }) => raw);
}

/** The events of the browser's snapshot, in start order. */
export function asUpcomingEvents(list: readonly CloudEvent[]): UpcomingEvent[] {
  return list.map(asUpcomingEvent).filter((e): e is UpcomingEvent => e !== null);
}

/** "Live now" from the start until five minutes after the end; "Starting now" or "In {m} min" within the hour before. */
export function timeBadge(e: Pick<UpcomingEvent, "startTime" | "endTime">, now: number): string | null {
  const start = parseCloudTime(e.startTime);
  if (start === null) return null;
  const end = parseCloudTime(e.endTime);
  if (now >= start && (end === null || now <= end + LIVE_AFTER_END_MS)) return "Live now";
  const ahead = start - now;
  if (ahead <= 0 || ahead > SOON_MS) return null;
  const minutes = Math.round(ahead / MINUTE);
  return minutes < 1 ? "Starting now" : `In ${minutes} min`;
}

export function isLive(e: Pick<UpcomingEvent, "startTime" | "endTime">, now: number): boolean {
  return timeBadge(e, now) === "Live now";
}

/** A meeting link as the bot memory keys it: no fragment, the host lowercased; other text trimmed. */
export function normalizeMeetingLink(link: string): string {
  const text = link.trim();
  try {
    const url = new URL(text);
    url.hash = "";
    url.host = url.host.toLowerCase();
    return url.toString();
  } catch {
    return text;
  }
}

/** A meeting address compared across event and recording: scheme and host lowercased, no query, fragment or trailing slash. */
export function matchUrl(link: string | null | undefined): string | null {
  if (!link?.trim()) return null;
  try {
    const url = new URL(link.trim());
    return `${url.protocol.toLowerCase()}//${url.host.toLowerCase()}${url.pathname.replace(/\/+$/, "")}`;
  } catch {
    return link.trim().toLowerCase();
  }
}

const matchTitle = (t: string | null | undefined) => (t ?? "").trim().toLowerCase().replace(/\s+/g, " ");
const minuteOf = (ms: number | null) => (ms === null ? null : Math.floor(ms / MINUTE));

interface EntryCalendar {
  cloudEventId: string | null;
  icalUid: string | null;
  localEventId: string | null;
  startMinute: number | null;
  meetingUrl: string | null;
  title: string;
}

function calendarOf(entry: RecordingEntry): EntryCalendar {
  const raw = entry.cloud?.raw ?? {};
  const event = raw.calendarEvent && typeof raw.calendarEvent === "object" ? (raw.calendarEvent as Record<string, unknown>) : null;
  const localRaw = entry.local?.raw ?? {};
  const start = parseCloudTime(str(event?.startTime) || null) ?? entry.local?.event_start_time ?? entryTime(entry);
  return {
    cloudEventId: str(event?.id) || null,
    icalUid: str(event?.icalUid) || null,
    localEventId: str(localRaw.event_id) || null,
    startMinute: minuteOf(start || null),
    meetingUrl: matchUrl(str(event?.meetingUrl) || str(localRaw.meeting_url) || null),
    title: matchTitle(entryTitle(entry)),
  };
}

/**
 * The recording of an event: one whose calendar event is the event, else
 * the single recording of the same start minute with the same iCal UID,
 * meeting address or title. Two such candidates match nothing: guessing
 * would open the wrong call.
 */
export function matchEvent(e: UpcomingEvent, entries: readonly RecordingEntry[]): RecordingEntry | null {
  const start = minuteOf(parseCloudTime(e.startTime));
  const cals = entries.map((entry) => ({ entry, cal: calendarOf(entry) }));
  const direct = cals.find(({ cal }) => cal.cloudEventId === e.id || (cal.localEventId === e.id && cal.startMinute === start));
  if (direct) return direct.entry;
  if (start === null) return null;
  const url = matchUrl(e.meetingUrl);
  const title = matchTitle(e.title);
  const candidates = cals.filter(({ cal }) => cal.startMinute === start && ((e.icalUid && cal.icalUid === e.icalUid) || (url && cal.meetingUrl === url) || (title && cal.title === title)));
  return candidates.length === 1 ? candidates[0]!.entry : null;
}


export type SendOutcome = { kind: "ignored" } | { kind: "already"; reference: BotReference | null } | { kind: "sent"; reference: BotReference | null; reply: SendBotResult };

export interface BotReference {
  recordingId: string | null;
  recordingPublicId: string | null;
}

/**
 * The meeting bot of one browser view: a link is sent once; the same link
 * again, or while it is in flight, sends nothing. The link is then
 * attached to the local recording being made, if any.
 */
export class MeetingBotSender {
  private readonly sent = new Map<string, BotReference | null>();
  private readonly sending = new Set<string>();

  constructor(private readonly invoke: Invoke, private readonly context: () => object) {}

  async send(link: string, activeLocalRecordingId: string | null, onAttachFailed: (error: unknown) => void): Promise<SendOutcome> {
    const key = normalizeMeetingLink(link);
    if (!key || this.sending.has(key)) return { kind: "ignored" };
    if (this.sent.has(key)) {
      await this.attach(link.trim(), activeLocalRecordingId, onAttachFailed);
      return { kind: "already", reference: this.sent.get(key) ?? null };
    }
    this.sending.add(key);
    try {
      const reply = await this.invoke("send_quillory_bot", { request: { context: this.context(), joinUrl: link.trim() } });
      if (!reply.authenticated || !reply.success) throw new Error(reply.message || "Quillory could not send the bot");
      const reference = { recordingId: reply.recordingId || null, recordingPublicId: reply.recordingPublicId || null };
      this.sent.set(key, reference);
      await this.attach(link.trim(), activeLocalRecordingId, onAttachFailed);
      return { kind: "sent", reference, reply };
    } finally {
      this.sending.delete(key);
    }
  }

  private async attach(joinUrl: string, localRecordingId: string | null, onFailed: (error: unknown) => void) {
    if (!localRecordingId) return;
    try {
      await this.invoke("notify_quillory_bot_sent", { request: { joinUrl, localRecordingId } });
    } catch (error) {
      onFailed(error);
    }
  }
}

/** A meeting's address may be opened only when it is a web page. */
export const joinable = (url: string | null): url is string => !!url && isWebUrl(url);
