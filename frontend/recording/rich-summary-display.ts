// What the rich summary display decides before anything is drawn: which
// link and image addresses a summary may use, what a citation link points
// at and how it is labelled, how evidence written on lines of its own joins
// the sentence it supports, and where participant cards go.

import { clockTime } from "../ui/clock-time";
import { parseQlcmRichSummary, type QlcmAttributes, type QlcmNode, type QlcmSignal } from "./rich-summary-format";

// ---- addresses ----

/** Hosts (and their sub-domains) of the product's own web sites and public asset storage, from which summary images may load. */
export const SUMMARY_IMAGE_HOSTS: readonly string[] = ["quillory.com", "quillory-assets.com"];

const OUTSIDE_SCHEMES = /^(https?|mailto|tel):/i;

/** A link address a summary may keep, or "" when it is dropped. */
export function summaryLinkUrl(url: string): string {
  const u = url.trim();
  if (!u || u.startsWith("//")) return "";
  if (u.startsWith("#") || u.startsWith("/") || u.startsWith("ql-cite://")) return u;
  return OUTSIDE_SCHEMES.test(u) ? u : "";
}

/** A path on the page's own site ("/…", never "//…"). */
export const isSameSitePath = (url: string) => url.startsWith("/") && !url.startsWith("//");

/** Whether a summary may show the image at `url`: same site, or HTTPS on the product's own hosts. */
export function summaryImageAllowed(url: string | null | undefined, hosts: readonly string[] = SUMMARY_IMAGE_HOSTS): boolean {
  const u = (url ?? "").trim();
  if (!u) return false;
  if (isSameSitePath(u)) return true;
  let parsed: URL;
  try {
    parsed = new URL(u);
  } catch {
    return false;
  }
  if (parsed.protocol !== "https:" || parsed.username || parsed.password) return false;
  const host = parsed.hostname.toLowerCase();
  return hosts.some((h) => host === h || host.endsWith(`.${h}`));
}

/** An address the program may hand to the system's browser: HTTP or HTTPS only. */
export function isWebUrl(url: string | null | undefined): url is string {
  if (!url) return false;
  try {
    const p = new URL(url.trim());
    return p.protocol === "http:" || p.protocol === "https:";
  } catch {
    return false;
  }
}

// ---- citations ----

export type Citation = { kind: "timestamp"; seconds: number } | { kind: "signal"; id: string } | { kind: "bare" };

/** What a "ql-cite://" address cites; null for any other address. */
export function parseCitation(url: string): Citation | null {
  if (!url.startsWith("ql-cite://")) return null;
  const ts = /^ql-cite:\/\/timestamp\/(\d+(?:\.\d+)?)$/.exec(url);
  if (ts) return { kind: "timestamp", seconds: Number(ts[1]) };
  const sig = /^ql-cite:\/\/signal\/(\d+)$/.exec(url);
  if (sig) return { kind: "signal", id: sig[1] };
  return { kind: "bare" };
}

/** "H:MM:SS" from one hour on, else "M:SS" (seconds rounded down, never negative): the player's clock. */
export const citationTime = clockTime;

/** A signal's start: `start_sec`, else `startSeconds`. */
export function signalStart(signal: QlcmSignal | undefined): number | null {
  if (!signal) return null;
  if (typeof signal.start_sec === "number") return signal.start_sec;
  if (typeof signal.startSeconds === "number") return signal.startSeconds;
  return null;
}

/** The spoken label of a signal citation. */
export function signalCitationLabel(summary: string | null | undefined, time: string | null): string {
  const text = (summary ?? "").replace(/\s+/g, " ").trim();
  const label = text ? `Evidence: ${text}` : "Evidence";
  if (time === null) return label;
  return /[.!?]$/.test(label) ? `${label} Jump to ${time}` : `${label}. Jump to ${time}`;
}

// ---- the text shown ----

const SIGNAL_CARD_TAG = /<signal-card\b([^>]*?)\/>/g;
const EVIDENCE_LINE = /^\s*(?:\[Evidence\]\(ql-cite:\/\/signal\/\d+\)\s*)+$/;

/**
 * Evidence written as signal-card tags becomes evidence links; a line made
 * only of evidence links joins the prose line before it.
 */
export function foldEvidence(markdown: string): string {
  const linked = markdown.replace(SIGNAL_CARD_TAG, (_, attrs: string) => {
    const id = /extraction-id="([^"]*)"/.exec(attrs)?.[1]?.trim();
    return id ? `[Evidence](ql-cite://signal/${id})` : "";
  });
  const out: string[] = [];
  for (const line of linked.split("\n")) {
    const previous = out.at(-1);
    const prose = previous !== undefined && previous.trim() !== "" && !/^\s*[#><]/.test(previous);
    if (EVIDENCE_LINE.test(line) && prose) out[out.length - 1] = `${previous.replace(/\s+$/, "")} ${line.trim()}`;
    else out.push(line);
  }
  return out.join("\n");
}

export interface SummaryProfile {
  name?: string;
  role?: string;
  audience?: string;
  "image-url"?: string;
}

