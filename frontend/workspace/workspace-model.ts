// The workspace browser's data that needs no React: cloud recordings and
// memberships read from the core's replies, the pairing of local recordings
// with their cloud copies into one list, display times and durations, the
// 60-second memory of Collection memberships the service may not list yet,
// and the web-app links the browser is allowed to open.

import { linkHoldsRecording, type LocalRecording } from "../library/recordings/recording-model";
import type { PartialReply } from "../shell/bridge";
import type { CloudRecordingCard } from "../shell/generated/commands";
import type { CloudRecordingLink } from "../shell/hand-built-replies";
import type { HostedCollection, CollectionMembership } from "./hosted-collections";

export type CloudState = "loading" | "fresh" | "stale" | "unavailable" | "signed-out";

/** What a reply without its list means: the read failed, not that there is nothing. */
export const UNREADABLE_ANSWER = "Quillory sent an answer this program could not read. Try again in a moment.";

export interface CloudRecording {
  id: string;
  publicId: string;
  title: string;
  startedAt: string | null;
  completedAt: string | null;
  recordedAt: string | null;
  displayTs: string | null;
  createdAt: string | null;
  durationSeconds: number | null;
  calendarTitle: string | null;
  /** The card as the core sent it: the offline copy keeps a reduced form of it. */
  raw: Record<string, unknown>;
}

export interface RecordingLink {
  localRecordingId: string;
  cloudRecordingId: string;
  partNumber: number;
  syncStatus: string;
  /** "upload", "canonical_capture", "dazize"; absent counts as "upload". */
  source?: string;
}

export type EntryOrigin = "local" | "cloud" | "synced";

export interface RecordingEntry {
  key: string;
  local: LocalRecording | null;
  cloud: CloudRecording | null;
  cloudRecordingIds: string[];
  origin: EntryOrigin;
  syncStatus: string | null;
}

/**
 * A recording card as the core answers it, or the reduced copy of one that
 * the offline cache keeps (no summaries, media links or contact details).
 */
export type CloudCard = PartialReply<CloudRecordingCard>;

const optStr = (v: string | null | undefined): string | null => (v ? v : null);

/** The browser's recording of a card; null without a card or for one without an id. */
export function asCloudRecording(card: CloudCard | null): CloudRecording | null {
  const id = (card?.id ?? "").trim();
  if (!card || !id) return null;
  return {
    id,
    publicId: (card.publicId ?? "").trim(),
    title: card.title ?? "",
    startedAt: optStr(card.startedAt),
    completedAt: optStr(card.completedAt),
    recordedAt: optStr(card.recordedAt),
    displayTs: optStr(card.displayTs),
    createdAt: optStr(card.createdAt),
    durationSeconds: typeof card.durationSeconds === "number" && Number.isFinite(card.durationSeconds) ? card.durationSeconds : null,
    calendarTitle: optStr(card.calendarEvent?.title),
    raw: { ...card },
  };
}

export function asCloudRecordings(cards: readonly (CloudCard | null)[]): CloudRecording[] {
  return cards.map(asCloudRecording).filter((r): r is CloudRecording => r !== null);
}

/** The links the core keeps, without one that names no local recording. */
export function asRecordingLinks(links: readonly CloudRecordingLink[]): RecordingLink[] {
  const out: RecordingLink[] = [];
  for (const link of links) {
    const localRecordingId = link.localRecordingId.trim();
    if (!localRecordingId) continue;
    out.push({ localRecordingId, cloudRecordingId: (link.cloudRecordingId ?? "").trim(), partNumber: link.partNumber, syncStatus: link.syncStatus, source: link.source || undefined });
  }
  return out;
}

/** The cloud ids of one local recording's links, in part order, each once. */
export function linkedCloudIds(links: readonly RecordingLink[], localId: string): string[] {
  const mine = links.filter((l) => l.localRecordingId === localId && l.cloudRecordingId).sort((a, b) => a.partNumber - b.partNumber);
  return [...new Set(mine.map((l) => l.cloudRecordingId))];
}

