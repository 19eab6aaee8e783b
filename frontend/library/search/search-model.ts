// The search palette's ranking: query normalising, date words, matching and
// scoring, recency, merging of one recording seen by several sources, and
// grouping with per-group caps. Pure, so the palette can recompute the list
// on every key from the latest reply of each source.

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

/** Matches a result against the whole query; null when it must be dropped. */
export function matchResult(result: SearchResult, query: string, now: Date = new Date(), live = false): { kind: MatchKind; score: number; matchedFields: string[] } | null {
  const tokens = tokensOf(query);
  if (tokens.length === 0) return { kind: "none", score: 0, matchedFields: result.matchedFields };
  const fields: Field[] = [
    { name: "title", text: normalizeSearchText(result.title), location: "title" },
    { name: "subtitle", text: normalizeSearchText(result.subtitle), location: "metadata" },
    ...result.keywords.map((k) => ({ name: "keywords", text: normalizeSearchText(k), location: "metadata" as const })),
    { name: "date", text: dateField(result.displayTs, now), location: "date" },
  ];
  if (result.source !== "catalog") fields.push({ name: "preview", text: normalizeSearchText(result.preview), location: "content" });
  const dates = dateTokens(query);
  const dateWords = fields.find((f) => f.location === "date")!.text.split(" ");
  const dateText = fields.find((f) => f.location === "date")!.text;
  const datesOk = dates.every((d) => (/^\d+$/.test(d) ? dateWords.includes(d) : dateText.includes(d)));
  const inSome = (t: string, where: (f: Field) => boolean) => fields.some((f) => where(f) && f.text.includes(t));
  const allFound = tokens.every((t) => inSome(t, () => true));
  if (!datesOk || !allFound) {
    if (!live) return null;
    return { kind: "content", score: 100, matchedFields: result.matchedFields };
  }
  const title = fields[0].text;
  const q = normalizeSearchText(query);
  let kind: MatchKind;
  if (title === q) kind = "title-exact";
  else if (title.startsWith(q)) kind = "title-prefix";
  else if (tokens.every((t) => title.includes(t))) kind = "title";
  else if (tokens.every((t) => inSome(t, (f) => f.location !== "content"))) kind = "metadata";
  else kind = "content";
  const titleTokens = tokens.filter((t) => title.includes(t)).length;
  const matched = new Set(result.matchedFields);
  for (const f of fields) if (tokens.some((t) => f.text.includes(t))) matched.add(f.name);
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

/** Scores, drops and orders the local results for a query. */
export function rankLocal(results: SearchResult[], query: string, now: Date = new Date()): SearchResult[] {
  const kept: SearchResult[] = [];
  for (const r of results) {
    const m = matchResult(r, query, now);
    if (!m) continue;
    kept.push({ ...r, matchKind: m.kind, score: m.score, matchedFields: m.matchedFields });
  }
  return orderResults(kept, now);
}
