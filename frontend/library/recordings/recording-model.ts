// The local library as the recordings list sees it: the core's recording
// rows read as untrusted JSON, their derived type and speakers, and the
// list's filtering, sorting, paging, day grouping and search excerpts.
// Everything here is pure so that a 10,000-row library can be filtered on
// every keystroke without touching the core.

import type { CommandReplies, Invoke, PartialReply } from "../../shell/bridge";
import type { RecordingRow } from "../../shell/hand-built-replies";
import { inDateRange, type DateRange, type FilterCondition } from "../filters/filter-model";

export interface LocalRecording {
  id: string;
  title: string;
  created_at: string;
  visited_at: string;
  duration: number | null;
  kind: string;
  capture_mode: string;
  video_path: string | null;
  cloud_capture_mode: string | null;
  event_title: string | null;
  event_attendees: string | null;
  event_start_time: number | null;
  event_end_time: number | null;
  tags: string[];
  notes: string;
  transcript: string;
  is_favorite: boolean;
  is_archived: boolean;
  folder_id: string | null;
  auto_trigger_debug: string | null;
  /** The row as the core sent it: rename writes the whole record back. */
  raw: Record<string, unknown>;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const optStr = (v: unknown): string | null => (typeof v === "string" && v.length > 0 ? v : null);
const optNum = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** A recording row of the core, or the part of one a caller has. */
export type RowRecord = PartialReply<RecordingRow>;

/** One row of the core's reply; null for anything without an id. */
export function asLocalRecording(row: RowRecord | null): LocalRecording | null {
  const id = str(row?.id);
  if (!row || !id) return null;
  return {
    id,
    title: str(row.title),
    created_at: str(row.created_at),
    visited_at: str(row.visited_at),
    duration: optNum(row.duration),
    kind: str(row.kind) || "recording",
    capture_mode: str(row.capture_mode) || "audio",
    video_path: optStr(row.video_path),
    cloud_capture_mode: optStr(row.cloud_capture_mode),
    event_title: optStr(row.event_title),
    event_attendees: optStr(row.event_attendees),
    event_start_time: optNum(row.event_start_time),
    event_end_time: optNum(row.event_end_time),
    tags: Array.isArray(row.tags) ? row.tags.filter((t): t is string => typeof t === "string") : [],
    notes: str(row.notes),
    transcript: str(row.transcript),
    is_favorite: row.is_favorite === true,
    is_archived: row.is_archived === true,
    folder_id: optStr(row.folder_id),
    auto_trigger_debug: optStr(row.auto_trigger_debug),
    raw: { ...row },
  };
}

export function asLocalRecordings(value: readonly RowRecord[]): LocalRecording[] {
  if (!Array.isArray(value)) throw new Error("The library answered with something other than a list of recordings");
  const out: LocalRecording[] = [];
  for (const item of value) {
    const r = asLocalRecording(item);
    if (r) out.push(r);
  }
  return out;
}

export type RecordingType = "meeting" | "screen" | "snippet";

export function recordingType(r: Pick<LocalRecording, "kind" | "capture_mode">): RecordingType {
  if (r.kind === "snippet") return "snippet";
  if (r.capture_mode === "screen") return "screen";
  return "meeting";
}

export type MediaKind = "video" | "audio" | null;

export function mediaKind(r: LocalRecording): MediaKind {
  if (recordingType(r) !== "meeting") return null;
  return r.video_path || r.cloud_capture_mode === "video" ? "video" : "audio";
}

export function cloudCopyKind(r: LocalRecording): "video" | "audio" | null {
  if (r.cloud_capture_mode === "video") return "video";
  if (r.cloud_capture_mode === "audio_only") return "audio";
  return null;
}

/** Attendee names from the event; "Me" alone when there are none. */
export function speakersOf(r: Pick<LocalRecording, "event_attendees">): string[] {
  const text = r.event_attendees ?? "";
  let names: string[] = [];
  if (text.trim()) {
    let parsed: unknown;
    let isJson = true;
    try {
      parsed = JSON.parse(text);
    } catch {
      isJson = false;
    }
    if (isJson && Array.isArray(parsed)) {
      for (const item of parsed) {
        const name = typeof item === "string" ? item : item && typeof item === "object" ? str((item as Record<string, unknown>).name) : "";
        if (name.trim()) names.push(name.trim());
      }
    } else if (!isJson) {
      names = text.split(",").map((s) => s.trim()).filter(Boolean);
    }
  }
  return names.length > 0 ? names : ["Me"];
}

// ---- modes and loading ----

export type ListMode = "call" | "screen" | "snippet" | "favorites";

export const MAIN_RECORDINGS_FOLDER_ID = "__main_recordings__";
export const LOAD_LIMIT = 100_000;
export const PAGE_SIZE = 200;

export interface ListScope {
  mode: ListMode;
  archive: boolean;
  /** A Collection shown by the view (its folder id), or none. */
  folderId: string | null;
}

/** Which rows of a mode's load stay in the list. */
export function keepForScope(rows: LocalRecording[], scope: ListScope): LocalRecording[] {
  const allKinds = scope.archive || scope.mode === "favorites" || (scope.folderId !== null && scope.folderId !== MAIN_RECORDINGS_FOLDER_ID);
  return rows.filter((r) => {
    const type = recordingType(r);
    if (!allKinds) {
      if (scope.mode === "snippet") {
        if (type !== "snippet") return false;
      } else {
        if (type === "snippet") return false;
        if (scope.mode === "screen" && type !== "screen") return false;
        if (scope.mode === "call" && r.capture_mode === "screen") return false;
      }
    }
    return scope.archive ? r.is_archived : !r.is_archived;
  });
}

/** The mode's load call(s), then the mode's own row rules. */
export async function loadScope(call: Invoke, scope: ListScope, now: Date = new Date()): Promise<LocalRecording[]> {
  const range = { start: new Date(0).toISOString(), end: now.toISOString(), limit: LOAD_LIMIT };
  let rows: LocalRecording[];
  if (scope.mode === "favorites") {
    rows = asLocalRecordings(await call("get_favorite_recordings"));
  } else if (scope.mode === "snippet") {
    rows = asLocalRecordings(await call("list_snippets_by_date_range", range));
  } else if (scope.archive) {
    const [archived, snippets] = await Promise.all([
      call("list_archived_recordings", { limit: LOAD_LIMIT, offset: 0 }),
      call("list_snippets_by_date_range", range),
    ]);
    rows = [...asLocalRecordings(archived), ...asLocalRecordings(snippets)];
  } else if (scope.folderId === MAIN_RECORDINGS_FOLDER_ID) {
    rows = asLocalRecordings(await call("list_recordings_in_main_folder", { limit: LOAD_LIMIT }));
  } else if (scope.folderId) {
    rows = asLocalRecordings(await call("list_recordings_in_folder", { folderId: scope.folderId, limit: LOAD_LIMIT }));
  } else {
    rows = asLocalRecordings(await call("list_recordings_by_date_range", range));
  }
  return keepForScope(rows, scope);
}

// ---- filters ----

export interface ListFilters {
  types: ReadonlySet<RecordingType>;
  typeCondition: FilterCondition;
  folderId: string | null;
  folderCondition: FilterCondition;
  meetings: ReadonlySet<string>;
  meetingCondition: FilterCondition;
  speakers: ReadonlySet<string>;
  speakerCondition: FilterCondition;
  tags: ReadonlySet<string>;
  tagCondition: FilterCondition;
  date: DateRange | null;
  dateCondition: FilterCondition;
}

export const ALL_TYPES: readonly RecordingType[] = ["meeting", "screen", "snippet"];

export function emptyFilters(): ListFilters {
  return {
    types: new Set(ALL_TYPES),
    typeCondition: "is",
    folderId: null,
    folderCondition: "is",
    meetings: new Set(),
    meetingCondition: "is",
    speakers: new Set(),
    speakerCondition: "is",
    tags: new Set(),
    tagCondition: "is",
    date: null,
    dateCondition: "is",
  };
}

/** Whether a filter the "Clear filters" button empties holds a value (the type filter is not one). */
export function hasClearableFilter(f: ListFilters): boolean {
  return f.folderId !== null || f.meetings.size > 0 || f.speakers.size > 0 || f.tags.size > 0 || f.date !== null;
}

/** A row prepared once per load so that filtering a keystroke costs no parsing. */
export interface IndexedRecording {
  row: LocalRecording;
  type: RecordingType;
  speakers: string[];
  /** Title, event title and speakers, lower-cased, for the quick search. */
  haystack: string;
  created: number;
  /** Place in the load order. */
  index: number;
}

export function indexRecordings(rows: LocalRecording[]): IndexedRecording[] {
  return rows.map((row, index) => {
    const speakers = speakersOf(row);
    return {
      row,
      type: recordingType(row),
      speakers,
      haystack: `${row.title}\n${row.event_title ?? ""}\n${speakers.join(" ")}`.toLowerCase(),
      created: Date.parse(row.created_at),
      index,
    };
  });
}

export function passesFilters(item: IndexedRecording, f: ListFilters, query: string, fullTextIds: ReadonlySet<string>): boolean {
  return filterPredicate(f, query, fullTextIds)(item);
}

/** The filters and search text as one test, set up once for a pass over the whole library. */
export function filterPredicate(f: ListFilters, query: string, fullTextIds: ReadonlySet<string>): (item: IndexedRecording) => boolean {
  const q = query.trim().toLowerCase();
  const date = f.date;
  return (item) => passes(item, f, q, date, fullTextIds);
}

function passes(item: IndexedRecording, f: ListFilters, q: string, date: ListFilters["date"], fullTextIds: ReadonlySet<string>): boolean {
  // Written without closures: it runs for every row of the library on every key.
  const r = item.row;
  const keep = (match: boolean, condition: FilterCondition) => (condition === "is" ? match : !match);
  // "Recordings" stands for the recordings without a folder.
  if (f.folderId !== null && !keep(f.folderId === MAIN_RECORDINGS_FOLDER_ID ? r.folder_id === null : r.folder_id === f.folderId, f.folderCondition)) return false;
  if (f.meetings.size > 0 && !keep(r.event_title !== null && f.meetings.has(r.event_title), f.meetingCondition)) return false;
  if (f.speakers.size > 0 && !keep(item.speakers.some((s) => f.speakers.has(s)), f.speakerCondition)) return false;
  if (f.tags.size > 0 && !keep(r.tags.some((t) => f.tags.has(t)), f.tagCondition)) return false;
  if (date && !keep(Number.isFinite(item.created) && inDateRange(new Date(item.created), date), f.dateCondition)) return false;
  if (!keep(f.types.has(item.type), f.typeCondition)) return false;
  if (!q) return true;
  return item.haystack.includes(q) || fullTextIds.has(r.id);
}

// ---- sorting ----

export type SortField = "created" | "opened" | "name" | "meeting" | "duration";
export type SortDirection = "asc" | "desc";

export function defaultDirection(field: SortField): SortDirection {
  return field === "name" || field === "meeting" ? "asc" : "desc";
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

function timeOf(text: string): number {
  const t = Date.parse(text);
  return Number.isFinite(t) ? t : 0;
}

/** Sorted copy; equal keys keep the load order. */
export function sortRecordings(items: IndexedRecording[], field: SortField, direction: SortDirection): IndexedRecording[] {
  const sign = direction === "asc" ? 1 : -1;
  const keyed = items.map((item, index) => ({ item, index }));
  const compare = (a: IndexedRecording, b: IndexedRecording): number => {
    switch (field) {
      case "created":
        return (Number.isFinite(a.created) ? a.created : 0) - (Number.isFinite(b.created) ? b.created : 0);
      case "opened":
        return timeOf(a.row.visited_at || a.row.created_at) - timeOf(b.row.visited_at || b.row.created_at);
      case "name":
        return collator.compare(a.row.title, b.row.title);
      case "meeting":
        return collator.compare(a.row.event_title ?? "", b.row.event_title ?? "");
      case "duration":
        return (a.row.duration ?? 0) - (b.row.duration ?? 0);
    }
  };
  keyed.sort((x, y) => sign * compare(x.item, y.item) || x.index - y.index);
  return keyed.map((k) => k.item);
}

// ---- day grouping ----

export interface DayGroup {
  heading: string | null;
  items: IndexedRecording[];
}

function localDayKey(d: Date): number {
  return d.getFullYear() * 10_000 + d.getMonth() * 100 + d.getDate();
}

// Building a date formatter costs far more than using one: a list redraws
// its day headings and Created cells on every key of a search.
const formatters = new Map<string, Intl.DateTimeFormat>();
function formatter(locale: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale ?? ""}|${JSON.stringify(options)}`;
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, f);
  }
  return f;
}

export function dayHeading(day: Date, now: Date, locale?: string): string {
  const sameYear = day.getFullYear() === now.getFullYear();
  const text = formatter(locale, sameYear ? { day: "numeric", month: "long" } : { day: "numeric", month: "long", year: "numeric" }).format(day);
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (localDayKey(day) === localDayKey(now)) return `Today, ${text}`;
  if (localDayKey(day) === localDayKey(yesterday)) return `Yesterday, ${text}`;
  return text;
}

/** Groups the shown rows by local day; a row without a valid date joins the group before it. */
export function groupByDay(items: IndexedRecording[], grouping: boolean, now: Date = new Date(), locale?: string): DayGroup[] {
  if (!grouping) return items.length > 0 ? [{ heading: null, items }] : [];
  const groups: DayGroup[] = [];
  let lastKey: number | null = null;
  for (const item of items) {
    const valid = Number.isFinite(item.created);
    const key = valid ? localDayKey(new Date(item.created)) : null;
    if (groups.length === 0) {
      groups.push({ heading: valid ? dayHeading(new Date(item.created), now, locale) : null, items: [item] });
      lastKey = key;
      continue;
    }
    if (key !== null && key !== lastKey) {
      groups.push({ heading: dayHeading(new Date(item.created), now, locale), items: [item] });
      lastKey = key;
    } else {
      groups[groups.length - 1].items.push(item);
    }
  }
  return groups;
}

// ---- search highlights and excerpts ----

const WORD_CHAR = /[\p{L}\p{N}]/u;

/** The first occurrence of the text at the title's start or after a non-word character. */
export function titleHighlight(title: string, query: string): { start: number; end: number } | null {
  const q = query.trim().toLowerCase();
  if (!q) return null;
  const lower = title.toLowerCase();
  let at = lower.indexOf(q);
  while (at >= 0) {
    if (at === 0 || !WORD_CHAR.test(title[at - 1])) return { start: at, end: at + q.length };
    at = lower.indexOf(q, at + 1);
  }
  return null;
}

function excerptAround(text: string, at: number, length: number): string {
  const start = Math.max(0, at - 24);
  const end = Math.min(text.length, at + length + 160);
  return `${start > 0 ? "…" : ""}${text.slice(start, end)}${end < text.length ? "…" : ""}`;
}

export function noteExcerpt(notes: string, query: string): string | null {
  const q = query.trim().toLowerCase();
  if (!q) return null;
  const at = notes.toLowerCase().indexOf(q);
  return at < 0 ? null : `Note: ${excerptAround(notes, at, q.length)}`;
}

/** The speaker a transcript line's bracketed label names. */
export function speakerForLabel(label: string): string {
  const l = label.trim().toLowerCase();
  if (l === "mic" || l === "you") return "Me";
  const numbered = /^speaker\s*(\d+)$/.exec(l);
  if (numbered) return `Speaker ${numbered[1]}`;
  if (["system", "speaker", "remote", "not you", "not_you", "not-you"].includes(l)) return "Speaker 2";
  return label.trim();
}

export function transcriptExcerpt(transcript: string, query: string): string | null {
  const q = query.trim().toLowerCase();
  if (!q) return null;
  for (const line of transcript.split(/\r?\n/)) {
    const at = line.toLowerCase().indexOf(q);
    if (at < 0) continue;
    const labelled = /^\s*\[([^\]]+)\]\s*(.+)$/.exec(line);
    if (labelled) {
      const text = labelled[2];
      const inner = text.toLowerCase().indexOf(q);
      const speaker = speakerForLabel(labelled[1]);
      return `${speaker}: ${inner >= 0 ? excerptAround(text, inner, q.length) : excerptAround(line, at, q.length)}`;
    }
    return `Transcript: ${excerptAround(line, at, q.length)}`;
  }
  return null;
}

// ---- cloud links ----

/** Local recording id to its distinct, non-empty cloud recording ids. */
/**
 * Whether a link row says the cloud holds its local recording. An upload's
 * row names its cloud recording as soon as that is created, before a byte
 * is sent: it holds the recording only once the cloud reported the whole
 * file ready ("synced"). A shared capture's row names a recording that its
 * own capture fills.
 */
export function linkHoldsRecording(row: { source?: unknown; syncStatus?: unknown }): boolean {
  const source = typeof row.source === "string" && row.source ? row.source : "upload";
  return source !== "upload" || row.syncStatus === "synced";
}

/** Each local recording's cloud recordings, from the core's link rows. */
export function cloudLinkMap(rows: PartialReply<CommandReplies["list_cloud_recording_links"]> | null): Map<string, string[]> {
  const map = new Map<string, string[]>();
  if (!Array.isArray(rows)) return map;
  for (const row of rows) {
    if (!row || typeof row !== "object") continue;
    const local = str(row.localRecordingId);
    const cloud = str(row.cloudRecordingId);
    if (!local || !cloud || !linkHoldsRecording(row)) continue;
    const ids = map.get(local) ?? [];
    if (!ids.includes(cloud)) ids.push(cloud);
    map.set(local, ids);
  }
  return map;
}

// ---- small formats ----

/** "m:ss", or "h:mm:ss" from one hour; "0:00" when not a number. */
export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return "0:00";
  const s = Math.floor(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = String(s % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${sec}` : `${m}:${sec}`;
}

/** Day and short month in the British form ("4 Mar"); empty for an invalid date. */
export function createdCell(createdAt: string): string {
  const t = Date.parse(createdAt);
  if (!Number.isFinite(t)) return "";
  return formatter("en-GB", { day: "numeric", month: "short" }).format(new Date(t));
}

/** The theme's meeting pill colour number (1 … 8) for an event title. */
export function meetingColor(title: string): number {
  let h = 0;
  for (let i = 0; i < title.length; i++) h = (Math.imul(h, 31) + title.charCodeAt(i)) | 0;
  return (((h % 8) + 8) % 8) + 1;
}

// ---- windowing: only the rows near the view are drawn ----

export interface GroupWindow {
  /** Rows [from, to) of the group are drawn; the others are spacers of this height. */
  from: number;
  to: number;
  before: number;
  after: number;
}

/**
 * Which rows of each group to draw for a view `height` tall whose top lies
 * `top` pixels below the first group's top (negative while the list starts
 * lower in the view), with `overscan` pixels drawn on each side. Every row
 * is `rowHeight` tall and each heading `headingHeight`. Null when the view
 * has no height (not laid out): then every row is drawn.
 */
export function windowGroups(
  groups: readonly { heading: string | null; items: readonly unknown[] }[],
  rowHeight: number,
  headingHeight: number,
  top: number,
  height: number,
  overscan: number,
): GroupWindow[] | null {
  if (!(height > 0) || !(rowHeight > 0)) return null;
  const bandStart = top - overscan;
  const bandEnd = top + height + overscan;
  const out: GroupWindow[] = [];
  let y = 0;
  for (const group of groups) {
    if (group.heading) y += headingHeight;
    const count = group.items.length;
    const from = Math.min(count, Math.max(0, Math.floor((bandStart - y) / rowHeight)));
    const to = Math.max(from, Math.min(count, Math.ceil((bandEnd - y) / rowHeight)));
    out.push({ from, to, before: from * rowHeight, after: (count - to) * rowHeight });
    y += count * rowHeight;
  }
  return out;
}

// ---- snippet diagnostics ----

/** A snippet still "processing" this long after its last word is counted as stuck. */
export const STUCK_PROCESSING_MS = 90_000;

/**
 * Whether a snippet's diagnostics mark is red: its outcome failed, or it has
 * been "processing" for 90 seconds or more (or since a time that is no time).
 */
export function diagnosticsMarkRed(outcome: { status: string; occurredAt: string } | null, now: Date = new Date()): boolean {
  if (!outcome) return false;
  if (outcome.status === "failed") return true;
  if (outcome.status !== "processing") return false;
  const at = Date.parse(outcome.occurredAt);
  return !Number.isFinite(at) || now.getTime() - at >= STUCK_PROCESSING_MS;
}