// A cloud timestamp to the second without a zone is UTC, not local time.
const ZONELESS = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(\.\d+)?$/;

export function parseCloudTime(text: string | null | undefined): number | null {
  if (!text) return null;
  const t = Date.parse(ZONELESS.test(text) ? `${text.replace(" ", "T")}Z` : text);
  return Number.isFinite(t) ? t : null;
}

export function entryTime(e: Pick<RecordingEntry, "local" | "cloud">): number {
  const c = e.cloud;
  for (const t of c ? [c.displayTs, c.recordedAt, c.startedAt, c.createdAt] : []) {
    const ms = parseCloudTime(t);
    if (ms !== null) return ms;
  }
  const local = e.local ? Date.parse(e.local.created_at) : NaN;
  return Number.isFinite(local) ? local : 0;
}

export function entryTitle(e: Pick<RecordingEntry, "local" | "cloud">): string {
  const candidates = [e.local?.event_title, e.cloud?.calendarTitle, e.cloud?.title, e.local?.title];
  return candidates.find((t) => typeof t === "string" && t.trim())?.trim() ?? "Untitled recording";
}

export function entryDurationSeconds(e: Pick<RecordingEntry, "local" | "cloud">): number {
  const c = e.cloud;
  if (c?.durationSeconds && c.durationSeconds > 0) return c.durationSeconds;
  const start = parseCloudTime(c?.startedAt);
  const end = parseCloudTime(c?.completedAt);
  if (start !== null && end !== null && end > start) return (end - start) / 1000;
  return e.local?.duration && e.local.duration > 0 ? e.local.duration : 0;
}

export function durationText(seconds: number): string {
  if (!seconds || seconds <= 0) return "No duration";
  const minutes = Math.max(1, Math.round(seconds / 60));
  if (minutes < 60) return `${minutes} min`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m ? `${h}h ${m}m` : `${h}h`;
}

/**
 * One list of the local recordings and the workspace's cloud recordings:
 * a cloud recording uploaded from this device shows once, with its local
 * row, and the later parts of a split upload hide behind the first.
 */