/** The nodes a rich summary shows, with the given participant cards placed. */
export function richSummaryNodes(markdown: string, format: "qlcm" | "markdown" = "qlcm", profiles: readonly SummaryProfile[] = []): QlcmNode[] {
  if (format === "markdown") {
    const t = markdown.trim();
    return t ? [{ type: "markdown", markdown: t }] : [];
  }
  const nodes = parseQlcmRichSummary(foldEvidence(markdown));
  const named = profiles.filter((p) => (p.name ?? "").trim()).map((p) => ({ ...p }) as QlcmAttributes);
  if (named.length === 0) return nodes;
  const firstGrid = nodes.findIndex((n) => n.type === "profile-grid");
  if (firstGrid >= 0) {
    return nodes.flatMap((n, i): QlcmNode[] => (n.type !== "profile-grid" ? [n] : i === firstGrid ? [{ type: "profile-grid", profiles: named }] : []));
  }
  const at = nodes.findIndex((n) => n.type !== "markdown");
  const out = [...nodes];
  out.splice(at < 0 ? 0 : at, 0, { type: "profile-grid", profiles: named });
  return out;
}

/** Initials of a name: the first letters of its first two words, upper-case; "?" without. */
export function initials(name: string | null | undefined): string {
  const letters = (name ?? "")
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w[0]!.toUpperCase())
    .join("");
  return letters || "?";
}

// ---- list operations of the cloud recording views ----

/** Items grouped by local calendar day ("yyyy-MM-dd"); items without a valid time are left out. */
export function groupByDay<T>(items: readonly T[], timeOf: (item: T) => string | null | undefined, order: "asc" | "desc" = "desc"): { day: string; items: T[] }[] {
  const sign = order === "desc" ? -1 : 1;
  const dated = items
    .map((item, index) => ({ item, index, ms: Date.parse(timeOf(item) ?? "") }))
    .filter((e) => Number.isFinite(e.ms));
  const dayOf = (ms: number) => {
    const d = new Date(ms);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  };
  const groups = new Map<string, typeof dated>();
  for (const e of dated) {
    const day = dayOf(e.ms);
    groups.set(day, [...(groups.get(day) ?? []), e]);
  }
  return [...groups.entries()]
    .sort(([a], [b]) => sign * a.localeCompare(b))
    .map(([day, entries]) => ({ day, items: entries.sort((a, b) => sign * (a.ms - b.ms) || a.index - b.index).map((e) => e.item) }));
}

/** The distinct trimmed non-empty ids, else a list holding the fallback. */
export function idsOrFallback(ids: readonly (string | null | undefined)[], fallback: string): string[] {
  const out = [...new Set(ids.map((id) => (id ?? "").trim()).filter(Boolean))];
  return out.length > 0 ? out : [fallback];
}

export interface ManyResult<R> {
  recordingIds: string[];
  successes: { recordingId: string; result: R }[];
  failures: { recordingId: string; error: string }[];
}

/** Runs `action` for every distinct recording id at once. */
export async function applyToMany<R>(ids: readonly string[], action: (id: string) => Promise<R>): Promise<ManyResult<R>> {
  const recordingIds = [...new Set(ids)];
  const settled = await Promise.allSettled(recordingIds.map((id) => action(id)));
  const result: ManyResult<R> = { recordingIds, successes: [], failures: [] };
  settled.forEach((s, i) => {
    if (s.status === "fulfilled") result.successes.push({ recordingId: recordingIds[i]!, result: s.value });
    else result.failures.push({ recordingId: recordingIds[i]!, error: s.reason instanceof Error ? s.reason.message : String(s.reason) });
  });
  return result;
}

export const failureSummary = (failures: readonly { recordingId: string; error: string }[]) => failures.map((f) => `${f.recordingId}: ${f.error}`).join("; ");

/** Every recording's id and public id mapped to its id. */
export function recordingIdMap(recordings: readonly { id: string; publicId?: string | null }[]): Map<string, string> {
  const map = new Map<string, string>();
  for (const r of recordings) {
    const id = r.id.trim();
    if (!id) continue;
    map.set(id, r.id);
    const pub = (r.publicId ?? "").trim();
    if (pub) map.set(pub, r.id);
  }
  return map;
}

export const mapRecordingIds = (ids: readonly string[], map: ReadonlyMap<string, string>) => [...new Set(ids.map((id) => map.get(id) ?? id))];

/** A meeting address as the bot compares it: trimmed, no fragment, lower-case host. */
export function normaliseMeetingUrl(url: string): string {
  const t = url.trim();
  try {
    const u = new URL(t);
    u.hash = "";
    u.hostname = u.hostname.toLowerCase();
    return u.toString();
  } catch {
    return t;
  }
}

export function botReplyReference(value: { recordingId?: unknown; recordingPublicId?: unknown } | null | undefined): { recordingId: string; recordingPublicId: string | null } | null {
  const id = typeof value?.recordingId === "string" ? value.recordingId.trim() : "";
  if (!id) return null;
  const pub = typeof value?.recordingPublicId === "string" ? value.recordingPublicId.trim() : "";
  return { recordingId: id, recordingPublicId: pub || null };
}
