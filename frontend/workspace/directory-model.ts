// The people, companies and series directory without React: one row per
// person, company or series, put together from the workspace's people list,
// the attendees and companies of the loaded recordings, and the recording
// counts the service returns; and the texts of a row's count. A count the
// service could not give is shown as a lower bound, never as zero.

import type { CommandReplies, PartialReply } from "../shell/bridge";
import type { CloudRecording } from "./workspace-model";
import type { CloudRecordingSeries } from "../shell/generated/commands";

export type DirectoryKind = "person" | "company" | "series";
export type CountStatus = "exact" | "loading" | "unavailable";

export interface DirectoryItem {
  id: string;
  kind: DirectoryKind;
  name: string;
  subtitle: string;
  email: string | null;
  domain: string | null;
  companyId: string | null;
  companyName: string | null;
  count: number;
  countStatus: CountStatus;
  recordingIds: Set<string>;
  /** Series: the newest recording's time and id. */
  latestAt?: string | null;
  latestRecordingId?: string | null;
  persona?: string | null;
  avatarUrl?: string | null;
}

export interface PeopleCounts {
  exact: Map<string, number>;
  fetching: Set<string>;
  unavailable: Set<string>;
}

export const emptyCounts = (): PeopleCounts => ({ exact: new Map(), fetching: new Set(), unavailable: new Set() });

type Rec = Record<string, unknown>;
const str = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const obj = (v: unknown): Rec | null => (v && typeof v === "object" ? (v as Rec) : null);
const fullName = (p: Rec) => str(p.name).trim() || [str(p.firstName), str(p.lastName)].join(" ").trim() || str(p.email).trim() || "Unknown person";

const personaName = (p: Rec): string | null => str(obj(p.persona)?.name).trim() || (typeof p.persona === "string" ? p.persona.trim() : "") || null;

function company(p: Rec): { id: string; name: string; domain: string | null } | null {
  const c = obj(p.company);
  const id = str(c?.id) || str(p.companyId);
  if (!c || !id) return null;
  return { id, name: str(c.name).trim() || str(c.domain) || "Company", domain: str(c.domain) || null };
}

function attendeePeople(r: CloudRecording): Rec[] {
  const list = Array.isArray(r.raw.attendees) ? (r.raw.attendees as Rec[]) : [];
  return list.map((a) => obj(a?.person)).filter((p): p is Rec => !!p && !!str(p.id));
}

function recordingCompanies(r: CloudRecording): Rec[] {
  const list = Array.isArray(r.raw.companies) ? (r.raw.companies as Rec[]) : [];
  const own = list.map((c) => obj(c?.company) ?? c).filter((c): c is Rec => !!c && !!str(c.id));
  for (const p of attendeePeople(r)) {
    const c = obj(p.company);
    if (c && str(c.id) && !own.some((x) => str(x.id) === str(c.id))) own.push(c);
  }
  return own;
}

function withStatus(item: DirectoryItem, counts: PeopleCounts): DirectoryItem {
  const exact = counts.exact.get(item.id);
  if (exact !== undefined) return { ...item, count: exact, countStatus: "exact" };
  return { ...item, countStatus: counts.unavailable.has(item.id) ? "unavailable" : "loading" };
}

export function byCountThenName(items: DirectoryItem[]): DirectoryItem[] {
  return [...items].sort((a, b) => b.count - a.count || a.name.localeCompare(b.name));
}

/** Every listed person, and every attendee of the loaded recordings, counted over those recordings until the service says. */
export function personItems(people: readonly Rec[], recordings: readonly CloudRecording[], counts: PeopleCounts): DirectoryItem[] {
  const items = new Map<string, DirectoryItem>();
  const upsert = (p: Rec, recordingId: string | null) => {
    const id = str(p.id);
    const c = company(p);
    const held = items.get(id);
    const next: DirectoryItem = held ?? { id, kind: "person", name: fullName(p), subtitle: c?.name ?? "No company", email: str(p.email) || null, domain: c?.domain ?? null, companyId: c?.id ?? null, companyName: c?.name ?? null, count: 0, countStatus: "loading", recordingIds: new Set(), persona: personaName(p), avatarUrl: str(p.avatarUrl) || null };
    if (held) {
      next.email ??= str(p.email) || null;
      next.persona ??= personaName(p);
      next.avatarUrl ??= str(p.avatarUrl) || null;
      if (!next.companyId && c) Object.assign(next, { companyId: c.id, companyName: c.name, domain: c.domain, subtitle: c.name });
    }
    if (recordingId) next.recordingIds.add(recordingId);
    next.count = Math.max(next.count, next.recordingIds.size);
    items.set(id, next);
  };
  for (const p of people) if (str(p.id)) upsert(p, null);
  for (const r of recordings) for (const p of attendeePeople(r)) upsert(p, r.id);
  return byCountThenName([...items.values()].map((i) => withStatus(i, counts)));
}