export function mergeRecordings(
  locals: readonly LocalRecording[],
  clouds: readonly CloudRecording[],
  links: readonly RecordingLink[],
  activeLocalId: string | null = null,
): RecordingEntry[] {
  const localById = new Map(locals.map((l) => [l.id, l]));
  const cloudByAnyId = new Map<string, CloudRecording>();
  for (const c of clouds) {
    cloudByAnyId.set(c.id, c);
    if (c.publicId) cloudByAnyId.set(c.publicId, c);
  }
  const usable = links.filter((l) => l.cloudRecordingId && localById.has(l.localRecordingId) && linkHoldsRecording(l));
  // The cloud recording of an upload from this device that has not ended
  // holds no file yet: the local row stands for it until the cloud has it.
  const unfinished = new Set(links.filter((l) => l.cloudRecordingId && localById.has(l.localRecordingId) && !linkHoldsRecording(l)).map((l) => l.cloudRecordingId));
  for (const l of usable) unfinished.delete(l.cloudRecordingId);
  // One link per cloud id: the recording being made wins, else the newer local recording.
  const preferred = new Map<string, RecordingLink>();
  for (const l of usable) {
    const held = preferred.get(l.cloudRecordingId);
    if (!held) {
      preferred.set(l.cloudRecordingId, l);
      continue;
    }
    if (held.localRecordingId === activeLocalId) continue;
    const newer = Date.parse(localById.get(l.localRecordingId)!.created_at) > Date.parse(localById.get(held.localRecordingId)!.created_at);
    if (l.localRecordingId === activeLocalId || newer) preferred.set(l.cloudRecordingId, l);
  }
  const idsOf = new Map<string, string[]>();
  const representedBy = new Map<string, CloudRecording>();
  for (const local of locals) {
    const mine = usable.filter((l) => l.localRecordingId === local.id).sort((a, b) => a.partNumber - b.partNumber);
    const ids: string[] = [];
    for (const l of mine) {
      const id = cloudByAnyId.get(l.cloudRecordingId)?.id ?? l.cloudRecordingId;
      if (!ids.includes(id)) ids.push(id);
    }
    idsOf.set(local.id, ids);
    const first = mine.find((l) => cloudByAnyId.has(l.cloudRecordingId));
    if (first) representedBy.set(local.id, cloudByAnyId.get(first.cloudRecordingId)!);
  }
  const entries: RecordingEntry[] = [];
  for (const c of clouds) {
    if (unfinished.has(c.id) || (c.publicId && unfinished.has(c.publicId))) continue;
    const link = preferred.get(c.id) ?? (c.publicId ? preferred.get(c.publicId) : undefined);
    const local = link ? localById.get(link.localRecordingId) ?? null : null;
    if (local && representedBy.get(local.id) !== c) continue;
    entries.push({
      key: `cloud:${c.publicId || c.id}`,
      local,
      cloud: c,
      cloudRecordingIds: local ? idsOf.get(local.id) ?? [c.id] : [c.id],
      origin: local ? "synced" : "cloud",
      syncStatus: link?.syncStatus ?? null,
    });
  }
  for (const local of locals) {
    if (representedBy.has(local.id)) continue;
    const anyLink = links.find((l) => l.localRecordingId === local.id);
    const held = links.some((l) => l.localRecordingId === local.id && linkHoldsRecording(l));
    entries.push({ key: `local:${local.id}`, local, cloud: null, cloudRecordingIds: idsOf.get(local.id) ?? [], origin: held ? "synced" : "local", syncStatus: anyLink?.syncStatus ?? null });
  }
  return entries.sort((a, b) => entryTime(b) - entryTime(a));
}

export const RECENT_MEMBERSHIP_MS = 60_000;

/**
 * Memberships just added, per Collection, kept for a minute: the service
 * may list a new member only after a delay, and the Collection must not
 * seem to lose it meanwhile.
 */
export class RecentMemberships {
  private readonly byCollection = new Map<string, Map<string, { membership: CollectionMembership; expires: number }>>();

  constructor(private readonly now: () => number = Date.now) {}

  remember(collectionId: string, membership: CollectionMembership): void {
    const held = this.byCollection.get(collectionId) ?? new Map();
    held.set(membership.recordingId, { membership, expires: this.now() + RECENT_MEMBERSHIP_MS });
    this.byCollection.set(collectionId, held);
  }

  forget(collectionId: string, recordingIds?: readonly string[]): void {
    if (!recordingIds) this.byCollection.delete(collectionId);
    else for (const id of recordingIds) this.byCollection.get(collectionId)?.delete(id);
  }

  clear(): void {
    this.byCollection.clear();
  }

  of(collectionId: string): CollectionMembership[] {
    const held = this.byCollection.get(collectionId);
    if (!held) return [];
    const now = this.now();
    for (const [id, entry] of held) if (entry.expires <= now) held.delete(id);
    return [...held.values()].map((e) => e.membership);
  }

  /** The Collection with its unexpired recent members added, its counts at least the merged count. */
  merge(c: HostedCollection): HostedCollection {
    const recent = this.of(c.id);
    if (recent.length === 0) return c;
    const listed = c.recordings ?? [];
    const merged = [...listed, ...recent.filter((m) => !listed.some((x) => x.recordingId === m.recordingId))];
    return { ...c, recordings: merged, itemCount: Math.max(c.itemCount ?? 0, merged.length), recordingCount: Math.max(c.recordingCount ?? 0, merged.length) };
  }
}

/** Only web pages may be opened from the workspace: a link the service gave could carry any scheme. */
export function isWebUrl(url: string): boolean {
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:";
  } catch {
    return false;
  }
}
