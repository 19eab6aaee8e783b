// The directory's list rules without React: what each row is sorted by
// (its last recording, a company's people, a series' next meeting), the
// sort fields and their first directions, the filters (recording-count
// buckets, a last-recording date range, and for people their company,
// persona and domain), the People pager's window and range text, the
// persona pill's tone, and the view preferences kept in local storage.

import { readJson, readKey, writeKey } from "../shell/storage";
import type { DirectoryItem } from "./directory-model";
import type { UpcomingEvent } from "./home-model";
import { entryTime, parseCloudTime, type CloudRecording } from "./workspace-model";

export type DirectorySection = "people" | "companies" | "series";

/** A row with what its sorts and filters read. */
export interface DirectoryRow extends DirectoryItem {
  /** The newest display time among the loaded recordings it appears in (series: latestAt), ms. */
  lastAt: number | null;
  lastRecording: CloudRecording | null;
  /** Series: the earliest upcoming meeting that starts now or later, ms. */
  nextAt: number | null;
  /** Companies: its listed people, by name. */
  people: DirectoryItem[];
}

type Rec = Record<string, unknown>;
const str = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

function companyIdsOf(r: CloudRecording): Set<string> {
  const ids = new Set<string>();
  for (const c of Array.isArray(r.raw.companies) ? (r.raw.companies as Rec[]) : []) {
    const id = str((c?.company as Rec | undefined)?.id ?? c?.id);
    if (id) ids.add(id);
  }
  for (const a of Array.isArray(r.raw.attendees) ? (r.raw.attendees as Rec[]) : []) {
    const p = a?.person as Rec | undefined;
    const id = str((p?.company as Rec | undefined)?.id ?? p?.companyId);
    if (id) ids.add(id);
  }
  return ids;
}

const recordingTime = (r: CloudRecording) => entryTime({ local: null, cloud: r });

/** Adds the derived values to the section's items. */
export function directoryRows(items: readonly DirectoryItem[], people: readonly DirectoryItem[], recordings: readonly CloudRecording[], upcoming: readonly UpcomingEvent[], now: number): DirectoryRow[] {
  const byId = new Map(recordings.map((r) => [r.id, r]));
  return items.map((item) => {
    let last: CloudRecording | null = null;
    const consider = (r: CloudRecording | undefined) => {
      if (r && (!last || recordingTime(r) > recordingTime(last))) last = r;
    };
    let lastAt: number | null = null;
    let nextAt: number | null = null;
    let members: DirectoryItem[] = [];
    if (item.kind === "person") for (const id of item.recordingIds) consider(byId.get(id));
    else if (item.kind === "company") {
      for (const r of recordings) if (companyIdsOf(r).has(item.id)) consider(r);
      members = people.filter((p) => p.companyId === item.id).sort((a, b) => a.name.localeCompare(b.name));
    } else {
      lastAt = parseCloudTime(item.latestAt ?? null);
      last = item.latestRecordingId ? byId.get(item.latestRecordingId) ?? null : null;
      for (const e of upcoming) {
        const start = parseCloudTime(e.startTime);
        if (e.icalUid === item.id && start !== null && start >= now && (nextAt === null || start < nextAt)) nextAt = start;
      }
    }
    if (item.kind !== "series") lastAt = last ? recordingTime(last) : null;
    return { ...item, lastAt, lastRecording: last, nextAt, people: members };
  });
}

// ---- sorting ----

export type SortField = "name" | "persona" | "email" | "company" | "domain" | "people" | "count" | "last" | "next";
export interface DirectorySort {
  field: SortField;
  descending: boolean;
}

export const SORT_FIELDS: Record<DirectorySection, readonly (readonly [SortField, string, "asc" | "desc"])[]> = {
  people: [
    ["name", "Name", "asc"],
    ["persona", "Persona", "asc"],
    ["email", "Email", "asc"],
    ["company", "Company", "asc"],
    ["count", "Recordings", "desc"],
    ["last", "Last recording", "desc"],
  ],
  companies: [
    ["name", "Name", "asc"],
    ["domain", "Domain", "asc"],
    ["people", "People", "desc"],
    ["count", "Recordings", "desc"],
    ["last", "Last recording", "desc"],
  ],
  series: [
    ["name", "Name", "asc"],
    ["next", "Next meeting", "asc"],
    ["count", "Recordings", "desc"],
    ["last", "Last recording", "desc"],
  ],
};

export const DEFAULT_SORT: DirectorySort = { field: "count", descending: true };

/** The current field flips its direction; another field takes its first direction. */
export function nextSort(section: DirectorySection, current: DirectorySort, field: SortField): DirectorySort {
  if (current.field === field) return { field, descending: !current.descending };
  const first = SORT_FIELDS[section].find(([f]) => f === field)?.[2] ?? "asc";
  return { field, descending: first === "desc" };
}

