// The search palette's ranking: query normalising, date words, matching and
// scoring, recency, merging of one recording seen by several sources, and
// grouping with per-group caps. Pure, so the palette can recompute the list
// on every key from the latest reply of each source.

import type { PartialReply } from "../../shell/bridge";
import type { CloudPickerPerson, CloudWorkspaceSearchResult } from "../../shell/generated/commands";
import type { CloudSearchCatalogEntry } from "../../shell/hand-built-replies";
import { speakersOf, type LocalRecording } from "../recordings/recording-model";

export type ResultType = "recording" | "folder" | "company" | "person";
export type MatchKind = "title-exact" | "title-prefix" | "title" | "metadata" | "content" | "none";
export type Source = "local" | "catalog" | "remote";

export interface SearchResult {
  type: ResultType;
  id: string;
  navigationId: string;
  cloudId?: string;
  publicId?: string;
  title: string;
  subtitle: string;
  keywords: string[];
  preview: string;
  imageUrl?: string;
  url?: string;
  permission?: string;
  access?: string;
  itemCount?: number;
  displayTs: string;
  matchedFields: string[];
  highlights: { field: string; text: string }[];
  source: Source;
  sources: Source[];
  matchKind: MatchKind;
  score: number;
  /** The local record, for local results. */
  local?: LocalRecording;
}

/** NFKD, marks removed, lower case, runs of non letters/digits as one blank, trimmed. */
export function normalizeSearchText(text: string): string {
  return text
    .normalize("NFKD")
    .replace(/\p{M}+/gu, "")
    .toLocaleLowerCase("en")
    .replace(/[^\p{L}\p{N}]+/gu, " ")
    .trim();
}

export function tokensOf(text: string): string[] {
  const n = normalizeSearchText(text);
  return n ? n.split(" ") : [];
}

const WEEKDAYS = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"];
const MONTHS = ["january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november", "december"];
const MONTH_WORDS = new Set([...MONTHS, "jan", "feb", "mar", "apr", "jun", "jul", "aug", "sep", "sept", "oct", "nov", "dec"]);
const NUMERIC_DATE = /(?:^|\s)\d{1,2}[/-]\d{1,2}(?:[/-]\d{2,4})?(?=\s|$)/;

/** The date words of a query. */
export function dateTokens(query: string): string[] {
  const tokens = tokensOf(query);
  const out: string[] = [];
  const add = (t: string) => !out.includes(t) && out.push(t);
  const numbers = tokens.filter((t) => /^\d{1,4}$/.test(t));
  const hasMonth = tokens.some((t) => MONTH_WORDS.has(t));
  for (const t of tokens) {
    if (WEEKDAYS.includes(t) || t === "today" || t === "yesterday") add(t);
    else if (hasMonth && numbers.length > 0 && (MONTH_WORDS.has(t) || numbers.includes(t))) add(t);
  }
  if (NUMERIC_DATE.test(query)) for (const t of numbers) add(t);
  return out;
}

/** What goes to the core: the trimmed query, or its other words when it has date words. */
export function searchTextOf(query: string): string {
  const dates = dateTokens(query);
  if (dates.length === 0) return query.trim();
  return tokensOf(query)
    .filter((t) => !dates.includes(t) && t !== "last" && t !== "next" && t !== "this")
    .join(" ");
}

const DAY_MS = 86_400_000;
const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

/** The words a result's time answers to ("today", weekday, month, day, year and their pairs). */
export function dateField(displayTs: string, now: Date = new Date()): string {
  const t = Date.parse(displayTs);
  if (!Number.isFinite(t)) return "";
  const d = new Date(t);
  const words: string[] = [];
  const add = (w: string) => !words.includes(w) && words.push(w);
  const days = Math.round((startOfDay(now) - startOfDay(d)) / DAY_MS);
  if (days === 0) add("today");
  if (days === 1) add("yesterday");
  const weekday = WEEKDAYS[d.getDay()];
  const month = MONTHS[d.getMonth()];
  add(weekday);
  add(weekday.slice(0, 3));
  add(month);
  add(month.slice(0, 3));
  add(String(d.getDate()));
  add(String(d.getFullYear()));
  add(`${month} ${d.getDate()}`);
  add(`${month.slice(0, 3)} ${d.getDate()}`);
  add(`${d.getMonth() + 1} ${d.getDate()}`);
  add(`${d.getMonth() + 1} ${d.getDate()} ${d.getFullYear()}`);
  return words.join(" ");
}

