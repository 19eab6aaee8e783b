// Linking a recording to a calendar meeting: the meetings that can be
// chosen (the Quillory calendar, the core's local candidates, meetings other
// recordings are linked to), how a search and duplicates are decided, the
// best cloud meeting for an unlinked recording, and the next recording a
// merge would join.

import type { CloudCalendarEvent, CalendarEvent as LocalCalendarEvent } from "../shell/generated/commands";
import type { RecordingRow } from "../shell/hand-built-replies";

export interface CalendarEvent {
  id: string;
  title: string;
  startTime: number;
  endTime: number;
  isAllDay: false;
  calendarName?: string;
  meetingUrl?: string;
  attendees: ({ name: string } | { email: string })[];
}

export interface MergeSuggestion {
  event: CalendarEvent;
  confidence: number;
  overlapMinutes: number;
  reason: string;
}

const MIN = 60_000;

/** The meeting colour number (1 to 8) of a title. */
export function meetingColour(title: string): number {
  let h = 0;
  for (let i = 0; i < title.length; i++) h = (Math.imul(h, 31) + title.charCodeAt(i)) | 0;
  return (((h % 8) + 8) % 8) + 1;
}

export function matchesSearch(event: CalendarEvent, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  const fields = [event.title, event.meetingUrl ?? "", ...event.attendees.map((a) => ("name" in a ? a.name : a.email))];
  return fields.some((f) => f.toLowerCase().includes(q));
}

export function isDuplicate(a: CalendarEvent, b: CalendarEvent): boolean {
  if (a.id === b.id) return true;
  if (Math.abs(a.startTime - b.startTime) >= MIN) return false;
  const url = (e: CalendarEvent) => (e.meetingUrl ?? "").trim().toLowerCase();
  if (url(a) && url(b)) return url(a) === url(b);
  return a.title.trim().toLowerCase() === b.title.trim().toLowerCase();
}

/** The picker's three sections, each without what an earlier one already lists. */
export function pickerSections(cloud: CalendarEvent[], candidates: { event: CalendarEvent; reason: string }[], past: CalendarEvent[], search: string) {
  const q = search.trim();
  const hosted = cloud.filter((e) => matchesSearch(e, q)).slice(0, q ? 40 : 12);
  const local = candidates.filter((c) => matchesSearch(c.event, q) && !hosted.some((h) => isDuplicate(h, c.event)));
  const earlier = past.filter((e) => matchesSearch(e, q) && !hosted.some((h) => isDuplicate(h, e)) && !local.some((l) => isDuplicate(l.event, e)));
  return { hosted, local, earlier };
}

const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");

/** A calendar event from a cloud event, or null when it has no id or no readable times. */
export function cloudEvent(o: CloudCalendarEvent): CalendarEvent | null {
  const start = Date.parse(o.startTime);
  const end = Date.parse(o.endTime);
  if (!o.id || !Number.isFinite(start) || !Number.isFinite(end)) return null;
  const attendees: CalendarEvent["attendees"] = [];
  for (const a of o.attendees ?? []) {
    const name = a.name || [a.person?.firstName, a.person?.lastName].filter(Boolean).join(" ");
    if (!name) continue;
    attendees.push(name.includes("@") ? { email: name } : { name });
  }
  const url = o.meetingUrl ?? "";
  return { id: o.id, title: o.title || "Untitled meeting", startTime: start, endTime: end, isAllDay: false, calendarName: "Quillory", ...(url ? { meetingUrl: url } : {}), attendees };
}

/** An invite of the machine's own calendars, as the core writes it, in the picker's form. */
export function localEvent(e: LocalCalendarEvent): CalendarEvent {
  const attendees = e.attendees.flatMap((a): CalendarEvent["attendees"] => (a.name ? [{ name: a.name }] : a.email ? [{ email: a.email }] : []));
  return {
    id: e.id,
    title: e.title,
    startTime: e.startTime,
    endTime: e.endTime,
    isAllDay: false,
    ...(e.calendarName ? { calendarName: e.calendarName } : {}),
    ...(e.meetingUrl ? { meetingUrl: e.meetingUrl } : {}),
    attendees,
  };
}

/** How far an event is from the recording's span: 0 when they overlap. */
export function distanceToSpan(e: CalendarEvent, start: number, end: number): number {
  if (e.startTime < end && e.endTime > start) return 0;
  return Math.min(Math.abs(e.startTime - start), Math.abs(e.endTime - end));
}

