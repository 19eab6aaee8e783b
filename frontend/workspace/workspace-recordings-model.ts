// The rules of the workspace recordings list that need no React: whether a
// cloud recording is live, whether an entry has anything to show yet, the
// source filter, the orders, the day groups, and which selected entries a
// bulk action reaches.

import { speakersOf } from "../library/recordings/recording-model";
import { entryDurationSeconds, entryTime, entryTitle, parseCloudTime, type CloudRecording, type RecordingEntry } from "./workspace-model";

export type LiveState = "recording" | "waiting" | "joining";
export const LIVE_LABELS: Record<LiveState, string> = { recording: "Recording now", waiting: "Waiting to record", joining: "Bot joining" };

const HOUR_MS = 3_600_000;
const LIVE_PAST_MS = 24 * HOUR_MS;
const LIVE_AHEAD_MS = HOUR_MS;

type Raw = Record<string, unknown>;
const obj = (v: unknown): Raw | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Raw) : null);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** When a cloud recording started: the first valid of its times. */
export function cloudStart(c: CloudRecording): number | null {
  const event = obj(c.raw.calendarEvent);
  for (const t of [c.startedAt, c.recordedAt, event ? text(event.startTime) : null, c.displayTs, c.createdAt]) {
    const ms = parseCloudTime(t);
    if (ms !== null) return ms;
  }
  return null;
}

/**
 * A cloud recording's bot state, only while the call can still be going on:
 * a completed recording, or one that started more than a day ago or starts
 * more than an hour from now, is not live whatever its bot says.
 */
export function liveState(c: CloudRecording, now: number = Date.now()): LiveState | null {
  if (c.completedAt) return null;
  const start = cloudStart(c);
  if (start === null || start < now - LIVE_PAST_MS || start > now + LIVE_AHEAD_MS) return null;
  const bot = text(obj(c.raw.status)?.bot).trim().toLowerCase();
  if (bot === "in_call_recording") return "recording";
  if (bot === "in_call_not_recording") return "waiting";
  if (bot === "joining_call" || bot === "in_waiting_room") return "joining";
  return null;
}

const READY_WORDS = new Set(["ready", "complete", "completed", "success", "succeeded", "available"]);

/** Whether an entry has anything to show: live, or some media, length, transcript or summary. */
export function isReadyEntry(e: RecordingEntry, now: number = Date.now()): boolean {
  const c = e.cloud;
  if (c && liveState(c, now)) return true;
  const l = e.local;
  if (l && ((l.duration ?? 0) > 0 || !!text(l.raw.audio_path) || !!l.video_path || !!l.transcript.trim())) return true;
  if (!c) return false;
  if ((c.durationSeconds ?? 0) > 0 || text(c.raw.assetUrl)) return true;
  const status = obj(c.raw.status);
  if (status && [status.asset, status.transcript].some((s) => READY_WORDS.has(text(s).toLowerCase()))) return true;
  return ["summary", "shortSummary", "userEditShortSummary", "fullSummary", "notes"].some((k) => text(c.raw[k]).trim().length > 0);
}

export type SourceFilter = "all" | "local" | "cloud" | "synced";

export function keepsSource(e: RecordingEntry, source: SourceFilter): boolean {
  if (source === "local") return e.local !== null;
  if (source === "cloud") return e.cloud !== null;
  if (source === "synced") return e.local !== null && e.cloud !== null;
  return true;
}

export interface EntryParticipant {
  id: string;
  personId: string | null;
  name: string;
  email: string | null;
  avatarUrl: string | null;
  speaker: number | null;
  screenNameId: string | null;
  assignmentType: string | null;
}

/** The people of a cloud recording as the pages name them. */
export function cloudParticipants(raw: Raw): EntryParticipant[] {
  return list(raw.attendees).flatMap((a, i) => {
    const v = obj(a);
    if (!v) return [];
    const person = obj(v.person);
    const screen = obj(v.screenName);
    const speaker = typeof v.speaker === "number" ? v.speaker : null;
    const full = person ? `${text(person.firstName)} ${text(person.lastName)}`.trim() : "";
    const name = person ? full || "Unknown participant" : text(screen?.name).trim() || `Speaker ${speaker ?? "?"}`;
    return [
      {
        id: text(v.id) || `attendee-${i}`,
        personId: person ? text(person.id) || null : null,
        name,
        email: person ? text(person.email) || null : null,
        avatarUrl: person ? text(person.avatarUrl) || null : null,
        speaker,
        screenNameId: screen ? text(screen.id) || null : null,
        assignmentType: text(v.assignmentType) || null,
      },
    ];
  });
}