const CONTENT_WORDS = ["answer", "body", "content", "message", "note", "preview", "snippet", "summary", "text", "transcript"];

export function isContentField(name: string): boolean {
  const n = normalizeSearchText(name).replace(/ /g, "_");
  return n.split(/[_.-]/).some((segment) => CONTENT_WORDS.some((w) => segment === w || segment === `${w}s`));
}

interface Field {
  name: string;
  text: string;
  location: "title" | "metadata" | "content" | "date";
}

const KIND_SCORE: Record<MatchKind, number> = { "title-exact": 500, "title-prefix": 400, title: 300, metadata: 200, content: 100, none: 0 };

/** The fields a result is matched on, by its source. */
function fieldsOf(result: SearchResult, now: Date): Field[] {
  const fields: Field[] = [
    { name: "title", text: normalizeSearchText(result.title), location: "title" },
    { name: "subtitle", text: normalizeSearchText(result.subtitle), location: "metadata" },
  ];
  if (result.source !== "remote") for (const k of result.keywords) fields.push({ name: "keywords", text: normalizeSearchText(k), location: "metadata" });
  fields.push({ name: "date", text: dateField(result.displayTs, now), location: "date" });
  if (result.source !== "catalog") fields.push({ name: "preview", text: normalizeSearchText(result.preview), location: "content" });
  if (result.source === "remote")
    for (const h of result.highlights) fields.push({ name: h.field, text: normalizeSearchText(h.text), location: isContentField(h.field) ? "content" : "metadata" });
  return fields;
}

/** The kind of a live result that matched only partly, from the fields the service reported. */
function partialLiveKind(reported: readonly string[]): MatchKind {
  if (reported.some((f) => normalizeSearchText(f) === "title")) return "title";
  if (reported.some((f) => !isContentField(f))) return "metadata";
  return "content";
}

/**
 * Matches a result against the whole query; null when it must be dropped.
 * Live workspace results (source "remote") may match partly and are never
 * dropped.
 */
export function matchResult(result: SearchResult, query: string, now: Date = new Date()): { kind: MatchKind; score: number; matchedFields: string[] } | null {
  const live = result.source === "remote";
  const tokens = tokensOf(query);
  if (tokens.length === 0) return { kind: "none", score: 0, matchedFields: result.matchedFields };
  const fields = fieldsOf(result, now);
  const dates = dateTokens(query);
  const dateText = fields.find((f) => f.location === "date")!.text;
  const dateWords = dateText.split(" ");
  const datesOk = dates.every((d) => (/^\d+$/.test(d) ? dateWords.includes(d) : dateText.includes(d)));
  const inSome = (t: string, where: (f: Field) => boolean) => fields.some((f) => where(f) && f.text.includes(t));
  const found = tokens.filter((t) => inSome(t, () => true));
  const title = fields[0].text;
  const titleTokens = tokens.filter((t) => title.includes(t)).length;
  const matched = new Set(result.matchedFields);
  for (const f of fields) if (tokens.some((t) => f.text.includes(t))) matched.add(f.name);
  if (!datesOk || found.length < tokens.length) {
    if (!live) return null;
    if (!datesOk || found.length === 0) return { kind: "content", score: 100, matchedFields: result.matchedFields };
    const kind = partialLiveKind(result.matchedFields);
    return { kind, score: KIND_SCORE[kind] + titleTokens, matchedFields: [...matched] };
  }
  const q = normalizeSearchText(query);
  let kind: MatchKind;
  if (title === q) kind = "title-exact";
  else if (title.startsWith(q)) kind = "title-prefix";
  else if (tokens.every((t) => title.includes(t))) kind = "title";
  else if (tokens.every((t) => inSome(t, (f) => f.location !== "content"))) kind = "metadata";
  else kind = "content";
  return { kind, score: KIND_SCORE[kind] + titleTokens, matchedFields: [...matched] };
}

export function recencyBonus(displayTs: string, now: Date = new Date()): number {
  const t = Date.parse(displayTs);
  if (!Number.isFinite(t)) return 0;
  const age = Math.max(0, now.getTime() - t) / DAY_MS;
  if (age <= 7) return 320;
  if (age <= 30) return 260;
  if (age <= 90) return 180;
  if (age <= 365) return 80;
  return 0;
}