/** One meeting per distinct event id of the recordings linked to one, newest first. */
export function pastMeetings(recordings: readonly RecordingRow[]): CalendarEvent[] {
  const seen = new Map<string, CalendarEvent>();
  for (const r of recordings) {
    const id = text(r.event_id);
    const title = text(r.event_title);
    if (!id || !title || seen.has(id)) continue;
    const created = Date.parse(text(r.created_at));
    const start = typeof r.event_start_time === "number" ? r.event_start_time : Number.isFinite(created) ? created : 0;
    const end = typeof r.event_end_time === "number" ? r.event_end_time : start;
    seen.set(id, { id, title, startTime: start, endTime: end, isAllDay: false, ...(text(r.meeting_url) ? { meetingUrl: text(r.meeting_url) } : {}), attendees: attendeeList(r.event_attendees) });
  }
  return [...seen.values()].sort((a, b) => b.startTime - a.startTime);
}

function attendeeList(value: unknown): CalendarEvent["attendees"] {
  if (typeof value !== "string" || !value.trim()) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return value.split(",").map((n) => n.trim()).filter(Boolean).map((name) => ({ name }));
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.flatMap((a): CalendarEvent["attendees"] => {
    if (typeof a === "string") return a.trim() ? [{ name: a.trim() }] : [];
    if (a && typeof a === "object") {
      const o = a as Record<string, unknown>;
      if (text(o.name)) return [{ name: text(o.name) }];
      if (text(o.email)) return [{ email: text(o.email) }];
    }
    return [];
  });
}

/** How well a cloud event matches a recording from `s` to `e` (ms), 0 to 1. */
export function scoreEvent(event: CalendarEvent, s: number, e: number): { score: number; overlapMinutes: number; startDistance: number } {
  const end = e > s ? e : s + MIN;
  const overlap = Math.max(0, Math.min(end, event.endTime) - Math.max(s, event.startTime));
  const recordingSpan = Math.max(end - s, 1);
  const eventSpan = Math.max(event.endTime - event.startTime, 1);
  const d = Math.abs(s - event.startTime);
  const timing = d <= 5 * MIN ? 1 : d <= 15 * MIN ? 0.8 : d <= 30 * MIN ? 0.55 : d <= 60 * MIN ? 0.25 : 0;
  let score = 0.62 * (overlap / recordingSpan) + 0.23 * (overlap / eventSpan) + 0.15 * timing;
  if (s >= event.startTime - 10 * MIN && s <= event.endTime + 10 * MIN) score += 0.05;
  if ((event.meetingUrl ?? "").trim()) score += 0.03;
  return { score: Math.min(1, Math.max(0, score)), overlapMinutes: Math.floor(overlap / MIN), startDistance: d };
}

export const SUGGESTION_THRESHOLD = 0.55;

/** The best-scoring cloud event for the recording, or null when none reaches 0.55. */
export function bestSuggestion(events: readonly CalendarEvent[], s: number, e: number): MergeSuggestion | null {
  let best: MergeSuggestion | null = null;
  for (const event of events) {
    const { score, overlapMinutes, startDistance } = scoreEvent(event, s, e);
    if (score < SUGGESTION_THRESHOLD || (best && score <= best.confidence)) continue;
    const reason =
      overlapMinutes >= 20 ? `${overlapMinutes} min overlap with this invite` : overlapMinutes > 0 ? "Recording overlaps this invite" : startDistance <= 15 * MIN ? "Recording started near this invite start time" : "Closest invite by timing";
    best = { event, confidence: score, overlapMinutes, reason };
  }
  return best;
}

/** The recording a merge would join: the earliest later audio recording of the same collection. */
export function nextMergeCandidate<T extends Record<string, unknown>>(self: T, recordings: readonly T[]): T | null {
  const folder = (r: Record<string, unknown>) => text(r.folder_id);
  const created = (r: Record<string, unknown>) => Date.parse(text(r.created_at));
  const mine = created(self);
  const rest = recordings.filter(
    (r) =>
      r.id !== self.id &&
      r.is_archived !== true &&
      folder(r) === folder(self) &&
      (text(r.capture_mode) || "audio") === "audio" &&
      (text(r.kind) || "recording") === "recording" &&
      created(r) > mine,
  );
  rest.sort((a, b) => created(a) - created(b));
  return rest[0] ?? null;
}