export function entryParticipants(e: RecordingEntry): EntryParticipant[] {
  const cloud = e.cloud ? cloudParticipants(e.cloud.raw) : [];
  if (cloud.length || !e.local) return cloud;
  const names = speakersOf(e.local);
  return names.map((name, i) => ({ id: `local-${i}`, personId: null, name, email: null, avatarUrl: null, speaker: null, screenNameId: null, assignmentType: null }));
}

export function firstCompany(e: RecordingEntry): string {
  return e.cloud ? text(obj(list(e.cloud.raw.companies)[0])?.name) : "";
}

export function meetingTitle(e: RecordingEntry): string {
  return (e.cloud?.calendarTitle || text(e.cloud?.raw.typeName) || e.local?.event_title || "").trim();
}

// ---- ordering ----

export type OrderField = "created" | "duration" | "name" | "meeting" | "company";
export interface Order {
  field: OrderField;
  descending: boolean;
}
export const ORDER_LABELS: Record<OrderField, string> = { created: "Last created", duration: "Duration", name: "Name", meeting: "Meeting", company: "Company" };
/** Each order's first direction: the times and lengths newest or longest first, the names A to Z. */
export const FIRST_DESCENDING: Record<OrderField, boolean> = { created: true, duration: true, name: false, meeting: false, company: false };

/** Choosing the order in force again flips it; another order starts in its first direction. */
export function chooseOrder(current: Order, field: OrderField): Order {
  return current.field === field ? { field, descending: !current.descending } : { field, descending: FIRST_DESCENDING[field] };
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

export interface OrderContext {
  promoted?: readonly string[];
  activeLocalId?: string | null;
  now?: number;
}

const isPromoted = (e: RecordingEntry, promoted: readonly string[]) => e.cloudRecordingIds.some((id) => promoted.includes(id)) || (e.local !== null && promoted.includes(e.local.id));
const isActiveOrLive = (e: RecordingEntry, ctx: OrderContext) => (!!ctx.activeLocalId && e.local?.id === ctx.activeLocalId) || (e.cloud !== null && liveState(e.cloud, ctx.now) !== null);

export function orderEntries(entries: readonly RecordingEntry[], order: Order, ctx: OrderContext = {}): RecordingEntry[] {
  const promoted = ctx.promoted ?? [];
  const pinned = (e: RecordingEntry) => isActiveOrLive(e, ctx);
  if (order.field === "created" && order.descending && promoted.length === 0 && !entries.some(pinned)) return [...entries];
  const key = (e: RecordingEntry): string | number => {
    if (order.field === "created") return entryTime(e);
    if (order.field === "duration") return entryDurationSeconds(e);
    if (order.field === "name") return entryTitle(e);
    if (order.field === "meeting") return meetingTitle(e);
    return firstCompany(e);
  };
  const compare = (a: RecordingEntry, b: RecordingEntry): number => {
    const ka = key(a);
    const kb = key(b);
    const c = typeof ka === "number" && typeof kb === "number" ? ka - kb : collator.compare(String(ka), String(kb));
    return order.descending ? -c : c;
  };
  const textual = order.field !== "created" && order.field !== "duration";
  return [...entries].sort((a, b) => {
    const p = Number(isPromoted(b, promoted)) - Number(isPromoted(a, promoted));
    if (p) return p;
    const live = Number(pinned(b)) - Number(pinned(a));
    if (live) return live;
    const c = compare(a, b);
    // Equal names keep the newest first, whichever way the names run.
    return c !== 0 || !textual ? c : entryTime(b) - entryTime(a);
  });
}

// ---- day groups ----

export interface DayGroup {
  key: string;
  label: string;
  entries: RecordingEntry[];
}

const dayKey = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
};

export function dayLabel(ms: number, now: number = Date.now()): string {
  if (!Number.isFinite(ms) || ms <= 0) return "Date unavailable";
  const key = dayKey(ms);
  if (key === dayKey(now)) return "Today";
  const yesterday = new Date(now);
  yesterday.setDate(yesterday.getDate() - 1);
  if (key === dayKey(yesterday.getTime())) return "Yesterday";
  const sameYear = new Date(ms).getFullYear() === new Date(now).getFullYear();
  return new Date(ms).toLocaleDateString(undefined, sameYear ? { month: "long", day: "numeric" } : { month: "long", day: "numeric", year: "numeric" });
}