/** Score plus recency, then newest, then input order. */
export function orderResults(results: SearchResult[], now: Date = new Date()): SearchResult[] {
  return results
    .map((r, i) => ({ r, i, rank: r.score + recencyBonus(r.displayTs, now), ts: Date.parse(r.displayTs) }))
    .sort((a, b) => {
      if (b.rank !== a.rank) return b.rank - a.rank;
      const at = Number.isFinite(a.ts) ? a.ts : -Infinity;
      const bt = Number.isFinite(b.ts) ? b.ts : -Infinity;
      if (bt !== at) return bt > at ? 1 : -1;
      return a.i - b.i;
    })
    .map((x) => x.r);
}

/** A local recording as a result; `preview` is cut around the query's first word. */
export function localResult(r: LocalRecording, query: string, cloudIds: readonly string[] = []): SearchResult {
  const speakers = speakersOf(r);
  const words = tokensOf(query);
  const clean = (text: string) => text.replace(/<[^>]*>/g, " ").replace(/\s+/g, " ").trim();
  const around = (text: string): string => {
    const t = clean(text);
    if (!t || words.length === 0) return "";
    const at = t.toLowerCase().indexOf(words[0]);
    if (at < 0) return "";
    const start = Math.max(0, at - 58);
    const end = Math.min(t.length, at + 150);
    return `${start > 0 ? "…" : ""}${t.slice(start, end)}${end < t.length ? "…" : ""}`;
  };
  const fieldTexts: [string, string][] = [
    ["title", r.title],
    ["calendarTitle", r.event_title ?? ""],
    ["participants", speakers.join(" ")],
    ["tags", r.tags.join(" ")],
    ["notes", r.notes],
    ["transcript", r.transcript],
  ];
  const matched = fieldTexts.filter(([, text]) => words.length > 0 && words.every((w) => normalizeSearchText(text).includes(w))).map(([name]) => name);
  return {
    type: "recording",
    id: r.id,
    navigationId: r.id,
    cloudId: cloudIds[0],
    title: r.title || "Untitled",
    subtitle: speakers.length > 0 && !(speakers.length === 1 && speakers[0] === "Me" && !r.event_attendees) ? speakers.join(", ") : r.event_title ?? "",
    keywords: [r.event_title ?? "", ...speakers, ...r.tags, r.kind, r.capture_mode].filter(Boolean),
    preview: around(r.notes) || around(r.transcript),
    displayTs: r.created_at,
    matchedFields: matched.length > 0 ? matched : ["content"],
    highlights: [],
    source: "local",
    sources: ["local"],
    matchKind: "none",
    score: 0,
    local: r,
  };
}

export type GroupName = "Collections" | "Companies" | "People" | "Meetings" | "More results";
const CAPS: Record<GroupName, number> = { Collections: 4, Companies: 4, People: 5, Meetings: 8, "More results": 8 };
const GROUP_ORDER: GroupName[] = ["Collections", "Companies", "People", "Meetings", "More results"];

export function groupOf(r: SearchResult): GroupName {
  if (r.matchKind === "content") return "More results";
  if (r.type === "folder") return "Collections";
  if (r.type === "company") return "Companies";
  if (r.type === "person") return "People";
  return "Meetings";
}

/** Groups in display order, cut to their caps unless `showAll`; `hidden` counts what was cut. */
export function groupResults(results: SearchResult[], showAll: boolean): { groups: { name: GroupName; rows: SearchResult[] }[]; hidden: number } {
  const by = new Map<GroupName, SearchResult[]>();
  for (const r of results) {
    const g = groupOf(r);
    by.set(g, [...(by.get(g) ?? []), r]);
  }
  let hidden = 0;
  const groups: { name: GroupName; rows: SearchResult[] }[] = [];
  for (const name of GROUP_ORDER) {
    const rows = by.get(name) ?? [];
    if (rows.length === 0) continue;
    const kept = showAll ? rows : rows.slice(0, CAPS[name]);
    hidden += rows.length - kept.length;
    groups.push({ name, rows: kept });
  }
  return { groups, hidden };
}

/** Scores, drops and orders the results of one source for a query. */
export function rankResults(results: SearchResult[], query: string, now: Date = new Date()): SearchResult[] {
  const kept: SearchResult[] = [];
  for (const r of results) {
    const m = matchResult(r, query, now);
    if (!m) continue;
    kept.push({ ...r, matchKind: m.kind, score: m.score, matchedFields: m.matchedFields });
  }
  return orderResults(kept, now);
}

/** The local results' ranking (one source). */
export const rankLocal = rankResults;

// ---- the cloud sources ----

const RESULT_TYPES: ReadonlySet<string> = new Set(["recording", "folder", "company", "person"]);
const isResultType = (type: string | undefined): type is ResultType => type !== undefined && RESULT_TYPES.has(type);
const texts = (v: readonly (string | undefined)[] | undefined): string[] => (v ?? []).filter((x): x is string => typeof x === "string");