/** The companies of listed people and of loaded recordings; a refreshed company's exact count wins. */
export function companyItems(people: readonly Rec[], recordings: readonly CloudRecording[], exact: ReadonlyMap<string, number>): DirectoryItem[] {
  const items = new Map<string, DirectoryItem>();
  const upsert = (c: { id: string; name: string; domain: string | null }, recordingId: string | null) => {
    const next = items.get(c.id) ?? { id: c.id, kind: "company" as const, name: c.name, subtitle: c.domain ?? "Company", email: null, domain: c.domain, companyId: c.id, companyName: c.name, count: 0, countStatus: "exact" as CountStatus, recordingIds: new Set<string>() };
    if (recordingId) next.recordingIds.add(recordingId);
    next.count = exact.get(c.id) ?? next.recordingIds.size;
    items.set(c.id, next);
  };
  for (const p of people) {
    const c = company(p);
    if (c) upsert(c, null);
  }
  for (const r of recordings) for (const c of recordingCompanies(r)) upsert({ id: str(c.id), name: str(c.name).trim() || "Company", domain: str(c.domain) || null }, r.id);
  return byCountThenName([...items.values()]);
}

export function seriesItems(series: readonly Partial<CloudRecordingSeries>[], exact: ReadonlyMap<string, number>): DirectoryItem[] {
  const items = series
    .filter((s) => str(s.id))
    .map((s): DirectoryItem => {
      const id = str(s.id);
      return { id, kind: "series", name: str(s.name).trim() || "Recurring meeting", subtitle: "Recurring meeting", email: null, domain: null, companyId: null, companyName: null, count: exact.get(id) ?? (typeof s.recordingCount === "number" ? s.recordingCount : 0), countStatus: "exact", recordingIds: new Set(), latestAt: str(s.latestAt) || null, latestRecordingId: str(s.latestRecordingId) || null };
    });
  return byCountThenName(items);
}

/** Ids without a count that no request asks about yet: the next count request. */
export function idsToCount(items: readonly DirectoryItem[], counts: PeopleCounts): string[] {
  return items.filter((i) => !counts.exact.has(i.id) && !counts.fetching.has(i.id) && !counts.unavailable.has(i.id)).map((i) => i.id);
}

/** A count reply: returned counts become exact, ids it left out unavailable; a signed-out or failed reply makes them all unavailable. */
export function applyCountReply(counts: PeopleCounts, requested: readonly string[], r: PartialReply<CommandReplies["get_quillory_people_recording_counts"]> | null): PeopleCounts {
  const next: PeopleCounts = { exact: new Map(counts.exact), fetching: new Set(counts.fetching), unavailable: new Set(counts.unavailable) };
  for (const id of requested) next.fetching.delete(id);
  const list = r?.authenticated === true && Array.isArray(r.counts) ? r.counts : [];
  for (const c of list) if (c && str(c.personId) && typeof c.recordingCount === "number") next.exact.set(str(c.personId), c.recordingCount);
  for (const id of requested) if (!next.exact.has(id)) next.unavailable.add(id);
  return next;
}

const plural = (n: number) => `${n} recording${n === 1 ? "" : "s"}`;

export function countText(item: Pick<DirectoryItem, "count" | "countStatus">, table = false): string {
  if (item.countStatus === "loading") return table ? "Counting…" : "Counting recordings…";
  if (item.countStatus === "unavailable") return item.count > 0 ? `${item.count}+` : "Recording count unavailable";
  return table ? String(item.count) : plural(item.count);
}

export function countTooltip(item: Pick<DirectoryItem, "count" | "countStatus">): string {
  if (item.countStatus === "loading") return "Loading recording count…";
  if (item.countStatus === "unavailable") return item.count > 0 ? `At least ${plural(item.count)}` : "Recording count unavailable";
  return plural(item.count);
}

/** Whether an item is kept by the browser's search text. */
export function matchesSearch(item: DirectoryItem, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return [item.name, item.email, item.subtitle, item.domain, item.companyName].some((t) => t?.toLowerCase().includes(q));
}