/** Consecutive entries of one local day under one heading; the recording being made counts as now. */
export function groupByDay(entries: readonly RecordingEntry[], activeLocalId: string | null = null, now: number = Date.now()): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const e of entries) {
    const at = activeLocalId && e.local?.id === activeLocalId ? now : entryTime(e);
    const key = at > 0 ? dayKey(at) : "none";
    const last = groups[groups.length - 1];
    if (last && last.key === key) last.entries.push(e);
    else groups.push({ key, label: at > 0 ? dayLabel(at, now) : "Date unavailable", entries: [e] });
  }
  return groups;
}

// ---- bulk actions ----

export type BulkAction = "ask" | "collection" | "favorite" | "refresh" | "archive" | "delete";

/** The selected entries one bulk action works on. */
export function bulkReach(action: BulkAction, selected: readonly RecordingEntry[]): RecordingEntry[] {
  if (action === "ask") return [...selected];
  if (action === "refresh") return selected.filter((e) => e.cloud !== null);
  if (action === "collection") return selected.filter((e) => e.cloud !== null || e.local !== null);
  return selected.filter((e) => e.local !== null);
}

/** The tooltip's note when an action reaches only some of the selection. */
export function reachNote(reach: number, total: number): string | null {
  return reach > 0 && reach < total ? `Applies to ${reach} of ${total} selected` : null;
}

/**
 * Why "Add to Collection" reaches only part of a selection: hosted
 * Collections take the cloud sides, the folders on this device the local
 * sides, and `offered` says which of the two the menu has to offer.
 */
export function collectionReachNote(selected: readonly RecordingEntry[], device: string, offered: { hosted: boolean; local: boolean }): string | null {
  const total = selected.length;
  const clouds = offered.hosted ? selected.filter((e) => e.cloud !== null).length : 0;
  const locals = offered.local ? selected.filter((e) => e.local !== null).length : 0;
  if (clouds > 0 && locals > 0) return clouds < total || locals < total ? "Cloud and local recordings go to different Collections" : null;
  if (clouds > 0 && clouds < total) return `Applies to ${clouds} of ${total} selected — hosted Collections take cloud recordings`;
  if (locals > 0 && locals < total) return `Applies to ${locals} of ${total} selected — local Collections take recordings on this ${device}`;
  return null;
}

export function bulkHints(selected: readonly RecordingEntry[]): [string, string] {
  const one = selected.length === 1;
  const it = one ? "it" : "them";
  const anyCloud = selected.some((e) => e.cloud !== null);
  if (!anyCloud) return [`Drag ${it} to a Personal Collection, or upload by dragging ${it}`, `to a hosted Collection. Drop ${it} into the chat to ask about ${it}.`];
  // Mixed selections name the hosted Collections, the one place every cloud side can go.
  const target = selected.every((e) => e.local && e.cloud) ? "a Personal or hosted Collection" : "a hosted Collection";
  return [`Drag ${it} to ${target}.`, `Drop ${it} into the chat to ask about ${it}.`];
}

/** The row menu's closing hint. */
export function rowHint(e: RecordingEntry, activeLocalId: string | null): string {
  if (activeLocalId && e.local?.id === activeLocalId) return "Finish recording before moving or uploading it.";
  if (e.local && e.cloud) return "Drag it to a Personal or hosted Collection. Drop it into the chat to ask about it.";
  if (e.cloud) return "Drag it to a hosted Collection. Drop it into the chat to ask about it.";
  return "Drag it to a Personal Collection, or upload it by dragging to a hosted Collection. Drop it into the chat to ask about it.";
}

/** The summary line of a row: the cloud's own words first, else the local notes or transcript, without markup. */
export function summaryLine(e: RecordingEntry): string {
  const c = e.cloud?.raw;
  const candidates = [c?.userEditShortSummary, c?.shortSummary, c?.summary, e.local?.notes, e.local?.transcript];
  const found = candidates.map(text).find((t) => t.trim()) ?? "";
  return stripMarkup(found).slice(0, 240);
}

export function stripMarkup(s: string): string {
  return s
    .replace(/<[^>]+>/g, " ")
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[#>*_`~|-]+/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}