function emptyResult(type: ResultType, id: string, source: Source): SearchResult {
  return { type, id, navigationId: id, title: "", subtitle: "", keywords: [], preview: "", displayTs: "", matchedFields: [], highlights: [], source, sources: [source], matchKind: "none", score: 0 };
}

/** A cloud source's entity of `type` and `id`; null when it is not a result. */
function cloudBase(type: string | undefined, id: string | undefined, source: Source, named: { title?: string; subtitle?: string | null; publicId?: string | null }): SearchResult | null {
  if (!isResultType(type) || !id) return null;
  return {
    ...emptyResult(type, id, source),
    cloudId: type === "recording" ? id : undefined,
    publicId: named.publicId || undefined,
    title: named.title ?? "",
    subtitle: named.subtitle ?? "",
  };
}

/** One entry of the local copy of the workspace's search catalogue; null when it is not a result. */
export function catalogResult(entry: PartialReply<CloudSearchCatalogEntry>): SearchResult | null {
  const base = cloudBase(entry.entityType, entry.entityId, "catalog", entry);
  if (!base) return null;
  return {
    ...base,
    keywords: texts(entry.keywords),
    displayTs: entry.displayTs ?? "",
    permission: entry.permission || undefined,
    access: entry.access || undefined,
    itemCount: typeof entry.itemCount === "number" && Number.isFinite(entry.itemCount) ? entry.itemCount : undefined,
  };
}

/** One result of the workspace's live search; null when it is not a result. */
export function liveResult(result: PartialReply<CloudWorkspaceSearchResult>): SearchResult | null {
  const base = cloudBase(result.type, result.id, "remote", result);
  if (!base) return null;
  return {
    ...base,
    matchedFields: texts(result.matchedFields),
    preview: result.preview ?? "",
    url: result.url || undefined,
    displayTs: base.type === "person" ? "" : result.displayTs ?? "",
    highlights: (result.highlights ?? []).flatMap((h) => (h.text ? [{ field: h.field ?? "", text: h.text }] : [])),
  };
}

/** The people of the workspace's directory, each becoming or enriching a person result. */
export function withPeople(results: SearchResult[], people: readonly PartialReply<CloudPickerPerson>[] | null, query: string): SearchResult[] {
  if (!people) return results;
  const out = [...results];
  const words = tokensOf(query);
  const hasAll = (value: string) => words.length > 0 && words.every((w) => normalizeSearchText(value).includes(w));
  for (const p of people) {
    if (!p.id) continue;
    const name = p.name ?? "";
    const email = p.email ?? "";
    const company = p.company?.name ?? "";
    const at = out.findIndex((r) => r.type === "person" && r.id === p.id);
    const base = at >= 0 ? out[at] : emptyResult("person", p.id, "remote");
    const matched = hasAll(name) ? ["title"] : hasAll(email) ? ["email"] : ["metadata"];
    const person: SearchResult = {
      ...base,
      title: name || base.title || email || "Unnamed Person",
      subtitle: email || base.subtitle || company,
      imageUrl: p.avatarUrl || base.imageUrl,
      matchedFields: [...new Set([...base.matchedFields, ...matched])],
    };
    if (at >= 0) out[at] = person;
    else out.push(person);
  }
  return out;
}

// ---- merging ----

const SOURCE_RANK: Record<Source, number> = { local: 3, remote: 2, catalog: 1 };

/** Cloud recording id to local recording id, from the local-to-cloud link map. */
export function cloudToLocalMap(links: ReadonlyMap<string, readonly string[]>): Map<string, string> {
  const out = new Map<string, string>();
  for (const [local, clouds] of links) for (const cloud of clouds) if (!out.has(cloud)) out.set(cloud, local);
  return out;
}

function localIdOf(r: SearchResult, cloudToLocal: ReadonlyMap<string, string>): string | undefined {
  if (r.type !== "recording") return undefined;
  if (r.source === "local") return r.id;
  return cloudToLocal.get(r.id) ?? (r.publicId ? cloudToLocal.get(r.publicId) : undefined);
}

/** The merge key: "<type>:<id>", and one key per recording whichever source saw it. */
export function mergeKey(r: SearchResult, cloudToLocal: ReadonlyMap<string, string>): string {
  if (r.type !== "recording") return `${r.type}:${r.id}`;
  return `recording:${localIdOf(r, cloudToLocal) ?? r.id}`;
}