function sortValue(row: DirectoryRow, field: SortField): string | number | null {
  switch (field) {
    case "name":
      return row.name.toLowerCase();
    case "persona":
      return row.persona?.toLowerCase() || null;
    case "email":
      return row.email?.toLowerCase() || null;
    case "company":
      return row.companyName?.toLowerCase() || null;
    case "domain":
      return row.domain?.toLowerCase() || null;
    case "people":
      return row.people.length;
    case "count":
      return row.count;
    case "last":
      return row.lastAt;
    case "next":
      return row.nextAt;
  }
}

/** Sorted by the field, rows without a value after those with one, ties by name ascending. */
export function sortRows(rows: readonly DirectoryRow[], sort: DirectorySort): DirectoryRow[] {
  const dir = sort.descending ? -1 : 1;
  return [...rows].sort((a, b) => {
    const va = sortValue(a, sort.field);
    const vb = sortValue(b, sort.field);
    // A series with a next meeting comes first in either direction, as does any row with a value.
    if (va === null || vb === null) {
      if (va !== vb) return va === null ? 1 : -1;
    } else if (va !== vb) return (typeof va === "number" && typeof vb === "number" ? va - vb : String(va).localeCompare(String(vb))) * dir;
    return a.name.localeCompare(b.name);
  });
}

// ---- filters ----

export type BucketKey = "none" | "1-5" | "6-10" | "11-20" | "21-50" | "51-100" | "100+";
export const BUCKETS: readonly (readonly [BucketKey, string, number, number])[] = [
  ["none", "No recordings", 0, 0],
  ["1-5", "1–5", 1, 5],
  ["6-10", "6–10", 6, 10],
  ["11-20", "11–20", 11, 20],
  ["21-50", "21–50", 21, 50],
  ["51-100", "51–100", 51, 100],
  ["100+", "100 or more", 100, Infinity],
];

export interface DirectoryFilters {
  count: BucketKey | null;
  /** Inclusive bounds in ms; either may be open. */
  last: { from: number | null; to: number | null } | null;
  companies: readonly string[];
  personas: readonly string[];
  domains: readonly string[];
}

export const NO_FILTERS: DirectoryFilters = { count: null, last: null, companies: [], personas: [], domains: [] };

export const filtersSet = (f: DirectoryFilters) => f.count !== null || f.last !== null || f.companies.length > 0 || f.personas.length > 0 || f.domains.length > 0;

/** A person's domain: its company's, else the part of its email after the at sign. */
export function personDomain(item: Pick<DirectoryItem, "domain" | "email">): string | null {
  if (item.domain) return item.domain.toLowerCase();
  const at = item.email?.lastIndexOf("@") ?? -1;
  return at >= 0 ? item.email!.slice(at + 1).toLowerCase() || null : null;
}

export function inBucket(row: Pick<DirectoryItem, "kind" | "count" | "countStatus">, key: BucketKey): boolean {
  const [, , low, high] = BUCKETS.find(([k]) => k === key)!;
  // Nobody is known to have no recordings while their count is still coming or unknown.
  if (key === "none" && row.kind === "person" && row.countStatus !== "exact") return false;
  return row.count >= low && row.count <= high;
}

export function applyFilters(rows: readonly DirectoryRow[], f: DirectoryFilters): DirectoryRow[] {
  return rows.filter((r) => {
    if (f.count !== null && !inBucket(r, f.count)) return false;
    if (f.last) {
      if (r.lastAt === null) return false;
      if (f.last.from !== null && r.lastAt < f.last.from) return false;
      if (f.last.to !== null && r.lastAt > f.last.to) return false;
    }
    if (r.kind !== "person") return true;
    if (f.companies.length > 0 && !(r.companyName && f.companies.includes(r.companyName))) return false;
    if (f.personas.length > 0 && !(r.persona && f.personas.includes(r.persona))) return false;
    const domain = personDomain(r);
    if (f.domains.length > 0 && !(domain && f.domains.includes(domain))) return false;
    return true;
  });
}

/** The values a people filter offers, sorted. */
export function filterChoices(rows: readonly DirectoryItem[], which: "companies" | "personas" | "domains"): string[] {
  const values = new Set<string>();
  for (const r of rows) {
    const v = which === "companies" ? r.companyName : which === "personas" ? r.persona : personDomain(r);
    if (v) values.add(v);
  }
  return [...values].sort((a, b) => a.localeCompare(b));
}

/** A multi-choice chip's text: one or two values, then "+{n}". */
export function chipValues(values: readonly string[]): string {
  return values.slice(0, 2).join(", ") + (values.length > 2 ? ` +${values.length - 2}` : "");
}

// ---- the People pager ----

export const DIRECTORY_PAGE_ROWS = 100;

export function pageCount(total: number, size = DIRECTORY_PAGE_ROWS): number {
  return Math.max(1, Math.ceil(total / size));
}

