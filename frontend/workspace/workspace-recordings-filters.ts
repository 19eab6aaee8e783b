// The filter chips of the workspace recordings list: meeting, speakers,
// tags and a date range, each "is" or "is not", over merged entries. They
// are the local library's chips (the same filter record and panels), read
// off whichever side of an entry has the value. Filters live as long as
// the list; nothing is stored.

import { inDateRange } from "../library/filters/filter-model";
import { emptyFilters, type ListFilters } from "../library/recordings/recording-model";
import { entryParticipants } from "./workspace-recordings-model";
import { entryTime, type RecordingEntry } from "./workspace-model";

export type ChipFilters = ListFilters;
export const emptyChipFilters = (): ChipFilters => emptyFilters();

/** The calendar event a recording belongs to, by its title: the cloud's event, else the local one. */
export function entryMeeting(e: RecordingEntry): string | null {
  const title = (e.cloud?.calendarTitle || e.local?.event_title || "").trim();
  return title || null;
}

export function entrySpeakers(e: RecordingEntry): string[] {
  return [...new Set(entryParticipants(e).map((p) => p.name.trim()).filter(Boolean))];
}

/** The cloud side's tags, else the local ones. */
export function entryTags(e: RecordingEntry): string[] {
  if (e.cloud) {
    const tags = Array.isArray(e.cloud.raw.tags) ? (e.cloud.raw.tags as unknown[]) : [];
    return tags.map((t) => (t && typeof t === "object" && typeof (t as { name?: unknown }).name === "string" ? (t as { name: string }).name.trim() : "")).filter(Boolean);
  }
  return e.local?.tags ?? [];
}

/** Whether any chip holds a value (the type filter is not one of this list's chips). */
export function hasChipFilter(f: ChipFilters): boolean {
  return f.meetings.size > 0 || f.speakers.size > 0 || f.tags.size > 0 || f.date !== null;
}

/** A filter without a value passes every entry; "is not" keeps what "is" would drop. */
export function passesChips(e: RecordingEntry, f: ChipFilters): boolean {
  const keep = (match: boolean, condition: ChipFilters["meetingCondition"]) => (condition === "is" ? match : !match);
  if (f.meetings.size > 0) {
    const meeting = entryMeeting(e);
    if (!keep(meeting !== null && f.meetings.has(meeting), f.meetingCondition)) return false;
  }
  if (f.speakers.size > 0 && !keep(entrySpeakers(e).some((s) => f.speakers.has(s)), f.speakerCondition)) return false;
  if (f.tags.size > 0 && !keep(entryTags(e).some((t) => f.tags.has(t)), f.tagCondition)) return false;
  if (f.date) {
    const at = entryTime(e);
    if (!keep(at > 0 && inDateRange(new Date(at), f.date), f.dateCondition)) return false;
  }
  return true;
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

/** The values the panels offer, from the entries in view: meetings in list order, speakers and tags sorted. */
export function chipOptions(entries: readonly RecordingEntry[]): { meetings: string[]; speakers: string[]; tags: string[] } {
  const meetings: string[] = [];
  const speakers = new Set<string>();
  const tags = new Set<string>();
  for (const e of entries) {
    const m = entryMeeting(e);
    if (m && !meetings.includes(m)) meetings.push(m);
    for (const s of entrySpeakers(e)) speakers.add(s);
    for (const t of entryTags(e)) tags.add(t);
  }
  return { meetings, speakers: [...speakers].sort(collator.compare), tags: [...tags].sort(collator.compare) };
}

/** A short text that changes whenever the chips do, for keys that must follow them. */
export function chipSignature(f: ChipFilters): string {
  if (!hasChipFilter(f)) return "";
  const part = (values: ReadonlySet<string>, condition: string) => (values.size ? `${condition}:${[...values].sort().join("\u0001")}` : "");
  const date = f.date ? `${f.dateCondition}:${f.date.start.year}-${f.date.start.month}-${f.date.start.day}/${f.date.end.year}-${f.date.end.month}-${f.date.end.day}` : "";
  return [part(f.meetings, f.meetingCondition), part(f.speakers, f.speakerCondition), part(f.tags, f.tagCondition), date].join("|");
}