function mergeTwo(a: SearchResult, b: SearchResult, cloudToLocal: ReadonlyMap<string, string>): SearchResult {
  const [hi, lo] = SOURCE_RANK[a.source] >= SOURCE_RANK[b.source] ? [a, b] : [b, a];
  const pick = <K extends keyof SearchResult>(key: K): SearchResult[K] => {
    const v = hi[key];
    return v === undefined || v === "" || (Array.isArray(v) && v.length === 0) ? lo[key] : v;
  };
  const localId = localIdOf(a, cloudToLocal) ?? localIdOf(b, cloudToLocal);
  const nonLocal = a.source !== "local" ? a : b.source !== "local" ? b : undefined;
  const ta = Date.parse(a.displayTs);
  const tb = Date.parse(b.displayTs);
  const later = !Number.isFinite(tb) || (Number.isFinite(ta) && ta >= tb) ? a.displayTs : b.displayTs;
  const highlights: { field: string; text: string }[] = [];
  for (const h of [...hi.highlights, ...lo.highlights]) if (!highlights.some((x) => x.field === h.field && x.text === h.text)) highlights.push(h);
  const better = a.score >= b.score ? a : b;
  return {
    ...lo,
    ...hi,
    id: hi.id,
    title: pick("title"),
    subtitle: pick("subtitle"),
    keywords: pick("keywords"),
    preview: pick("preview"),
    imageUrl: pick("imageUrl"),
    url: pick("url"),
    publicId: pick("publicId"),
    permission: pick("permission"),
    access: pick("access"),
    itemCount: pick("itemCount"),
    local: a.local ?? b.local,
    navigationId: localId ?? hi.navigationId,
    cloudId: nonLocal && hi.type === "recording" ? nonLocal.id : pick("cloudId"),
    displayTs: later,
    matchedFields: [...new Set([...hi.matchedFields, ...lo.matchedFields])],
    highlights,
    source: hi.source,
    sources: [...new Set([...hi.sources, ...lo.sources])],
    score: Math.max(a.score, b.score),
    matchKind: better.matchKind,
  };
}

/** Merges the ranked results of every source into one ordered list, one entry per thing. */
export function mergeResults(results: readonly SearchResult[], links: ReadonlyMap<string, readonly string[]>, now: Date = new Date()): SearchResult[] {
  const cloudToLocal = cloudToLocalMap(links);
  const byKey = new Map<string, SearchResult>();
  for (const r of results) {
    const key = mergeKey(r, cloudToLocal);
    const seen = byKey.get(key);
    if (seen) {
      byKey.set(key, mergeTwo(seen, r, cloudToLocal));
      continue;
    }
    const localId = localIdOf(r, cloudToLocal);
    // A cloud recording known on this computer opens the local copy even alone.
    byKey.set(key, localId && r.source !== "local" ? { ...r, navigationId: localId, cloudId: r.id } : r);
  }
  return orderResults([...byKey.values()], now);
}

// ---- the palette's filters on cloud results ----

export type PaletteType = "meeting" | "screen" | "snippet" | "folder" | "company" | "person";

export interface CloudFilters {
  types: ReadonlySet<string>;
  collectionName: string | null;
  meetings: ReadonlySet<string>;
  speakers: ReadonlySet<string>;
  tags: ReadonlySet<string>;
  date: { start: Date; end: Date } | null;
}

/**
 * Whether a catalogue or live result passes the palette's filters (always
 * as "is"). A catalogue recording needs a keyword equal to each chosen
 * value; a live one needs each chosen value's words in its subtitle or in
 * one of its highlights.
 */
export function passesCloudFilters(r: SearchResult, f: CloudFilters): boolean {
  if (r.type !== "recording") return f.types.has(r.type);
  if (!f.types.has("meeting")) return false;
  const matches = (value: string): boolean => {
    if (r.source === "catalog") return r.keywords.some((k) => k.toLowerCase() === value.toLowerCase());
    const words = tokensOf(value);
    const places = [r.subtitle, ...r.highlights.map((h) => h.text)].map(normalizeSearchText);
    return places.some((p) => words.every((w) => p.includes(w)));
  };
  if (f.collectionName !== null && !matches(f.collectionName)) return false;
  for (const chosen of [f.meetings, f.speakers, f.tags]) if (chosen.size > 0 && ![...chosen].some(matches)) return false;
  if (f.date) {
    const t = Date.parse(r.displayTs);
    if (Number.isFinite(t) && (t < f.date.start.getTime() || t > f.date.end.getTime())) return false;
  }
  return true;
}