/** The rows of a page, and the range line: "{first}–{last} of {n} {noun}". */
export function pageRange(total: number, page: number, noun: string, size = DIRECTORY_PAGE_ROWS): { start: number; end: number; text: string } {
  const current = Math.min(Math.max(1, page), pageCount(total, size));
  const start = (current - 1) * size;
  const end = Math.min(total, start + size);
  return { start, end, text: total === 0 ? `0 ${noun}` : `${start + 1}–${end} of ${total} ${noun}` };
}

/** Up to 5 page numbers, ending at the larger of the current page + 2 and 5, never past the last page. */
export function pageWindow(current: number, pages: number): number[] {
  const end = Math.min(pages, Math.max(current + 2, 5));
  const start = Math.max(1, end - 4);
  return Array.from({ length: end - start + 1 }, (_, i) => start + i);
}

// ---- persona pills ----

export const PERSONA_TONES = ["var(--ql-tone-blue, #dbeafe)", "var(--ql-tone-green, #dcfce7)", "var(--ql-tone-amber, #fef3c7)", "var(--ql-tone-violet, #ede9fe)", "var(--ql-tone-rose, #ffe4e6)", "var(--ql-tone-teal, #ccfbf1)"];

/** The palette slot of a persona: customers one, teammates another, the rest spread by a hash of the name. */
export function personaTone(persona: string): number {
  const name = persona.trim().toLowerCase();
  if (name === "customer") return 0;
  if (name === "team member" || name === "teammate") return 1;
  let hash = 0;
  for (const ch of name) hash = (hash * 31 + ch.codePointAt(0)!) >>> 0;
  return 2 + (hash % (PERSONA_TONES.length - 2));
}

// ---- stored view preferences ----

export type DirectoryColumn = "persona" | "email" | "company" | "count" | "domain" | "people" | "type" | "next";

interface PrefKeys {
  view: string;
  wide: string;
  wideValues: readonly [on: string, off: string];
  columns: string;
  listProps: string;
  all: readonly (readonly [DirectoryColumn, string])[];
  fixed: readonly DirectoryColumn[];
}

export const DIRECTORY_PREFS: Record<DirectorySection, PrefKeys> = {
  people: { view: "qlw_people_view", wide: "qlw_people_table_wide", wideValues: ["true", "false"], columns: "qlw_people_cols", listProps: "qlw_people_list_props", all: [["persona", "Persona"], ["email", "Email"], ["company", "Company"], ["count", "Recordings"]], fixed: ["email"] },
  companies: { view: "qlw_company_view", wide: "qlw_company_table_wide", wideValues: ["1", "0"], columns: "qlw_company_cols", listProps: "qlw_company_list_props", all: [["domain", "Domain"], ["people", "People"], ["count", "Recordings"]], fixed: [] },
  series: { view: "qlw_series_view", wide: "qlw_series_table_wide", wideValues: ["1", "0"], columns: "qlw_series_cols", listProps: "qlw_series_list_props", all: [["type", "Type"], ["next", "Next meeting"], ["count", "Recordings"]], fixed: [] },
};

export type ColumnMap = Partial<Record<DirectoryColumn, boolean>>;

/** The choices the "Display properties" menu offers: every column but the fixed ones. */
export const displayProperties = (section: DirectorySection) => DIRECTORY_PREFS[section].all.filter(([c]) => !DIRECTORY_PREFS[section].fixed.includes(c));

export function readView(section: DirectorySection): "list" | "table" {
  return readKey(DIRECTORY_PREFS[section].view) === "table" ? "table" : "list";
}

export function readWide(section: DirectorySection): boolean {
  return readKey(DIRECTORY_PREFS[section].wide) === DIRECTORY_PREFS[section].wideValues[0];
}

/** A stored column or property map: missing or malformed keys take their default (on), fixed columns are always on. */
export function readColumns(section: DirectorySection, which: "columns" | "listProps"): ColumnMap {
  const prefs = DIRECTORY_PREFS[section];
  const stored = readJson(prefs[which]);
  const out: ColumnMap = {};
  for (const [c] of prefs.all) {
    const v = stored && typeof stored === "object" && !Array.isArray(stored) ? (stored as Rec)[c] : undefined;
    out[c] = prefs.fixed.includes(c) || typeof v !== "boolean" ? true : v;
  }
  return out;
}

export function writeView(section: DirectorySection, view: "list" | "table"): void {
  writeKey(DIRECTORY_PREFS[section].view, view);
}

export function writeWide(section: DirectorySection, wide: boolean): void {
  const [on, off] = DIRECTORY_PREFS[section].wideValues;
  writeKey(DIRECTORY_PREFS[section].wide, wide ? on : off);
}

export function writeColumns(section: DirectorySection, which: "columns" | "listProps", map: ColumnMap): void {
  const prefs = DIRECTORY_PREFS[section];
  writeKey(prefs[which], JSON.stringify({ ...map, ...Object.fromEntries(prefs.fixed.map((c) => [c, true])) }));
}
